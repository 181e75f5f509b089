// vestrelpack build --run-folder NAME and --wait-for-children: what the launcher's form
// then says, and the names refused, by the launcher's own file name rules, before
// anything is written (a form the launcher could not read would refuse every run).
#include <gtest/gtest.h>

#include <string>

#include "runner/package/PackageForm.h"
#include "tests/pe/TestImage.h"
#include "tests/tools/PackScratch.h"
#include "tools/pe/PEImage.h"

namespace {

class RunFolderCli : public ::testing::Test {
protected:
  void SetUp() override {
    const pe_test::TTestImage stub = pe_test::MakeImage(true, pe_test::TLayout::ResourcesThenReloc);
    scratch_.Write("stub.exe", std::string(stub.Bytes.begin(), stub.Bytes.end()));
    scratch_.Write("setup.exe", "MZ not really a program");
    scratch_.Write("manifest.txt", "setup.exe /Q\nSETUP=setup.exe\n");
  }
  int Build(const std::string &options) {
    return scratch_.Run("build --stub stub.exe --manifest manifest.txt -o out.exe " + options);
  }
  std::string Form() {
    const std::string bytes = scratch_.Read("out.exe");
    const TPEImage image(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    const TResourceData *form = image.FindResource(TResourceKey::FromName("VESTREL"), "FORM");
    return form == nullptr ? "(none)" : std::string(form->Contents().begin(), form->Contents().end());
  }

  TPackScratch scratch_{"run_folder_cli", VESTRELPACK};
};

TEST_F(RunFolderCli, TheChoicesGoIntoTheFormAndTheLauncherReadsThemBack) {
  const struct {
    const char *options, *form;
  } cases[] = {
      {"--run-folder Acme", "runfolder=Acme\r\n"},
      {"--run-folder 'Acme Setup 2.1'", "runfolder=Acme Setup 2.1\r\n"},
      {"--run-folder 'Ακμή'", "runfolder=Ακμή\r\n"},
      {"--wait-for-children", "wait=job\r\n"},
      {"--wait-for-children --run-folder Acme", "runfolder=Acme\r\nwait=job\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(Build(c.options), 0) << scratch_.Read("err.txt");
    const std::string form = Form();
    EXPECT_EQ(form, c.form);
    const TPackageForm read = ParsePackageForm(form);
    EXPECT_EQ(FormatPackageForm(read), form);
  }
}

TEST_F(RunFolderCli, ANameThatIsNoSingleFolderNameIsRefused) {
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
  scratch_.Write("out.exe", "previous launcher");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(Build(c.options), 2);
    EXPECT_EQ(scratch_.Read("err.txt").rfind(c.message, 0), 0u) << scratch_.Read("err.txt");
    EXPECT_EQ(scratch_.Read("out.exe"), "previous launcher");
  }
}

}  // namespace
