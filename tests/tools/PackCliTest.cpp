// vestrelpack build, list and verify as a vendor runs them: the real program in a
// scratch directory, on a stub built byte by byte (TestImage.h). Checks the launcher's
// contents with TPEImage and the decoder, the exit statuses and messages, and that a
// failed build leaves OUT as it was. (The Windows loader's view: pe_wine_test.sh.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Payload.h"
#include "tests/tools/PackScratch.h"
#include "tests/pe/TestImage.h"
#include "codec/deflate/compress/LZHCompress.h"
#include "tools/pe/AppManifest.h"
#include "testsupport/XmlPaths.h"
#include "tools/pe/PEImage.h"
#include "tools/pack/PackPayloads.h"
#include "runner/PayloadLimit.h"

namespace fs = std::filesystem;

namespace {

class PackCli : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(scratch_.Dir / "files");
    const pe_test::TTestImage stub = pe_test::MakeImage(true, pe_test::TLayout::ResourcesThenReloc);
    Write("stub.exe", std::string(stub.Bytes.begin(), stub.Bytes.end()));
    Write("files/setup.exe", "MZ not really a program");
    std::string data;
    for (int i = 0; i < 20000; ++i) data += std::to_string(i * 7 % 1000) + (i % 13 ? " " : "\n");
    Write("files/data.bin", data);
    Write("files/manifest.txt", "setup.exe /Q data.bin\nSETUP=setup.exe\nData=data.bin\n");
  }

  void Write(const std::string &name, const std::string &bytes) { scratch_.Write(name, bytes); }
  std::string Read(const std::string &name) { return scratch_.Read(name); }
  // Runs vestrelpack with args in the scratch directory; returns its exit status.
  int Pack(const std::string &args) { return scratch_.Run(args); }

  TPackScratch scratch_{"pack_cli", VESTRELPACK};
  const fs::path &dir_ = scratch_.Dir;
};

std::string Expand(const TResourceData &payload) {
  const TExpandResult result = ExpandReference(payload.Contents());
  EXPECT_EQ(result.Error, "");
  return std::string(result.Output.begin(), result.Output.end());
}

