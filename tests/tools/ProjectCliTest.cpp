// vestrelpack build PROJECT.vproj: a project file and the command line it stands for make
// the same launcher, byte for byte; the command line's options replace the file's keys;
// the file's faults name its line and write nothing; init --project writes a project that
// builds the launcher of its options; every option of build has its key.
// The project lies in a folder of its own (proj/), so that a path taken from the current
// folder instead of the file's would miss.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/pe/TestImage.h"
#include "tests/tools/PackScratch.h"
#include "tools/cli/ProjectFile.h"

namespace fs = std::filesystem;

namespace {

class ProjectCli : public ::testing::Test {
protected:
  void SetUp() override {
    const pe_test::TTestImage stub = pe_test::MakeImage(true, pe_test::TLayout::ResourcesThenReloc);
    fs::create_directories(scratch_.Dir / "proj/files/data");
    scratch_.Write("proj/stub.exe", std::string(stub.Bytes.begin(), stub.Bytes.end()));
    scratch_.Write("proj/files/setup.exe", "MZ not really a program");
    scratch_.Write("proj/files/data/levels.txt", std::string(3000, 'l') + "levels");
    scratch_.Write("proj/files/data/über.txt", "umlaut");
    scratch_.Write("proj/setup.manifest", "setup.exe /Q\nSETUP=setup.exe\nLEVELS=data\\levels.txt\n");
    scratch_.Write("proj/HEADER.txt", "setup.exe\nSETUP=setup.exe\nRAW=raw.bin\n");
    scratch_.Write("proj/raw.bin", "raw bytes");
    fs::copy_file(VESTREL_SOURCE_DIR "/tests/pe/tiny.ico", scratch_.Dir / "proj/tiny.ico");
  }
  std::string Err() const { return scratch_.Read("err.txt"); }

