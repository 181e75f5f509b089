// vestrelpack build's choices of how the launcher runs (--success-codes, --never-child,
// --run-folder, --wait-for-children), as a vendor gives them: what the launcher's form
// then says, and what is refused before anything is written (the run folder's name by
// the launcher's own file name rules: a form the launcher could not read would refuse
// every run).
// Without them the launcher carries no form, as one built before they existed.
#include <gtest/gtest.h>

#include <string>

#include "runner/package/PackageForm.h"
#include "tests/pe/TestImage.h"
#include "tests/tools/PackScratch.h"
#include "tools/pe/PEImage.h"

namespace {

class RunChoicesCli : public ::testing::Test {
protected:
  void SetUp() override {
    const pe_test::TTestImage stub = pe_test::MakeImage(true, pe_test::TLayout::ResourcesThenReloc);
    scratch_.Write("stub.exe", std::string(stub.Bytes.begin(), stub.Bytes.end()));
    scratch_.Write("setup.exe", "MZ not really a program");
    scratch_.Write("manifest.txt", "setup.exe /Q\nSETUP=setup.exe\n");
  }
  int Build(const std::string &options, const std::string &out = "out.exe") {
    return scratch_.Run("build --stub stub.exe --manifest manifest.txt -o " + out + " " + options);
  }
  // The launcher's form text; "(none)" when it carries none.
  std::string Form(const std::string &launcher) {
    const std::string bytes = scratch_.Read(launcher);
    const TPEImage image(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const TResourceData *form = image.FindResource(TResourceKey::FromName("VESTREL"), "FORM");
    return form == nullptr ? "(none)" : std::string(form->Contents().begin(), form->Contents().end());
  }

  // options are refused as a usage error whose message begins with message, and an
  // earlier launcher at the output stays as it was.
  void ExpectRefused(const char *options, const std::string &message) {
    SCOPED_TRACE(options);
    scratch_.Write("out.exe", "previous launcher");
    EXPECT_EQ(Build(options), 2);
    EXPECT_EQ(scratch_.Read("err.txt").rfind(message, 0), 0u) << scratch_.Read("err.txt");
    EXPECT_EQ(scratch_.Read("out.exe"), "previous launcher");
  }

  TPackScratch scratch_{"run_choices_cli", VESTRELPACK};
};

TEST_F(RunChoicesCli, TheChoicesGoIntoTheFormAndReadBack) {
  const struct {
    const char *options, *form;
  } cases[] = {
      {"", "(none)"},
      {"--success-codes 0", "success=0\r\n"},
      {"--success-codes 3010,0,5,3010", "success=0,5,3010\r\n"},
      {"--success-codes=0,4294967295,00017", "success=0,17,4294967295\r\n"},
      {"--never-child", "child=never\r\n"},
      {"--success-codes 1641,0 --never-child", "child=never\r\nsuccess=0,1641\r\n"},
      {"--run-folder Acme", "runfolder=Acme\r\n"},
      {"--run-folder 'Acme Setup 2.1'", "runfolder=Acme Setup 2.1\r\n"},
      {"--run-folder 'Ακμή'", "runfolder=Ακμή\r\n"},
      {"--wait-for-children", "wait=job\r\n"},
      {"--wait-for-children --run-folder Acme --never-child", "child=never\r\nrunfolder=Acme\r\nwait=job\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(Build(c.options), 0) << scratch_.Read("err.txt");
    const std::string form = Form("out.exe");
    EXPECT_EQ(form, c.form);
    // The launcher reads back what the tool wrote.
    if (form != "(none)") EXPECT_EQ(FormatPackageForm(ParsePackageForm(form)), form);
  }
  ASSERT_EQ(Build("", "plain.exe"), 0);
  ASSERT_EQ(Build("--success-codes 0 --never-child", "chosen.exe"), 0);
  ASSERT_EQ(Build("--never-child --success-codes 0", "again.exe"), 0);
  EXPECT_EQ(scratch_.Read("again.exe"), scratch_.Read("chosen.exe")) << "the order of the options does not matter";
  EXPECT_NE(scratch_.Read("plain.exe"), scratch_.Read("chosen.exe"));
}

TEST_F(RunChoicesCli, AWrongListIsRefused) {
  const char *const list = "vestrelpack: --success-codes takes exit codes separated by commas (0,3010,...), not ";
  const struct {
    const char *options;
    std::string message;
  } cases[] = {
      {"--success-codes ''", std::string(list) + "\"\""},
      {"--success-codes 0,,3010", std::string(list) + "\"0,,3010\""},
      {"--success-codes 0,", std::string(list) + "\"0,\""},
      {"--success-codes -1,0", std::string(list) + "\"-1,0\""},
      {"--success-codes '0, 3010'", std::string(list) + "\"0, 3010\""},
      {"--success-codes 0x0", std::string(list) + "\"0x0\""},
      {"--success-codes 0,4294967296", "vestrelpack: --success-codes: 4294967296 is no exit code (0 to 4294967295)"},
      {"--success-codes 0,99999999999", "vestrelpack: --success-codes: 99999999999 is no exit code (0 to 4294967295)"},
      {"--success-codes 3010,1641", "vestrelpack: --success-codes must hold 0: "},
      {"--success-codes 0 --success-codes 3010", "vestrelpack: --success-codes given twice"},
      {"--success-codes", "vestrelpack: --success-codes needs a value"},
  };
  for (const auto &c : cases) ExpectRefused(c.options, c.message);
}

TEST_F(RunChoicesCli, ANameThatIsNoSingleFolderNameIsRefused) {
  const std::string path = "vestrelpack: --run-folder takes one folder name (below %ProgramData%), not a path: ";
  const struct {
    const char *options;
    std::string message;
  } cases[] = {
      {"--run-folder ''", "vestrelpack: --run-folder takes a folder name, not \"\""},
      {"--run-folder 'Acme\\Setup'", path + "\"Acme\\Setup\""},
      {"--run-folder Acme/Setup", path + "\"Acme/Setup\""},
      {"--run-folder ..", path + "\"..\""},
      {"--run-folder C:Acme", path + "\"C:Acme\""},
      {"--run-folder nul.txt", "vestrelpack: --run-folder \"nul.txt\" is a Windows device name"},
      {"--run-folder 'A?B'", "vestrelpack: --run-folder \"A?B\" holds a character Windows file names cannot carry"},
      {"--run-folder \"$(printf 'A\\rB')\"",
       "vestrelpack: --run-folder \"A\rB\" holds a character Windows file names cannot carry"},
      {"--run-folder 'Acme.'", "vestrelpack: --run-folder \"Acme.\" ends with a dot or blank, which Windows drops"},
      {"--run-folder A --run-folder B", "vestrelpack: --run-folder given twice"},
      {"--run-folder", "vestrelpack: --run-folder needs a value"},
  };
  for (const auto &c : cases) ExpectRefused(c.options, c.message);
}

}  // namespace
