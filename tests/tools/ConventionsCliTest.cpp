// vestrelpack's command-line conventions, run as a program: --version, help COMMAND and
// COMMAND --help, --option=value, a repeated option refused, "-" for standard input,
// -q and --progress.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/pe/TestImage.h"
#include "tests/tools/PackScratch.h"

namespace {

// Runs the real program in a scratch folder and checks its exit status, its two output streams and
// the files it leaves. SetUp lays out a stub image, a files folder with two sources and a manifest
// that names them. Each test then calls Pack with a command line, and Out and Err read what that
// run printed, so they must be read before the next Pack replaces it.
class Conventions : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch_.Dir / "files");
    const pe_test::TTestImage stub = pe_test::MakeImage(true, pe_test::TLayout::ResourcesThenReloc);
    scratch_.Write("stub.exe", std::string(stub.Bytes.begin(), stub.Bytes.end()));
    scratch_.Write("files/setup.exe", "MZ not really a program");
    std::string data;
    for (int i = 0; i < 30000; ++i) data += std::to_string(i % 977) + ";";
    scratch_.Write("files/data.bin", data);
    // The first line is the launcher's command line and each later one names a resource and its
    // source file, so this packs two payloads, SETUP and Data.
    scratch_.Write("manifest.txt", "setup.exe data.bin\nSETUP=setup.exe\nData=data.bin\n");
  }
  int Pack(const std::string &args) { return scratch_.Run(args); }
  std::string Out() const { return scratch_.Read("out.txt"); }
  std::string Err() const { return scratch_.Read("err.txt"); }

  TPackScratch scratch_{"conventions", VESTRELPACK};
};

TEST_F(Conventions, VersionAndHelp) {
  ASSERT_EQ(Pack("--version"), 0);
  EXPECT_EQ(Out().rfind("vestrelpack 1.", 0), 0u) << Out();
  // All three spellings must succeed and print the usage on standard output, not standard error.
  for (const char *args : {"help build", "build --help", "build -h"}) {
    ASSERT_EQ(Pack(args), 0) << args;
    EXPECT_EQ(Out().rfind("usage: vestrelpack build [--stub STUB.exe | --arch i686|x86_64]", 0), 0u)
        << args << ": " << Out();
  }
  EXPECT_EQ(Pack("help nothing"), 2);
  ASSERT_EQ(Pack("--help"), 0);
  EXPECT_NE(Out().find("--version"), std::string::npos);
}

TEST_F(Conventions, OptionsValuesAndStandardInput) {
  ASSERT_EQ(Pack("build --stub stub.exe --manifest manifest.txt --dir files --level 9 -o a.exe"), 0) << Err();
  // --option=value, and the manifest from standard input (its folder is then the current one).
  ASSERT_EQ(Pack("build --stub=stub.exe --manifest=- --dir=files --level=9 -o b.exe < manifest.txt"), 0) << Err();
  // Equal bytes show that both spellings ask for the same build, and that building the same inputs
  // again gives the same file.
  EXPECT_EQ(scratch_.Read("a.exe"), scratch_.Read("b.exe"));
  // The rows cover the same value repeated, --level 1 mixed with --level=9, and -o followed by
  // --output, which is reported under the long name.
  struct TCase {
    const char *args, *message;
  } twice[] = {
      {"build --stub stub.exe --stub stub.exe --manifest manifest.txt -o c.exe", "vestrelpack: --stub given twice"},
      {"build --stub stub.exe --manifest manifest.txt --level 1 --level=9 -o c.exe",
       "vestrelpack: --level given twice"},
      {"build --stub stub.exe --manifest manifest.txt -o c.exe --output d.exe", "vestrelpack: --output given twice"},
      {"compress --level 1 --level 2 files/data.bin c.lzh", "vestrelpack: --level given twice"},
  };
  for (const TCase &c : twice) {
    EXPECT_EQ(Pack(c.args), 2) << c.args;
    // Only the start is compared, so text may follow the message.
    EXPECT_EQ(Err().rfind(c.message, 0), 0u) << Err();
  }
}