TEST_F(PackCli, BuildsListsAndVerifiesFromAManifest) {
  ASSERT_EQ(Pack("build --stub stub.exe --manifest files/manifest.txt -o out.exe"), 0) << Read("err.txt");
  const std::string out = Read("out.exe");
  TPEImage launcher(std::vector<uint8_t>(out.begin(), out.end()));
  const TResourceKey rcdata = TResourceKey::FromId(RT_RCDATA_ID);
  const TResourceData *header = launcher.FindResource(rcdata, "HEADER");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(std::string(header->Bytes.begin(), header->Bytes.end()),
            "setup.exe /Q data.bin\r\nSETUP=setup.exe\r\nData=data.bin\r\n");
  ASSERT_NE(launcher.FindResource(rcdata, "DATA"), nullptr);
  EXPECT_EQ(Expand(*launcher.FindResource(rcdata, "DATA")), Read("files/data.bin"));
  EXPECT_EQ(Expand(*launcher.FindResource(rcdata, "setup")), Read("files/setup.exe"));
  EXPECT_NE(launcher.FindResource(rcdata, "OLD"), nullptr) << "the stub's own resource stays";

  ASSERT_EQ(Pack("build --stub stub.exe --manifest files/manifest.txt --dir files -o again.exe"), 0);
  EXPECT_EQ(Read("again.exe"), out) << "reproducible";

  ASSERT_EQ(Pack("list out.exe"), 0) << Read("err.txt");
  const std::string list = Read("out.txt");
  EXPECT_NE(list.find("manifest (HEADER, 55 bytes):\n  setup.exe /Q data.bin\n  SETUP=setup.exe\n  Data=data.bin\n"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("  OLD                               4 bytes  (not named by the manifest)\n"), std::string::npos)
      << list;
  ASSERT_EQ(Pack("verify out.exe"), 0) << Read("out.txt");
  EXPECT_NE(Read("out.txt").find("2 payload(s), 0 failed"), std::string::npos) << Read("out.txt");
}

// A product with copies: an installer that is the app, and data files twice. Each
// content is compressed and stored once, the copies' names pointing at it; files of
// equal size but other bytes, and the same file packed raw and compressed, stay apart.
TEST_F(PackCli, StoresFilesOfTheSameBytesOnce) {
  fs::create_directories(dir_ / "pkg");
  const std::string app = Read("files/data.bin");
  for (const char *name : {"app.exe", "setup.exe"}) Write(std::string("pkg/") + name, app);
  Write("pkg/a.dat", "level one");
  Write("pkg/b.dat", "level one");
  Write("pkg/c.dat", "level two");  // the same size
  ASSERT_EQ(Pack("build --stub stub.exe --dir pkg --command \"setup.exe /Q\" -o out.exe"), 0) << Read("err.txt");
  EXPECT_EQ(Read("err.txt"),
            "vestrelpack: note: 2 file(s) hold the same bytes as another, stored once (list shows which)\n");
  const std::string out = Read("out.exe");
  const TPEImage launcher(std::vector<uint8_t>(out.begin(), out.end()));
  const TResourceKey rcdata = TResourceKey::FromId(RT_RCDATA_ID);
  auto payload = [&](const char *name) { return launcher.FindResource(rcdata, name); };
  for (const char *name : {"APP.EXE", "SETUP.EXE", "A.DAT", "B.DAT", "C.DAT"}) ASSERT_NE(payload(name), nullptr);
  ASSERT_NE(payload("APP.EXE")->Shared, nullptr);
  EXPECT_EQ(payload("SETUP.EXE")->Shared, payload("APP.EXE")->Shared);
  ASSERT_NE(payload("A.DAT")->Shared, nullptr);
  EXPECT_EQ(payload("B.DAT")->Shared, payload("A.DAT")->Shared);
  EXPECT_EQ(payload("C.DAT")->Shared, nullptr);
  EXPECT_EQ(Expand(*payload("SETUP.EXE")), app);
  EXPECT_EQ(Expand(*payload("B.DAT")), "level one");
  EXPECT_EQ(Expand(*payload("C.DAT")), "level two");

  // The copies cost their names and entries, not their bytes.
  fs::remove(dir_ / "pkg/setup.exe");
  fs::remove(dir_ / "pkg/b.dat");
  ASSERT_EQ(Pack("build --stub stub.exe --dir pkg --command \"app.exe /Q\" -o fewer.exe"), 0) << Read("err.txt");
  EXPECT_EQ(Read("err.txt"), "");
  EXPECT_GT(payload("APP.EXE")->Contents().size(), 4096u);
  EXPECT_LT(out.size(), Read("fewer.exe").size() + 1024);

  ASSERT_EQ(Pack("list out.exe"), 0) << Read("err.txt");
  const std::string list = Read("out.txt");
  EXPECT_NE(list.find("-> setup.exe  (the bytes of APP.EXE, stored once)\n"), std::string::npos) << list;
  EXPECT_NE(list.find("-> b.dat  (the bytes of A.DAT, stored once)\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("-> c.dat  (the bytes"), std::string::npos) << list;
  ASSERT_EQ(Pack("verify out.exe"), 0) << Read("out.txt");
  EXPECT_NE(Read("out.txt").find("5 payload(s), 0 failed"), std::string::npos) << Read("out.txt");

  // The same file compressed and taken as it is: two payloads.
  Write("header.txt", "a.dat\r\nA=a.dat\r\nB=b.dat\r\n");
  ASSERT_EQ(Pack("build --stub stub.exe --header header.txt --payload A=pkg/a.dat --raw B=pkg/a.dat -o kinds.exe"), 0)
      << Read("err.txt");
  const std::string kinds = Read("kinds.exe");
  const TPEImage kindsLauncher(std::vector<uint8_t>(kinds.begin(), kinds.end()));
  EXPECT_EQ(kindsLauncher.FindResource(rcdata, "B")->Shared, nullptr);
  const std::string raw = "level one";
  EXPECT_EQ(kindsLauncher.FindResource(rcdata, "B")->Bytes, std::vector<uint8_t>(raw.begin(), raw.end()));
}

TEST_F(PackCli, VerifyReportsEveryBadPayload) {
  Write("six.bin", std::string("\x4C\x01\x4B\x04\x03\xC0\x81\xF9\x46\x29", 10));
  Write("bad.bin", std::string("\x4C\x01\x4B\x04\x03\xC0\x81\xF9\x46\x28", 10));
  Write("header.txt", "a.exe\r\nGood=a.exe\r\nBad=b\r\nGone=c\r\ngood=a.exe\r\n");
  ASSERT_EQ(Pack("build --stub stub.exe --header header.txt --raw good=six.bin --raw BAD=bad.bin --raw Gone=six.bin "
                 "-o out.exe"),
            0)
      << Read("err.txt");
  // A payload lost afterwards (build refuses a header naming one it does not pack).
  const std::string built = Read("out.exe");
  TPEImage launcher(std::vector<uint8_t>(built.begin(), built.end()));
  ASSERT_TRUE(launcher.RemoveResource(TResourceKey::FromId(RT_RCDATA_ID), "GONE"));
  const std::vector<uint8_t> saved = launcher.Save();
  Write("out.exe", std::string(saved.begin(), saved.end()));
  EXPECT_EQ(Pack("verify out.exe"), 1);
  // The loss shows in the check value first, then payload by payload.
  const std::string out = Read("out.txt");
  EXPECT_EQ(out.rfind("check value FAILED: ", 0), 0u) << out;
  EXPECT_EQ(out.substr(out.find('\n') + 1),
            "Good                     OK  check A51BE607  6 bytes from 10 stored  -> a.exe\n"
            "Bad                      FAILED: CRC error\n"
            "Gone                     FAILED: Resource Gone not found\n"
            "3 payload(s), 2 failed\n");
  // -q: the same failures and the count, without the lines of what is intact; a good
  // launcher prints nothing at all.
  EXPECT_EQ(Pack("verify -q out.exe"), 1);
  EXPECT_EQ(Read("out.txt"), out.substr(0, out.find('\n') + 1) +
                                 "Bad                      FAILED: CRC error\n"
                                 "Gone                     FAILED: Resource Gone not found\n"
                                 "3 payload(s), 2 failed\n");
  EXPECT_EQ(Read("err.txt"), "");
  ASSERT_EQ(Pack("build -q --stub stub.exe --header header.txt --raw good=six.bin --raw BAD=six.bin --raw Gone=six.bin "
                 "-o good.exe"),
            0)
      << Read("err.txt");
  EXPECT_EQ(Pack("verify -q good.exe"), 0) << Read("out.txt");
  EXPECT_EQ(Read("out.txt") + Read("err.txt"), "");
}

// No list by hand: build --dir --command packs every file of the folder, and init writes
// the same manifest out (with comments) for editing; both give the same launcher.
TEST_F(PackCli, MakesTheManifestFromAFolder) {
  fs::create_directories(dir_ / "pkg");
  Write("pkg/Setup.exe", "MZ not really a program");
  Write("pkg/data.bin", Read("files/data.bin"));
  Write("pkg/read me.txt", "hello");
  ASSERT_EQ(
      Pack("build --stub stub.exe --dir pkg --command 'Setup.exe /Q data.bin' --command 'setup.exe /U' -o gen.exe"), 0)
      << Read("err.txt");
  const std::string gen = Read("gen.exe");
  TPEImage launcher(std::vector<uint8_t>(gen.begin(), gen.end()));
  const TResourceData *header = launcher.FindResource(TResourceKey::FromId(RT_RCDATA_ID), "HEADER");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(
      std::string(header->Bytes.begin(), header->Bytes.end()),
      "Setup.exe /Q data.bin|setup.exe /U\r\nSETUP.EXE=Setup.exe\r\nDATA.BIN=data.bin\r\nREAD_ME.TXT=read me.txt\r\n");
  EXPECT_EQ(Pack("verify gen.exe"), 0) << Read("out.txt");

  ASSERT_EQ(Pack("init --dir pkg --command 'Setup.exe /Q data.bin' --command 'setup.exe /U' -o pkg/setup.manifest"), 0)
      << Read("err.txt");
  const std::string manifest = Read("pkg/setup.manifest");
  EXPECT_EQ(manifest.rfind("# Setup manifest", 0), 0u) << manifest;
  EXPECT_NE(manifest.find("\nSetup.exe /Q data.bin|setup.exe /U\nSETUP.EXE=Setup.exe\n"), std::string::npos)
      << manifest;
  EXPECT_EQ(manifest.find("setup.manifest\n"), std::string::npos) << "init's own output is no payload";
  ASSERT_EQ(Pack("build --stub stub.exe --manifest pkg/setup.manifest -o edited.exe"), 0) << Read("err.txt");
  EXPECT_EQ(Read("edited.exe"), gen);
  EXPECT_EQ(Pack("init --dir pkg --command 'Setup.exe' -o pkg/setup.manifest"), 1);
  EXPECT_NE(Read("err.txt").find("pkg/setup.manifest exists"), std::string::npos) << Read("err.txt");
  ASSERT_EQ(Pack("init --dir pkg --command Setup.exe"), 0) << "to standard output";
  EXPECT_NE(Read("out.txt").find("\nSetup.exe\nSETUP.EXE=Setup.exe\n"), std::string::npos) << Read("out.txt");
  // Where the launcher's arguments after "--" go: the placeholder passes as written.
  ASSERT_EQ(Pack("init --dir pkg --command 'Setup.exe /Q <*> /norestart'"), 0) << Read("err.txt");
  EXPECT_NE(Read("out.txt").find("\nSetup.exe /Q <*> /norestart\n"), std::string::npos) << Read("out.txt");
  ASSERT_EQ(Pack("build --stub stub.exe --dir pkg --command 'Setup.exe /Q <*>' -o args.exe"), 0) << Read("err.txt");

  EXPECT_EQ(launcher.FindResource(TResourceKey::FromName("VESTREL"), "FORM"), nullptr) << "a flat folder's default form";
  struct TCase {
    const char *args;
    int status;
    const char *message;  // the start of standard error, after "vestrelpack: "
  } refused[] = {
      {"build --stub stub.exe --dir pkg --command nope.exe -o x.exe", 1,
       "the manifest made from pkg, line 1: program \"nope.exe\" of command 1 is not among the entries' file names,"
       " nor a system program (cmd, msiexec, reg, ...)"},
      {"build --stub stub.exe --dir pkg --command 'Setup.exe|Setup.exe' -o x.exe", 2,
       "--command takes one command, without '|' or line ends"},
      {"build --stub stub.exe --dir pkg -o x.exe", 2, "--dir needs --command (the setup commands) or --manifest"},
      {"build --stub stub.exe --command Setup.exe -o x.exe", 2, "--command needs --dir"},
      {"build --stub stub.exe --manifest files/manifest.txt --dir pkg --command Setup.exe -o x.exe", 2,
       "--command goes with --dir alone"},
      {"init --command Setup.exe", 2, "--dir DIR is required"},
      {"build --stub stub.exe --dir pkg --command 'Setup.exe PROPS=<*>' -o x.exe", 1,
       "the manifest made from pkg, line 1: command 1: <*> is part of a longer word"},
  };
  for (const TCase &c : refused) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Pack(c.args), c.status);
    EXPECT_EQ(Read("err.txt").rfind(std::string("vestrelpack: ") + c.message, 0), 0u) << Read("err.txt");
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.exe"));
}

// A product folder as vendors have them: subfolders, an empty folder, names in several
// scripts. The tree and the UTF-8 names are chosen by the folder itself and written as
// the launcher's form; list and verify show the names as they are.
TEST_F(PackCli, PacksAFolderTreeWithEmptyFoldersAndNamesOfAnyScript) {
  for (const char *folder : {"product/bin", "product/data/levels", "product/data/empty", "product/日本語",
                             "product/Übersicht", "product/emoji"})
    fs::create_directories(dir_ / folder);
  Write("product/Setup.exe", "MZ not really a program");
  Write("product/bin/app.dll", "MZ a library");
  Write("product/data/levels/one.lvl", Read("files/data.bin"));
  Write("product/日本語/テスト.txt", "こんにちは");
  Write("product/Übersicht/Ärger.txt", "Grüße");
  Write("product/emoji/😀.txt", "smile");
  ASSERT_EQ(Pack("build --stub stub.exe --dir product --command 'Setup.exe /Q' -o tree.exe"), 0) << Read("err.txt");
  const std::string built = Read("tree.exe");
  const TPEImage launcher(std::vector<uint8_t>(built.begin(), built.end()));
  const TResourceKey rcdata = TResourceKey::FromId(RT_RCDATA_ID);
  const TResourceData *header = launcher.FindResource(rcdata, "HEADER");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(std::string(header->Bytes.begin(), header->Bytes.end()),
            "Setup.exe /Q\r\nSETUP.EXE=Setup.exe\r\nBIN_APP.DLL=bin\\app.dll\r\n"
            "DATA_LEVELS_ONE.LVL=data\\levels\\one.lvl\r\nEMOJI_😀.TXT=emoji\\😀.txt\r\n"
            "ÜBERSICHT_ÄRGER.TXT=Übersicht\\Ärger.txt\r\n日本語_テスト.TXT=日本語\\テスト.txt\r\n=data\\empty\\\r\n");
  const TResourceData *form = launcher.FindResource(TResourceKey::FromName("VESTREL"), "FORM");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(std::string(form->Bytes.begin(), form->Bytes.end()), "names=utf8\r\ntree=1\r\n");
  // The resource names keep their letters, in UTF-16 capitals as the loader looks them up.
  const auto &names = launcher.Resources().at(rcdata);
  EXPECT_EQ(names.count(TResourceKey{true, 0, u"ÜBERSICHT_ÄRGER.TXT"}), 1u);
  EXPECT_EQ(names.count(TResourceKey{true, 0, u"日本語_テスト.TXT"}), 1u);
  EXPECT_EQ(names.count(TResourceKey{true, 0, u"EMOJI_\U0001F600.TXT"}), 1u);
  EXPECT_EQ(Expand(*launcher.FindResource(rcdata, "übersicht_ärger.txt")), "Grüße");

  ASSERT_EQ(Pack("list tree.exe"), 0) << Read("err.txt");
  const std::string listed = Read("out.txt");
  EXPECT_NE(listed.find("UTF-8 names, a tree"), std::string::npos) << listed;
  EXPECT_NE(listed.find("-> 日本語\\テスト.txt"), std::string::npos) << listed;
  EXPECT_NE(listed.find("  =data\\empty\\\n"), std::string::npos) << listed;
  ASSERT_EQ(Pack("verify tree.exe"), 0) << Read("out.txt");
  EXPECT_NE(Read("out.txt").find("-> Übersicht\\Ärger.txt"), std::string::npos) << Read("out.txt");
  EXPECT_NE(Read("out.txt").find("6 payload(s), 0 failed"), std::string::npos) << Read("out.txt");

  // init writes the same manifest out, the empty folder as a folder entry; built, it
  // gives the same launcher.
  ASSERT_EQ(Pack("init --dir product --command 'Setup.exe /Q' -o tree.manifest"), 0) << Read("err.txt");
  const std::string manifest = Read("tree.manifest");
  EXPECT_NE(manifest.find("\n=data\\empty\\\n"), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("# the folders. A line =FOLDER\\ makes an empty folder."), std::string::npos) << manifest;
  ASSERT_EQ(Pack("build --stub stub.exe --manifest tree.manifest --dir product -o edited.exe"), 0) << Read("err.txt");
  EXPECT_EQ(Read("edited.exe"), built);

  // A code page instead: the same tree in single bytes, shown from that code page or as
  // the bytes themselves.
  fs::remove_all(dir_ / "product/日本語");
  fs::remove_all(dir_ / "product/emoji");
  ASSERT_EQ(Pack("build --stub stub.exe --dir product --command 'Setup.exe /Q' --codepage 1252 -o cp.exe"), 0)
      << Read("err.txt");
  const std::string cp = Read("cp.exe");
  const TPEImage cpLauncher(std::vector<uint8_t>(cp.begin(), cp.end()));
  const TResourceData *cpForm = cpLauncher.FindResource(TResourceKey::FromName("VESTREL"), "FORM");
  ASSERT_NE(cpForm, nullptr);
  EXPECT_EQ(std::string(cpForm->Bytes.begin(), cpForm->Bytes.end()), "tree=1\r\n");
  ASSERT_EQ(Pack("list cp.exe"), 0);
  EXPECT_NE(Read("out.txt").find("=\\xDCbersicht\\\\xC4rger.txt"), std::string::npos) << Read("out.txt");
  ASSERT_EQ(Pack("list cp.exe --codepage 1252"), 0);
  EXPECT_NE(Read("out.txt").find("=Übersicht\\Ärger.txt"), std::string::npos) << Read("out.txt");
  EXPECT_EQ(Pack("verify --codepage 1252 cp.exe"), 0) << Read("out.txt");

  // Two folders that Windows takes for one, a link to a folder, and the two ways of
  // naming text at once are refused before anything is written.
  fs::create_directories(dir_ / "clash/Data");
  fs::create_directories(dir_ / "clash/data");
  Write("clash/setup.exe", "MZ");
  Write("clash/Data/a.txt", "a");
  Write("clash/data/b.txt", "b");
  fs::create_directories(dir_ / "linked");
  Write("linked/setup.exe", "MZ");
  fs::create_directory_symlink("../product/bin", dir_ / "linked/bin");
  const struct {
    const char *args;
    int status;
    const char *message;
  } refused[] = {
      {"build --stub stub.exe --dir clash --command setup.exe -o x.exe", 1,
       "the manifest made from clash, line 3: The names Data and data differ only in letter case, which Windows does "
       "not tell apart"},
      {"build --stub stub.exe --dir linked --command setup.exe -o x.exe", 1,
       "linked/bin: a symbolic link to a folder"},
      {"build --stub stub.exe --dir product --command Setup.exe --names utf8 --codepage 1252 -o x.exe", 2,
       "--names utf8 and --codepage exclude each other"},
      {"init --dir product --command Setup.exe --names utf16", 2, "--names takes utf8"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Pack(c.args), c.status);
    EXPECT_EQ(Read("err.txt").rfind(std::string("vestrelpack: ") + c.message, 0), 0u) << Read("err.txt");
  }
  EXPECT_FALSE(fs::exists(dir_ / "x.exe"));
}

// Files whose size alone cannot tell whether the launcher fits: check compresses them to
// find out, and passes what compresses well. (The refusals are with the other refusals.)
TEST_F(PackCli, CheckCompressesWhenOnlyThatTellsWhetherTheLauncherFits) {
  Write("files/zeros.txt", "setup.exe\nSETUP=setup.exe\nZ=zeros.bin\n");
  std::ofstream(dir_ / "files/zeros.bin").close();
  fs::resize_file(dir_ / "files/zeros.bin", LauncherLimit(true).MaxLauncherBytes / 20 * 17);
  EXPECT_EQ(Pack("check --stub stub.exe --manifest files/zeros.txt"), 0) << Read("err.txt");
  EXPECT_NE(Read("err.txt").find("compressing them to tell"), std::string::npos) << Read("err.txt");
  EXPECT_NE(Read("out.txt").find("OK, 2 payload(s)"), std::string::npos) << Read("out.txt");
}

TEST_F(PackCli, RefusesWithAMessageAndLeavesOutputAlone) {
  Write("garbage.exe", "this is no executable");
  Write("out.exe", "previous launcher");
  Write("files/bad.txt", "setup.exe\nSETUP=setup.exe\nX=gone.bin\n");
  Write("files/huge.txt", "setup.exe\nSETUP=setup.exe\nX=huge.bin\n");
  Write("files/escape.txt", "setup.exe\r\nX=..\\evil.exe\r\n");
  Write("files/device.txt", "setup.exe\r\nX=nul.txt\r\n");
  std::ofstream(dir_ / "files/huge.bin").close();
  fs::resize_file(dir_ / "files/huge.bin", uint64_t{1} << 31);  // sparse: refused before it is read
  // A stream taken as it is, too large for the loader to map with the launcher, whatever
  // its stub; so are two that fit alone.
  Write("files/raw.txt", "\r\nX=x.bin\r\nY=y.bin\r\n");
  // (Of two sizes: two files of one size might be copies, stored once.)
  for (const char *name : {"files/large.vpk", "files/large2.vpk"}) {
    std::ofstream(dir_ / name).close();
    fs::resize_file(dir_ / name, LauncherLimit(false).MaxLauncherBytes * 2 / 3 + (name[11] == '2'));
  }
  const std::string twoLarge =
      "--stub stub.exe --header files/raw.txt --raw X=files/large.vpk --raw Y=files/large2.vpk";
  struct TCase {
    std::string args;
    int status;
    const char *message;  // the start of standard error
  } cases[] = {
    {"build --stub stub.exe --manifest files/bad.txt -o out.exe", 1,
     "files/bad.txt line 3: source file \"gone.bin\" not found"},
    {"build --stub stub.exe --manifest files/huge.txt -o out.exe", 1,
     "files/huge.bin: 2 GiB or more; the launcher expands files of up to 2147483647 bytes"},
    {"check --stub stub.exe --manifest files/huge.txt", 1,
     "files/huge.bin: 2 GiB or more; the launcher expands files of up to 2147483647 bytes"},
    {"build " + twoLarge + " -o out.exe", 1, "the launcher would take at least "},
    {"check " + twoLarge, 1, "the launcher would take at least "},
    {"build --stub garbage.exe --manifest files/manifest.txt -o out.exe", 1,
     "garbage.exe: not an executable (no MZ header)"},
    {"build --stub missing.exe --manifest files/manifest.txt -o out.exe", 1, "Cannot open file missing.exe"},
#if !defined(VESTREL_HAS_DEFAULT_STUB)
    {"build --manifest files/manifest.txt -o out.exe", 2, "vestrelpack: no i686 launcher stub at "},
#endif
    {"build --arch arm64 --manifest files/manifest.txt -o out.exe", 2,
     "vestrelpack: --arch takes i686 or x86_64, not \"arm64\""},
    {"build --stub stub.exe --arch x86_64 --manifest files/manifest.txt -o out.exe", 2,
     "vestrelpack: --arch picks an installed stub; give it or --stub"},
    {"build --stub stub.exe --manifest files/manifest.txt --header x -o out.exe", 2,
     "vestrelpack: give either --manifest or --header"},
    // A manifest given verbatim is held to the launcher's name rules too.
    {"build --stub stub.exe --header files/escape.txt --raw X=files/bad.txt -o out.exe", 1,
     "files/escape.txt line 2: file name \"..\\evil.exe\" would leave the temporary directory"},
    {"check --stub stub.exe --header files/device.txt --raw X=files/bad.txt", 1,
     "files/device.txt line 2: file name \"nul.txt\" is a Windows device name"},
    {"build --stub stub.exe --header files/bad.txt --payload NAME -o out.exe", 2,
     "vestrelpack: --payload takes NAME=FILE, not \"NAME\""},
    {"build --stub stub.exe --manifest files/manifest.txt --level 0 -o out.exe", 2,
     "vestrelpack: --level takes 1 to 9"},
    {"build --stub stub.exe --manifest files/manifest.txt -j 0 -o out.exe", 2,
     "vestrelpack: -j takes a number of threads, 1 to 256"},
    {"build --stub stub.exe --manifest files/manifest.txt --jobs=-1 -o out.exe", 2,
     "vestrelpack: -j takes a number of threads, 1 to 256"},
    {"build --stub stub.exe --manifest files/manifest.txt -j 2 --jobs 3 -o out.exe", 2,
     "vestrelpack: --jobs given twice"},
    {"list garbage.exe", 1, "garbage.exe: not an executable (no MZ header)"},
    {"verify stub.exe", 1, "stub.exe: no HEADER resource; not a launcher"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Pack(c.args), c.status);
    // Every message begins with the program's name.
    const std::string message = c.message;
    const std::string want = message.rfind("vestrelpack: ", 0) == 0 ? message : "vestrelpack: " + message;
    EXPECT_EQ(Read("err.txt").rfind(want, 0), 0u) << Read("err.txt");
    EXPECT_EQ(Read("out.exe"), "previous launcher");
  }
  EXPECT_FALSE(fs::exists(dir_ / "out.exe.partial"));
}

// Text of Size bytes whose lines repeat within and across chunks.
std::string Lines(size_t Size) {
  std::string text;
  for (uint32_t i = 0; text.size() < Size; ++i) text += "entry " + std::to_string(i * 2654435761u % 50021) + ";\n";
  text.resize(Size);
  return text;
}

// The launcher depends on the inputs alone, not on the threads: each payload is the
// stream the compressor makes of the whole file, or for a file of several chunks of
// pieces the chunks' size; files taken as they are stay so.
TEST_F(PackCli, SameLauncherWithAnyNumberOfThreads) {
  Write("files/empty.bin", "");
  const std::string big = Lines(2 * PayloadChunkBytes + 5);  // two chunks and five bytes
  Write("files/big.bin", big);
  Write("files/header.txt",
        "setup.exe\r\nSETUP=setup.exe\r\nData=data.bin\r\nEmpty=empty.bin\r\nBig=big.bin\r\n"
        "Raw=raw.bin\r\n");
  const std::string args =
      "build --stub stub.exe --header files/header.txt --payload SETUP=files/setup.exe --payload Big=files/big.bin "
      "--payload Data=files/data.bin --payload Empty=files/empty.bin --raw Raw=files/data.bin --level 2 ";
  ASSERT_EQ(Pack(args + "-j 1 -o one.exe"), 0) << Read("err.txt");
  const std::string one = Read("one.exe");
  for (const char *jobs : {"-j 3", "--jobs=2", "-j 8"}) {
    ASSERT_EQ(Pack(args + jobs + " -o more.exe"), 0) << Read("err.txt");
    EXPECT_TRUE(Read("more.exe") == one) << jobs;
  }

  const TPEImage launcher(std::vector<uint8_t>(one.begin(), one.end()));
  const TResourceKey rcdata = TResourceKey::FromId(RT_RCDATA_ID);
  auto payload = [&](const char *name) { return launcher.FindResource(rcdata, name)->Bytes; };
  auto compressed = [](const std::string &file) {
    return LZHCompress(reinterpret_cast<const uint8_t *>(file.data()), file.size(), 2);
  };
  EXPECT_TRUE(payload("SETUP") == compressed(Read("files/setup.exe")));
  EXPECT_TRUE(payload("DATA") == compressed(Read("files/data.bin")));
  EXPECT_TRUE(payload("EMPTY") == compressed(""));
  TMemoryStream pieces;
  LZHCompressInPieces(reinterpret_cast<const uint8_t *>(big.data()), big.size(), pieces, 2, PayloadChunkBytes);
  EXPECT_TRUE(payload("BIG") == std::vector<uint8_t>(pieces.Memory(), pieces.Memory() + pieces.Size()));
  EXPECT_EQ(Expand(*launcher.FindResource(rcdata, "BIG")), big);
  const std::vector<uint8_t> raw = payload("RAW");
  EXPECT_EQ(std::string(raw.begin(), raw.end()), Read("files/data.bin"));
}

// With several threads busy, a file that cannot be read fails the build as with one:
// the first such file in order is named, and nothing is written.
TEST_F(PackCli, FirstUnreadableFileFailsTheBuildWithAnyNumberOfThreads) {
  Write("files/big.bin", Lines(3 * PayloadChunkBytes));
  fs::create_directory(dir_ / "files/folder.bin");
  Write("files/header.txt", "setup.exe\r\nBig=big.bin\r\nGone=gone.bin\r\nFolder=folder.bin\r\nSETUP=setup.exe\r\n");
  Write("out.exe", "previous launcher");
  const struct {
    const char *payloads;
    const char *message;
  } cases[] = {
      {"--payload Big=files/big.bin --payload Gone=files/gone.bin --payload Folder=files/folder.bin",
       "vestrelpack: Cannot open file files/gone.bin: No such file or directory\n"},
      {"--payload Big=files/big.bin --payload Folder=files/folder.bin --payload Gone=files/gone.bin",
       "vestrelpack: Cannot read file files/folder.bin: it is a directory\n"},
  };
  for (const auto &c : cases)
    for (const char *jobs : {"-j 1", "-j 3"}) {
      SCOPED_TRACE(std::string(c.payloads) + " " + jobs);
      EXPECT_EQ(Pack(std::string("build --stub stub.exe --header files/header.txt --payload SETUP=files/setup.exe ") +
                     c.payloads + " " + jobs + " -o out.exe"),
                1);
      EXPECT_EQ(Read("err.txt"), c.message);
      EXPECT_EQ(Read("out.exe"), "previous launcher");
    }
}

TEST_F(PackCli, ManifestAndBrandingOptions) {
  // The manifest: RT_MANIFEST 1, with what was asked for; without the options none.
  ASSERT_EQ(Pack("build --stub stub.exe --manifest files/manifest.txt --execution-level requireAdministrator "
                 "--visual-styles -o out.exe"),
            0)
      << Read("err.txt");
  const std::string out = Read("out.exe");
  const TPEImage launcher(std::vector<uint8_t>(out.begin(), out.end()));
  const auto &manifests = launcher.Resources().at(TResourceKey::FromId(24));
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_EQ(manifests.begin()->first, TResourceKey::FromId(1));
  TAppManifestOptions asked;
  asked.ExecutionLevel = "requireAdministrator";
  asked.VisualStyles = true;
  const std::vector<uint8_t> &xml = manifests.begin()->second.begin()->second.Bytes;
  EXPECT_EQ(std::string(xml.begin(), xml.end()), AppManifestXml(asked));
  // Per-monitor DPI and long paths, read back from the launcher by namespace.
  ASSERT_EQ(Pack("build --stub stub.exe --manifest files/manifest.txt --dpi-awareness=permonitorv2 --long-path-aware "
                 "-o settings.exe"),
            0)
      << Read("err.txt");
  const std::string settings = Read("settings.exe");
  const TPEImage settingsImage(std::vector<uint8_t>(settings.begin(), settings.end()));
  const auto &settingsXml =
      settingsImage.Resources().at(TResourceKey::FromId(24)).at(TResourceKey::FromId(1)).begin()->second.Bytes;
  const std::vector<std::string> paths = xml_paths::XmlPaths(std::string(settingsXml.begin(), settingsXml.end()));
  const std::string below = "{urn:schemas-microsoft-com:asm.v1}assembly/{urn:schemas-microsoft-com:asm.v3}application/"
                            "{urn:schemas-microsoft-com:asm.v3}windowsSettings/";
  for (const std::string &line :
       {below + "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware=true",
        below + "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness=PerMonitorV2, PerMonitor",
        below + "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware=true/pm"})
    EXPECT_NE(std::find(paths.begin(), paths.end(), line), paths.end()) << line << "\n" << ::testing::PrintToString(paths);
  ASSERT_EQ(Pack("build --stub stub.exe --manifest files/manifest.txt -o plain.exe"), 0);
  const std::string plain = Read("plain.exe");
  EXPECT_EQ(TPEImage(std::vector<uint8_t>(plain.begin(), plain.end())).Resources().count(TResourceKey::FromId(24)), 0u);

  // Refusals name the option or the file, and write nothing.
  Write("out.exe", "previous launcher");
  const struct {
    const char *args;
    int status;
    const char *message;
  } cases[] = {
      {"--execution-level admin", 1, "--execution-level takes asInvoker, highestAvailable or requireAdministrator"},
      {"--dpi-awareness PerMonitor", 1, "--dpi-awareness takes system or permonitorv2, not \"PerMonitor\""},
      {"--dpi-aware --dpi-awareness=permonitorv2", 1, "--dpi-aware and --dpi-awareness permonitorv2 ask for different"},
      {"--dpi-awareness system --dpi-awareness system", 2, "--dpi-awareness given twice"},
      {"--icon missing.ico", 1, "Cannot open file missing.ico"},
      {"--splash-text Hello", 1, "the stub has no splash dialog"},
      {"--splash-logo files/setup.exe", 1, "the stub has no splash picture 103 to replace"},
      {"--product-version 1.2.3.4.5", 1, "--product-version: \"1.2.3.4.5\" is no version number"},
      {"--product-in-errors", 1, "--product-in-errors needs --product"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Pack(std::string("build --stub stub.exe --manifest files/manifest.txt ") + c.args + " -o out.exe"),
              c.status);
    EXPECT_EQ(Read("err.txt").rfind(std::string("vestrelpack: ") + c.message, 0), 0u) << Read("err.txt");
    EXPECT_EQ(Read("out.exe"), "previous launcher");
  }
}

}  // namespace
