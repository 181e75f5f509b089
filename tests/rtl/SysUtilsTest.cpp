// Argument splitting and the integer forms of the launcher's command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "rtl/SysUtils.h"

namespace {

using Params = std::vector<std::string>;

// The program name is left out of the result, so a line with nothing else gives an empty list.
// Quotes are removed but protect the blanks between them, even inside an argument: c"d e"f becomes
// cd ef. An empty pair still counts as an argument.
TEST(ParamList, Splitting) {
  struct Case {
    const char *line;
    Params params;
  } cases[] = {
      {"setup.exe", {}},
      {"\"C:\\Program Files\\setup.exe\" 123 0", {"123", "0"}},
      {"C:\\setup.exe  \t 12\x01\x1f"
       "34 ",
       {"12", "34"}},
      {"s \"a b\" c\"d e\"f", {"a b", "cd ef"}},
      {"s \"\" x", {"", "x"}},
      {"s \"unterminated arg", {"unterminated arg"}},
      {"s \xA0\xE9", {"\xA0\xE9"}},  // only codes 1..32 separate
      {"", {}},
  };
  for (const auto &c : cases) EXPECT_EQ(ParamList(c.line), c.params) << c.line;

  // The overlong argument is cut to MaxParamLength and its remainder skipped; if the remainder
  // became a parameter of its own, the list would hold more than two.
  const std::string longArg(5000, 'x');
  const Params cut = ParamList(("s " + longArg + " next").c_str());
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].size(), MaxParamLength);
  EXPECT_EQ(cut[1], "next");
}

// Hex digits fill the 32-bit pattern, so $FFFFFFFF reads as -1, while a decimal must fit the
// signed range.
TEST(StrToInt, AcceptedForms) {
  struct Case {
    const char *text;
    int32_t value;
  } cases[] = {
      {"0", 0},
      {"123", 123},
      {"   42", 42},
      {"+7", 7},
      {"-2147483648", -2147483647 - 1},
      {"2147483647", 2147483647},
      {"000000000000012", 12},
      {"$10", 16},
      {"x1f", 31},
      {"XaB", 171},
      {"0x7FFFFFFF", 2147483647},
      {"0X80000000", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"$00000001", 1},
      {"  0x0", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

// A sign rules out a hex prefix, and more than eight hex digits are refused even when the extra
// ones are zeros, as in 0x0000000001. Blanks may lead but not trail, and a tab is not a blank.
TEST(StrToInt, RejectedForms) {
  const char *bad[] = {"",           " ",           "12 ",
                       " -",         "+",           "-0x1",
                       "+$1",        "$",           "0x",
                       "x",          "$123456789",  "0x0000000001",
                       "2147483648", "-2147483649", "99999999999999999999",
                       "1e3",        "12a",         "$G",
                       "\t1",        "0x-1",        "--1",
                       "1-"};
  for (const char *text : bad) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError &e) {
      // The message quotes the text untouched, so "12 " is reported as '12 ' with its blank.
      EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid integer value");
      EXPECT_STREQ(e.ClassName(), "EConvertError");
      EXPECT_NE(e.Address(), nullptr) << "the raising code is recorded for the error report";
    }
  }
}

}  // namespace

namespace {

TEST(ErrorReportText, DotRuleAndCut) {
  EXPECT_EQ(ErrorReportText("EConvertError", "SetVestrel.exe", 0x1A2B, "'x' is not a valid integer value"),
            "Exception EConvertError in module SetVestrel.exe at 00001A2B.\n"
            "'x' is not a valid integer value.");
  EXPECT_EQ(ErrorReportText("E", "m.exe", 0xABCDEF12, "ends."), "Exception E in module m.exe at ABCDEF12.\nends.");
  EXPECT_EQ(ErrorReportText("E", "m.exe", 0, ""), "Exception E in module m.exe at 00000000.\n");
  // The heading takes 41 characters here, so the limit falls among the 2000 letters that follow
  // it.
  const std::string longText = ErrorReportText("E", "m.exe", 0, std::string(2000, 'y'));
  EXPECT_EQ(longText.size(), MaxErrorReportLength);
  EXPECT_EQ(longText.back(), 'y') << "the text is cut, the dot falls beyond the limit";
}

}  // namespace