TEST_F(Conventions, CheckRunsEveryCheckOfBuildAndWritesNothing) {
  ASSERT_EQ(Pack("check --stub stub.exe --manifest manifest.txt --dir files"), 0) << Err();
  EXPECT_EQ(Out(), "manifest.txt: OK, 2 payload(s) for stub.exe\n");
  scratch_.Write("bad.txt", "setup.exe\nSETUP=setup.exe\nX=gone.bin\n");
  EXPECT_EQ(Pack("check --stub stub.exe --manifest bad.txt --dir files"), 1);
  EXPECT_EQ(Err(), "vestrelpack: bad.txt line 3: source file \"gone.bin\" not found in files (" +
                       (scratch_.Dir / "files").string() + ")\n");
  EXPECT_EQ(Pack("check --stub manifest.txt --manifest manifest.txt --dir files"), 1) << "the stub is checked too";
  // files/, stub.exe, manifest.txt, bad.txt and the two streams: nothing written.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.Dir), {}), 6);
}

// A missing source's message names the folder looked in, as given and as it resolves: the
// manifest's own folder, --dir, or the current folder for a manifest there.
TEST_F(Conventions, MissingSourceNamesTheFolderSearched) {
  const std::string here = scratch_.Dir.string(), files = (scratch_.Dir / "files").string();
  scratch_.Write("bad.txt", "setup.exe\nX=gone.bin\nSETUP=setup.exe\n");
  scratch_.Write("files/bad.txt", "setup.exe\nX=gone.bin\nSETUP=setup.exe\n");
  struct TCase {
    std::string manifest, dir, where;
  } cases[] = {
      {"bad.txt", "", ". (" + here + ")"},
      {"files/bad.txt", "", "files (" + files + ")"},
      {"bad.txt", "files/", "files/ (" + files + ")"},
      {"bad.txt", files, files},
      {"bad.txt", "files/../files", "files/../files (" + files + ")"},
  };
  for (const TCase &c : cases) {
    const std::string args = "--manifest " + c.manifest + (c.dir.empty() ? "" : " --dir " + c.dir);
    EXPECT_EQ(Pack("build --stub stub.exe -o a.exe " + args), 1) << args;
    EXPECT_EQ(Err(), "vestrelpack: " + c.manifest + " line 2: source file \"gone.bin\" not found in " + c.where + "\n");
  }
}

TEST_F(Conventions, QuietAndProgressLines) {
  scratch_.Write("bom.txt", "\xEF\xBB\xBFsetup.exe data.bin\nSETUP=setup.exe\nData=data.bin\n");
  ASSERT_EQ(Pack("build --stub stub.exe --manifest bom.txt --dir files -o a.exe"), 0);
  // Comparing the whole text also shows that no progress lines appear by default.
  EXPECT_EQ(Err(), "vestrelpack: note: bom.txt begins with a UTF-8 byte-order mark, left out of HEADER\n");
  ASSERT_EQ(Pack("build -q --stub stub.exe --manifest bom.txt --dir files -o a.exe"), 0);
  EXPECT_EQ(Err(), "") << "-q leaves errors only";
  // Not a terminal: nothing without --progress, plain lines with it.
  ASSERT_EQ(Pack("build --progress --stub stub.exe --manifest manifest.txt --dir files -o a.exe"), 0);
  // Files are compressed together: the share of all bytes and the files done so far.
  EXPECT_EQ(Err().rfind("compressing 0% (0/2 done)\n", 0), 0u) << Err();
  // The text after "last" is left open, since files compressed together may finish in either
  // order.
  EXPECT_NE(Err().find("compressing 100% (2/2 done, last "), std::string::npos) << Err();
  EXPECT_EQ(Err().find('\r'), std::string::npos) << "no terminal control in a log";
}

}  // namespace
