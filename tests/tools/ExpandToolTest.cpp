// vestrelpack's dispatcher and its expand command, run as a program: exit statuses,
// messages on standard error, and no OUTPUT left behind by a failed expand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestBits.h"
#include "codec/deflate/FastInflate.h"
#include "codec/deflate/compress/LZHCompress.h"
#include "tests/tools/PackScratch.h"

namespace {

class ExpandTool : public ::testing::Test {
protected:
  std::string Path(const std::string &name) const { return (scratch_.Dir / name).string(); }
  void Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    scratch_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  std::string Read(const std::string &name) const { return scratch_.Read(name); }
  bool Exists(const std::string &name) const { return std::filesystem::exists(scratch_.Dir / name); }

  // Runs vestrelpack with args (already quoted) from the scratch folder; returns the exit status.
  int Run(const std::string &args) {
    const int status = scratch_.Run(args);
    stdout_ = Read("out.txt");
    stderr_ = Read("err.txt");
    return status;
  }

  TPackScratch scratch_{"expand_cli", VESTRELPACK};
  std::string stdout_, stderr_;
};

const std::vector<uint8_t> Aaaaaa = {0x4C, 0x01, 0x4B, 0x04, 0x03, 0xC0, 0x81, 0xF9, 0x46, 0x29};

TEST_F(ExpandTool, HelpAndUsageErrors) {
  EXPECT_EQ(Run("--help"), 0);
  EXPECT_NE(stdout_.find("expand INPUT OUTPUT"), std::string::npos) << stdout_;
  EXPECT_EQ(Run(""), 2);
  EXPECT_EQ(Run("no-such-command"), 2);
  EXPECT_EQ(Run("expand only-one"), 2);
  EXPECT_NE(stderr_.find("usage: vestrelpack expand INPUT OUTPUT"), std::string::npos) << stderr_;
  EXPECT_EQ(Run("expand a b c"), 2);
}

TEST_F(ExpandTool, ExpandsAPayload) {
  Write("in", Aaaaaa);
  EXPECT_EQ(Run("expand '" + Path("in") + "' '" + Path("out") + "'"), 0) << stderr_;
  EXPECT_EQ(Read("out"), "aaaaaa");
  EXPECT_EQ(stderr_, "");
}

TEST_F(ExpandTool, FailuresPrintTheMessageAndLeaveNoOutput) {
  std::vector<uint8_t> badCrc(Aaaaaa.begin(), Aaaaaa.end() - 1);
  badCrc.push_back(static_cast<uint8_t>(Aaaaaa.back() ^ 0x01));  // top bit of the check value
  // The same fault where most of the output was written before the check value was read.
  std::string text;
  for (int i = 0; text.size() < 3 * static_cast<size_t>(PayloadWindowBytes); ++i) text += std::to_string(i) + ",";
  std::vector<uint8_t> badCrcLarge = LZHCompress(reinterpret_cast<const uint8_t *>(text.data()), text.size());
  badCrcLarge[badCrcLarge.size() - 4] ^= 1;  // the check value's top byte (then two zero bytes)
  const struct {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *message;
  } cases[] = {
      {"crc", badCrc, "CRC error\n"},
      {"crc after pieces were written", badCrcLarge, "CRC error\n"},
      {"empty", {}, "End of input stream\n"},
      {"magic", {0x4D, 0x01, 0x03}, "Incorrect format\n"},
      // Fixed block: literal 'a', then a match whose distance tree is fine but reaches
      // before the output; and a dynamic header whose code-length code has no codes.
      {"distance", TTestBits().Magic().Header(true, 1).Lit('a').Lit(257).Dist(1).Finish(), "Incorrect format\n"},
      {"no codes", TTestBits().Magic().Header(true, 2).Field(0, 14).Field(0, 12).Finish(),
       "List index out of bounds (0)\n"},
  };
  for (const auto &c : cases) {
    Write("in", c.bytes);
    EXPECT_EQ(Run("expand '" + Path("in") + "' '" + Path("out") + "'"), 1) << c.name;
    EXPECT_EQ(stderr_, std::string("vestrelpack: ") + c.message) << c.name;
    EXPECT_FALSE(Exists("out")) << c.name;
    for (const auto &entry : std::filesystem::directory_iterator(scratch_.Dir))
      EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos)
          << c.name << ": " << entry.path().filename();
  }
  EXPECT_EQ(Run("expand '" + Path("missing") + "' '" + Path("out") + "'"), 1);
  EXPECT_FALSE(Exists("out"));
}

TEST_F(ExpandTool, FailureKeepsAnExistingOutputUntouched) {
  Write("out", {'o', 'l', 'd'});
  Write("in", {0x4C, 0x01});
  EXPECT_EQ(Run("expand '" + Path("in") + "' '" + Path("out") + "'"), 1);
  EXPECT_EQ(Read("out"), "old");
  Write("in", Aaaaaa);
  EXPECT_EQ(Run("expand '" + Path("in") + "' '" + Path("out") + "'"), 0);
  EXPECT_EQ(Read("out"), "aaaaaa");
}

}  // namespace