  TPackScratch scratch_{"project_cli", VESTRELPACK};
};

TEST_F(ProjectCli, AProjectMakesTheLauncherOfItsCommandLine) {
  const struct {
    const char *name, *project, *withProject, *commandLine;
  } cases[] = {
      {"dir and commands", "stub = stub.exe\ndir = files\ncommand = setup.exe /Q \"C:\\Program Files\\Acme\"\n"
                           "command = setup.exe /log x.txt\noutput = ../p.exe\n",
       "", "--stub proj/stub.exe --dir proj/files --command 'setup.exe /Q \"C:\\Program Files\\Acme\"' "
           "--command 'setup.exe /log x.txt'"},
      {"manifest, level, jobs, names", "  # indented comment\r\nstub=stub.exe\r\nmanifest =  setup.manifest  \r\ndir=files\r\n"
                                       "level = 1\r\njobs = 2\r\nnames = utf8\r\n",
       "-o p.exe", "--stub proj/stub.exe --manifest proj/setup.manifest --dir proj/files --level 1 -j 2 --names utf8"},
      {"header, payload and raw", "stub = stub.exe\nheader = HEADER.txt\npayload = SETUP=files/setup.exe\n"
                                  "raw = RAW=raw.bin\n",
       "-o p.exe", "--stub proj/stub.exe --header proj/HEADER.txt --payload SETUP=proj/files/setup.exe "
                   "--raw RAW=proj/raw.bin"},
#ifdef VESTREL_HAS_DEFAULT_STUB  // a stub with a version block and a splash
      {"branding, manifest options, run choices",
       "\xEF\xBB\xBF arch = i686\ndir = files\ncommand = setup.exe\nproduct = Acmé Suite\ncompany = Acme & Söhne\n"
       "splash-text = Installing Acmé: 100% & more\nsplash-notice =\ndescription = Setup\ncopyright = (c) Acme\n"
       "file-version = 2.1.0.7\nproduct-version = 2.1\noriginal-filename = AcmeSetup.exe\nicon = tiny.ico\n"
       "product-in-errors = true\nexecution-level = requireAdministrator\ndpi-awareness = permonitorv2\n"
       "long-path-aware = true\nvisual-styles = false\nsuccess-codes = 0,5,3010\nnever-child = true\n"
       "run-folder = Acme Setup\nwait-for-children = true\nfollow-links = true\n",
       "-o p.exe",
       "--arch i686 --dir proj/files --command setup.exe --product 'Acmé Suite' --company 'Acme & Söhne' "
       "--splash-text 'Installing Acmé: 100% & more' --splash-notice '' --description Setup --copyright '(c) Acme' "
       "--file-version 2.1.0.7 --product-version 2.1 --original-filename AcmeSetup.exe --icon proj/tiny.ico "
       "--product-in-errors --execution-level requireAdministrator --dpi-awareness permonitorv2 --long-path-aware "
       "--success-codes 0,5,3010 --never-child --run-folder 'Acme Setup' --wait-for-children --follow-links"},
#endif
      {"lzma", "stub = stub.exe\ndir = files\ncommand = setup.exe\ncodec = lzma\ndictionary = 1\n", "-o p.exe",
       "--stub proj/stub.exe --dir proj/files --command setup.exe --codec lzma --dictionary 1"},
      // The command line's options replace the file's keys: single ones, a whole list, a group.
      {"a key replaced", "stub = stub.exe\ndir = files\ncommand = setup.exe\nlevel = 1\noutput = ../q.exe\n",
       "--level=9 -o p.exe", "--stub proj/stub.exe --dir proj/files --command setup.exe --level 9"},
      {"a list replaced", "stub = stub.exe\ndir = files\ncommand = setup.exe /one\ncommand = setup.exe /two\n",
       "--command 'setup.exe /three' -o p.exe", "--stub proj/stub.exe --dir proj/files --command 'setup.exe /three'"},
      {"a group replaced", "stub = stub.exe\nmanifest = setup.manifest\ndir = files\ncodepage = 1252\n",
       "--command setup.exe --names utf8 -o p.exe",
       "--stub proj/stub.exe --dir proj/files --command setup.exe --names utf8"},
      {"--project", "stub = stub.exe\ndir = files\ncommand = setup.exe\n", "-o p.exe --project",
       "--stub proj/stub.exe --dir proj/files --command setup.exe"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    scratch_.Write("proj/setup.vproj", c.project);
    const bool named = std::string(c.withProject).find("--project") != std::string::npos;
    const std::string project = named ? std::string(c.withProject) + " proj/setup.vproj"
                                      : "proj/setup.vproj " + std::string(c.withProject);
    ASSERT_EQ(scratch_.Run("build -q " + project), 0) << Err();
    ASSERT_EQ(scratch_.Run("build -q " + std::string(c.commandLine) + " -o c.exe"), 0) << Err();
    const std::string fromProject = scratch_.Read("p.exe"), fromCommandLine = scratch_.Read("c.exe");
    EXPECT_GT(fromProject.size(), 1024u);
    EXPECT_TRUE(fromProject == fromCommandLine) << "the launchers differ";
    EXPECT_FALSE(fs::exists(scratch_.Dir / "q.exe")) << "the file's output replaced by -o";
    EXPECT_EQ(scratch_.Run("check proj/setup.vproj -o p.exe"), 0) << Err();
    fs::remove(scratch_.Dir / "p.exe");
  }
}

// Each fault names the file and line (or the file), and nothing is written.
TEST_F(ProjectCli, FaultsOfTheFileNameItsLine) {
  const std::string base = "stub = stub.exe\ndir = files\ncommand = setup.exe\n";
  const struct {
    std::string project, arguments, message;
    int status;
  } cases[] = {
      {base + "brandng = Acme\n", "", "proj/setup.vproj line 4: unknown key \"brandng\"", 1},
      {base + "--level = 9\n", "", "proj/setup.vproj line 4: unknown key \"--level\"", 1},
      {base + "never-child\n", "", "proj/setup.vproj line 4: never-child needs \"= true\"", 1},
      {base + "never-child = yes\n", "", "proj/setup.vproj line 4: never-child takes true or false, not \"yes\"", 1},
      {base + "level = 12\n", "", "proj/setup.vproj line 4: --level takes 1 to 9", 1},
      {base + "codec = zip\n", "", "proj/setup.vproj line 4: --codec takes", 1},
      {base + "file-version = 1.x\n", "", "proj/setup.vproj line 4: --file-version:", 1},
      {base + "execution-level = admin\n", "", "proj/setup.vproj line 4: --execution-level takes", 1},
      {base + "payload = SETUP\n", "", "proj/setup.vproj line 4: --payload takes NAME=FILE", 1},
      {base + "\n# a comment\nlevel = 1\nlevel = 2\n", "", "proj/setup.vproj line 7: level given twice (first on line 6)",
       1},
      {base + "dir = files\n", "", "proj/setup.vproj line 4: dir given twice (first on line 2)", 1},
      {base + "icon = missing.ico\n", "", "proj/setup.vproj line 4: icon: no such file or folder: proj/missing.ico", 1},
      {"stub = stub.exe\ndir = file\ncommand = setup.exe\n", "",
       "proj/setup.vproj line 2: dir: no such file or folder: proj/file", 1},
      {base + "stub = \n", "", "proj/setup.vproj line 4: stub needs a value", 1},
      // The command line's own mistakes stay usage errors.
      {base, "--level 12", "--level takes 1 to 9", 2},
      {base, "--project other.vproj", "a project given twice", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.project + c.arguments);
    scratch_.Write("proj/setup.vproj", c.project);
    EXPECT_EQ(scratch_.Run("build proj/setup.vproj -o p.exe " + c.arguments), c.status);
    EXPECT_EQ(Err().rfind("vestrelpack: " + c.message, 0), 0u) << Err();
    EXPECT_FALSE(fs::exists(scratch_.Dir / "p.exe"));
  }
  // An icon missing from the file does not matter once the command line gives another.
  scratch_.Write("proj/setup.vproj", base + "icon = missing.ico\n");
  EXPECT_EQ(scratch_.Run("build proj/setup.vproj --icon proj/tiny.ico -o p.exe"), 0) << Err();
  EXPECT_EQ(scratch_.Run("build --project proj/none.vproj -o p.exe"), 1);
  EXPECT_NE(Err().find("proj/none.vproj"), std::string::npos) << Err();
}

// init --project writes the options given (paths from the project's folder) and every
// other key commented out; the project builds the launcher of those options.
TEST_F(ProjectCli, InitWritesAProjectOfTheOptions) {
  fs::create_directories(scratch_.Dir / "out");
  const std::string options =
      "--stub proj/stub.exe --dir proj/files --command 'setup.exe /Q' --command setup.exe --run-folder 'Acmé' "
      "--icon proj/tiny.ico --level 9 --never-child";
  // What build would refuse is refused before anything is written.
  ASSERT_EQ(scratch_.Run("init --project " + options + " --codec zip -o out/acme.vproj"), 2);
  ASSERT_EQ(scratch_.Run("init --project " + options + " --splash-logo missing.bmp -o out/acme.vproj"), 1);
  EXPECT_NE(Err().find("missing.bmp: no such file"), std::string::npos) << Err();
  EXPECT_FALSE(fs::exists(scratch_.Dir / "out/acme.vproj"));
  const std::string &good = options;
  ASSERT_EQ(scratch_.Run("init --project " + good + " -o out/acme.vproj"), 0) << Err();
  const std::string project = scratch_.Read("out/acme.vproj");
  for (const char *line : {"\ndir = ../proj/files\n", "\ncommand = setup.exe /Q\ncommand = setup.exe\n",
                           "\nstub = ../proj/stub.exe\n", "\nicon = ../proj/tiny.ico\n",
                           "\nrun-folder = Acmé\n", "\nnever-child = true\n", "\nlevel = 9\n", "\noutput = Setup.exe\n", "\n# codec = deflate\n",
                           "\n# manifest = setup.manifest\n"})
    EXPECT_NE(project.find(line), std::string::npos) << line << "\n" << project;
  ASSERT_EQ(scratch_.Run("build -q out/acme.vproj"), 0) << Err();
  ASSERT_EQ(scratch_.Run("build -q " + good + " -o c.exe"), 0) << Err();
  EXPECT_TRUE(scratch_.Read("out/Setup.exe") == scratch_.Read("c.exe")) << "the launchers differ";
  // Written once, as init's manifests are; without -o, to standard output.
  EXPECT_EQ(scratch_.Run("init --project " + good + " -o out/acme.vproj"), 1);
  EXPECT_EQ(scratch_.Read("out/acme.vproj"), project);
  ASSERT_EQ(scratch_.Run("init --project --dir proj/files --command setup.exe"), 0) << Err();
  EXPECT_NE(scratch_.Read("out.txt").find("\ndir = proj/files\n"), std::string::npos);
  EXPECT_EQ(scratch_.Run("init --project --dir proj/nothing --command setup.exe"), 1);
}

// A new option of build that has no key would be one a project cannot hold.
TEST_F(ProjectCli, EveryOptionOfBuildHasAKey) {
  ASSERT_EQ(scratch_.Run("--help"), 0);
  const std::string help = scratch_.Read("out.txt");
  const std::set<std::string> notBuilds = {"-q", "--progress", "--help", "--version", "--option", "--project"};
  const std::regex option("(^|[^A-Za-z0-9-])(--?[a-z][a-z0-9-]*)");
  size_t options = 0;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[2];
    if (notBuilds.count(name)) continue;
    ++options;
    EXPECT_NE(ProjectKeyOfOption(name), nullptr) << name;
  }
  EXPECT_GT(options, 30u);
}

}  // namespace
