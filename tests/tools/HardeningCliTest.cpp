// vestrelpack against hostile and unlucky input, run as a program: links planted at the
// output, in a shared folder or in the folder expand writes into, a signal while the
// output is written, outputs that name an input or are no regular file, inputs
// that are no regular file, links out of the product folder, launchers whose HEADER
// cannot work or whose payload outgrows the memory, a stub that cannot be rebuilt, a
// launcher given as the stub, a --header that names what is not packed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "codec/common/CRC32.h"
#include "codec/deflate/compress/LZHCompress.h"
#include "tests/pe/TestImage.h"
#include "tests/tools/PackScratch.h"
#include "tools/pe/PEImage.h"
#include "tools/files/ReplacingFile.h"

namespace fs = std::filesystem;

namespace {

class Hardening : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(scratch_.Dir / "files");
    const pe_test::TTestImage stub = pe_test::MakeImage(true, pe_test::TLayout::ResourcesThenReloc);
    scratch_.Write("stub.exe", std::string(stub.Bytes.begin(), stub.Bytes.end()));
    scratch_.Write("files/setup.exe", "MZ not really a program");
    scratch_.Write("files/data.bin", std::string(5000, 'd'));
    scratch_.Write("files/manifest.txt", "setup.exe data.bin\nSETUP=setup.exe\nData=data.bin\n");
  }
  int Pack(const std::string &args) { return scratch_.Run(args); }
  std::string Read(const std::string &name) const { return scratch_.Read(name); }
  std::string Err() const { return Read("err.txt"); }
  std::string Path(const std::string &name) const { return (scratch_.Dir / name).string(); }
  // Names in the scratch folder other than the ones every test makes.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(scratch_.Dir)) {
      const std::string name = e.path().filename().string();
      if (name.find("partial") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  TPackScratch scratch_{"hardening", VESTRELPACK};
  const std::string build_ = "build --stub stub.exe --manifest files/manifest.txt ";
};

TEST_F(Hardening, NeverFollowsALinkPlantedAtTheTemporaryOutput) {
  // The old fixed name, and a link to a file outside the build that it must not touch.
  scratch_.Write("victim.txt", "precious");
  fs::create_symlink(Path("victim.txt"), Path("out.exe.partial"));
  ASSERT_EQ(Pack(build_ + "-o out.exe"), 0) << Err();
  EXPECT_EQ(Read("victim.txt"), "precious");
  EXPECT_EQ(Read("out.exe").compare(0, 2, "MZ"), 0);
  EXPECT_TRUE(fs::is_symlink(Path("out.exe.partial"))) << "someone else's file, left alone";
  fs::remove(Path("out.exe.partial"));
  EXPECT_TRUE(Leftovers().empty());
  // The launcher gets the permissions the umask gives, not a private mode.
  EXPECT_EQ(fs::status(Path("out.exe")).permissions() & fs::perms::others_read, fs::perms::others_read);
}

// Everything below folder as it stands, links not followed: path -> what it is (a
// file's bytes, a link's target, a folder).
std::map<std::string, std::string> Listing(const fs::path &folder) {
  std::map<std::string, std::string> listing;
  for (const auto &e : fs::recursive_directory_iterator(folder)) {
    const std::string path = fs::relative(e.path(), folder).string();
    if (e.is_symlink())
      listing[path] = "link to " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      listing[path] = "folder";
    else
      listing[path] = "file " + std::string(std::istreambuf_iterator<char>(std::ifstream(e.path()).rdbuf()), {});
  }
  return listing;
}

// expand LAUNCHER DIR writes nothing outside DIR through a link planted below it, as tar
// and libarchive extract: a link at a folder's name is refused and named, a link at a
// file's name is replaced by the file (the link, never what it names). DIR itself and the
// path to it are the user's to choose, and followed.
TEST_F(Hardening, ExpandWritesNothingOutsideItsFolderThroughPlantedLinks) {
  fs::create_directories(Path("product/data/levels"));
  fs::create_directories(Path("product/data/empty"));
  scratch_.Write("product/setup.exe", "MZ setup");
  scratch_.Write("product/top.txt", "top");
  scratch_.Write("product/data/mid.txt", "mid");
  scratch_.Write("product/data/levels/deep.txt", "deep");
  ASSERT_EQ(Pack("build --stub stub.exe --dir product --command setup.exe -o tree.exe"), 0) << Err();
  const std::string linkRefused = " is a symbolic link, which expand does not follow below the folder it is given\n";
  struct TCase {
    const char *what, *dir, *link, *target;  // the link at link names target (both in the scratch folder)
    std::string refused;                     // expand's message; "": it succeeds
  } cases[] = {
      {"a link to a file at a file's name", "unpacked", "unpacked/top.txt", "outside/victim.txt", ""},
      {"the same one folder down", "unpacked", "unpacked/data/mid.txt", "outside/victim.txt", ""},
      {"the same two folders down", "unpacked", "unpacked/data/levels/deep.txt", "outside/victim.txt", ""},
      {"a dangling link at a file's name", "unpacked", "unpacked/data/levels/deep.txt", "outside/new.txt", ""},
      {"a link to a folder at a file's name", "unpacked", "unpacked/top.txt", "outside/folder", ""},
      {"a link at a folder's name", "unpacked", "unpacked/data", "outside/folder",
       "Cannot make folder unpacked/data: unpacked/data" + linkRefused},
      {"a link at a folder's name one down", "unpacked", "unpacked/data/levels", "outside/folder",
       "Cannot make folder unpacked/data/levels: unpacked/data/levels" + linkRefused},
      {"a link at an empty folder's name", "unpacked", "unpacked/data/empty", "outside/folder",
       "Cannot make folder unpacked/data/empty: unpacked/data/empty" + linkRefused},
      {"a dangling link at a folder's name", "unpacked", "unpacked/data", "outside/new",
       "Cannot make folder unpacked/data: unpacked/data" + linkRefused},
      {"DIR itself a link", "unpacked", "unpacked", "chosen", ""},
      {"a link in the path to DIR", "via/unpacked", "via", "chosen", ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.what);
    for (const char *folder : {"unpacked", "via", "chosen", "outside"}) fs::remove_all(Path(folder));
    fs::create_directories(Path("outside/folder"));
    fs::create_directories(Path("chosen"));
    scratch_.Write("outside/victim.txt", "precious");
    scratch_.Write("outside/folder/kept.txt", "kept");
    fs::create_directories(fs::path(Path(c.link)).parent_path());
    fs::create_symlink(Path(c.target), Path(c.link));
    const std::map<std::string, std::string> outside = Listing(Path("outside"));

    const int status = Pack(std::string("expand tree.exe ") + c.dir);
    EXPECT_EQ(Listing(Path("outside")), outside) << "nothing outside DIR touched";
    if (!c.refused.empty()) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(Err(), "vestrelpack: " + c.refused);
      EXPECT_TRUE(fs::is_symlink(Path(c.link))) << "the link is left as it is";
      continue;
    }
    ASSERT_EQ(status, 0) << Err();
    EXPECT_EQ(Read(std::string(c.dir) + "/top.txt"), "top");
    EXPECT_EQ(Read(std::string(c.dir) + "/data/mid.txt"), "mid");
    EXPECT_EQ(Read(std::string(c.dir) + "/data/levels/deep.txt"), "deep");
    EXPECT_TRUE(fs::is_directory(Path(std::string(c.dir) + "/data/empty")));
    const bool belowDir = std::string(c.link).size() > std::string(c.dir).size();
    EXPECT_EQ(fs::is_symlink(Path(c.link)), !belowDir) << "a link at a file's name is replaced, DIR's is followed";
    for (const auto &e : fs::recursive_directory_iterator(Path(c.dir)))
      EXPECT_EQ(e.path().filename().string().find("partial"), std::string::npos) << e.path();
  }
}

// A signal while the output is being written removes its temporary file: SIGINT
// (Ctrl-C), SIGTERM (kill) and SIGHUP (the terminal closed), for the launcher build
// writes and for the files expand writes. A SIGHUP that nohup ignores stays ignored.
TEST_F(Hardening, ASignalWhileWritingLeavesNoPartialFile) {
  // A launcher of some 48 MiB that barely compresses: written and read back, it is there
  // long enough to be caught.
  std::string noise(48u << 20, '\0');
  uint32_t x = 2463534242u;
  for (char &c : noise) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  scratch_.Write("files/data.bin", noise);
  noise.clear();
  ASSERT_EQ(Pack(build_ + "--level 1 -o big.exe"), 0) << Err();
  const std::string build = build_ + "--level 1 -o out.exe", expand = "expand big.exe unpacked";
  struct TCase {
    int signal;
    const std::string &args;
    const char *output;  // what the command makes
    bool ignored;        // started with the signal ignored, as nohup starts a program
  } cases[] = {
      {SIGINT, build, "out.exe", false},
      {SIGTERM, build, "out.exe", false},
      {SIGHUP, build, "out.exe", false},
      {SIGHUP, build, "out.exe", true},
      {SIGHUP, expand, "unpacked/data.bin", false},
      {SIGTERM, expand, "unpacked/data.bin", false},
  };
  const auto partials = [&] {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(scratch_.Dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().find(".partial") != std::string::npos) found.push_back(it->path().string());
    return found;
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignored ? " ignored: " : ": ") + c.args);
    // Stopped once its temporary file is seen, so that the signal surely comes while it
    // writes; a run that ends before that is tried again.
    int status = 0;
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
      fs::remove_all(Path("unpacked"));
      fs::remove(Path("out.exe"));
      for (const std::string &left : partials()) fs::remove(left);  // an earlier row's fault stays its own
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        const int out = open((scratch_.Dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(scratch_.Dir.c_str()) != 0 || out < 0) _exit(127);
        dup2(out, 1), dup2(out, 2);
        if (c.ignored) std::signal(c.signal, SIG_IGN);
        execl("/bin/sh", "sh", "-c", ("exec '" VESTRELPACK "' " + c.args).c_str(), static_cast<char *>(nullptr));
        _exit(127);
      }
      for (bool ended = false; !ended && !caught;) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended && !partials().empty()) {
          kill(pid, SIGSTOP);
          ended = waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status);
          caught = !ended && !partials().empty();
          if (caught) kill(pid, c.signal);
          if (!ended) kill(pid, SIGCONT);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (caught) {
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
      }
    }
    ASSERT_TRUE(caught) << "never caught writing";
    EXPECT_EQ(partials(), std::vector<std::string>());
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Err();
      EXPECT_TRUE(fs::exists(Path(c.output)));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "stopped by the signal, as it came";
      EXPECT_FALSE(fs::exists(Path(c.output)));
    }
  }
}

TEST_F(Hardening, OutputThatNamesAnInputOrIsNoRegularFile) {
  fs::create_directories(Path("dir"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_symlink("files/manifest.txt", Path("manifest-link"));
  const std::string manifest = Read("files/manifest.txt"), stub = Read("stub.exe");
  struct TCase {
    std::string out, message;
  } cases[] = {
      {"files/manifest.txt", "vestrelpack: Cannot write files/manifest.txt: it is the input files/manifest.txt"},
      {"./files/../files/data.bin",
       "vestrelpack: Cannot write ./files/../files/data.bin: it is the input files/data.bin"},
      {"manifest-link", "vestrelpack: Cannot write manifest-link: it is the input files/manifest.txt"},
      {"stub.exe", "vestrelpack: Cannot write stub.exe: it is the input stub.exe"},
      {"dir", "vestrelpack: Cannot write dir: it is a directory"},
      {"fifo", "vestrelpack: Cannot write fifo: not a regular file (a device or a FIFO)"},
      {"/dev/null", "vestrelpack: Cannot write /dev/null: not a regular file (a device or a FIFO)"},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(Pack(build_ + "-o " + c.out), 1) << c.out;
    EXPECT_EQ(Err(), c.message + "\n") << c.out;
  }
  EXPECT_EQ(Read("files/manifest.txt"), manifest);
  EXPECT_EQ(Read("stub.exe"), stub);
  EXPECT_TRUE(Leftovers().empty());

  // An output that is a link to a file of its own is written through, as cp does.
  scratch_.Write("real.exe", "old");
  fs::create_symlink("real.exe", Path("link.exe"));
  ASSERT_EQ(Pack(build_ + "-o link.exe"), 0) << Err();
  EXPECT_TRUE(fs::is_symlink(Path("link.exe")));
  EXPECT_EQ(Read("real.exe").compare(0, 2, "MZ"), 0);
}

// -o through a link follows it where the kernel would (fs.protected_symlinks): never
// another user's link in a sticky folder that all may write to, as /tmp, unless the
// folder's owner owns the link. Needs root, to own links as other users.
TEST_F(Hardening, OutputLinksInASharedFolderAreFollowedOnlyWhereTheSystemWould) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
  const uid_t other = 65534;  // nobody
  struct TCase {
    const char *what;
    fs::perms folderMode;
    uid_t folderOwner, linkOwner;
    bool followed;
  } cases[] = {
      {"another user's link in a sticky shared folder", fs::perms::all | fs::perms::sticky_bit, 0, other, false},
      {"the same, the folder not sticky", fs::perms::all, 0, other, true},
      {"the same, the folder writable by its owner only", fs::perms::owner_all | fs::perms::sticky_bit, 0, other, true},
      {"my own link in a sticky shared folder", fs::perms::all | fs::perms::sticky_bit, 0, 0, true},
      {"the folder owner's link", fs::perms::all | fs::perms::sticky_bit, other, other, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("shared"));
    fs::create_directory(Path("shared"));
    scratch_.Write("victim.txt", "precious");
    fs::create_symlink("../victim.txt", Path("shared/out.exe"));
    ASSERT_EQ(lchown(Path("shared/out.exe").c_str(), c.linkOwner, c.linkOwner), 0);
    ASSERT_EQ(chown(Path("shared").c_str(), c.folderOwner, c.folderOwner), 0);
    fs::permissions(Path("shared"), c.folderMode);
    if (c.followed) {
      EXPECT_EQ(Pack(build_ + "-o shared/out.exe"), 0) << Err();
      EXPECT_EQ(Read("victim.txt").compare(0, 2, "MZ"), 0);
    } else {
      EXPECT_EQ(Pack(build_ + "-o shared/out.exe"), 1);
      EXPECT_EQ(Err(),
                "vestrelpack: Cannot write shared/out.exe: shared/out.exe is a symbolic link of another user in the "
                "shared folder shared (sticky, writable by all), which the system does not follow; name the file "
                "itself\n");
      EXPECT_EQ(Read("victim.txt"), "precious");
      EXPECT_EQ(Pack("check --stub stub.exe --manifest files/manifest.txt"), 0) << "check writes nothing";
    }
    EXPECT_TRUE(fs::is_symlink(Path("shared/out.exe")));
  }
  fs::permissions(Path("shared"), fs::perms::owner_all);
}

// A product folder's symbolic links are packed while they stay in the folder; links out
// of it (to /etc/shadow, say) are refused and named, unless --follow-links asks for them.
TEST_F(Hardening, LinksOutOfTheProductFolderAreRefusedUnlessAskedFor) {
  scratch_.Write("secret.txt", "secret");
  fs::create_symlink("data.bin", Path("files/alias.bin"));      // inside
  fs::create_symlink("../secret.txt", Path("files/leak.txt"));  // outside
  fs::create_symlink("leak.txt", Path("files/via.txt"));        // inside, then outside
  const std::string secret = fs::canonical(Path("secret.txt")).string();
  scratch_.Write("files/inside.txt", "setup.exe\nSETUP=setup.exe\nAlias=alias.bin\n");
  scratch_.Write("files/leak.manifest", "setup.exe\nSETUP=setup.exe\nLeak=leak.txt\n");
  scratch_.Write("files/via.manifest", "setup.exe\nSETUP=setup.exe\nVia=via.txt\n");
  const std::string stub = "--stub stub.exe ";
  const std::string refusedBoth = "vestrelpack: files/leak.txt -> " + secret + ", files/via.txt -> " + secret +
                                  ": symbolic links out of files; build packs what a link outside the folder names "
                                  "only with --follow-links\n";
  struct TCase {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"build " + stub + "--manifest files/inside.txt -o out.exe", 0, ""},
      {"build " + stub + "--manifest files/leak.manifest -o out.exe", 1,
       "vestrelpack: files/leak.txt -> " + secret +
           ": symbolic link out of files; build packs what a link outside the folder names only with "
           "--follow-links\n"},
      {"build " + stub + "--manifest files/via.manifest -o out.exe", 1,
       "vestrelpack: files/via.txt -> " + secret +
           ": symbolic link out of files; build packs what a link outside the folder names only with "
           "--follow-links\n"},
      {"build " + stub + "--dir files --command setup.exe -o out.exe", 1, refusedBoth},
      {"check " + stub + "--dir files --command setup.exe", 1, refusedBoth},
      // Two links name files packed already: stored once.
      {"build " + stub + "--dir files --command setup.exe --follow-links -o out.exe", 0,
       "vestrelpack: note: 2 file(s) hold the same bytes as another, stored once (list shows which)\n"},
      {"build " + stub +
           "--header files/inside.txt --payload SETUP=files/setup.exe --payload "
           "ALIAS=files/alias.bin --follow-links -o out.exe",
       2, "vestrelpack: --follow-links goes with --manifest or --dir\n"},
  };
  for (const TCase &c : cases) {
    fs::remove(Path("out.exe"));
    EXPECT_EQ(Pack(c.args), c.status) << c.args;
    if (c.status == 2)
      EXPECT_EQ(Err().substr(0, c.message.size()), c.message) << c.args;
    else
      EXPECT_EQ(Err(), c.message) << c.args;
    EXPECT_EQ(fs::exists(Path("out.exe")), c.status == 0 && c.args.rfind("build", 0) == 0) << c.args;
  }
  // What --follow-links packed is the file the link names.
  ASSERT_EQ(Pack("build " + stub + "--dir files --command setup.exe --follow-links -o out.exe"), 0) << Err();
  ASSERT_EQ(Pack("verify out.exe"), 0);
  const std::string out = Read("out.txt");
  const size_t leak = out.find("\nLEAK.TXT ");
  ASSERT_NE(leak, std::string::npos) << out;
  EXPECT_NE(out.substr(leak, out.find('\n', leak + 1) - leak).find(" 6 bytes from "), std::string::npos) << out;
}

TEST_F(Hardening, InputsThatAreNoRegularFileAreRefusedWithTheirName) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directories(Path("dir"));
  struct TCase {
    std::string args, message;
  } cases[] = {
      {"build --stub dir --manifest files/manifest.txt -o out.exe",
       "vestrelpack: Cannot read file dir: it is a directory"},
      {"build --stub stub.exe --manifest fifo -o out.exe", "vestrelpack: Cannot read file fifo: not a regular file"},
      {"build --stub stub.exe --header /dev/zero -o out.exe",
       "vestrelpack: Cannot read file /dev/zero: not a regular file"},
      {"expand dir out.bin", "vestrelpack: Cannot read file dir: it is a directory"},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(Pack(c.args), 1) << c.args;
    EXPECT_EQ(Err(), c.message + "\n") << c.args;
  }
}

TEST_F(Hardening, VerifyAppliesTheManifestChecksAndTheChecksum) {
  ASSERT_EQ(Pack(build_ + "-o good.exe"), 0) << Err();
  ASSERT_EQ(Pack("verify good.exe"), 0) << Read("out.txt");
  const std::string good = Read("good.exe");
  auto withHeader = [&](const std::string &name, const std::string &header) {
    TPEImage image(std::vector<uint8_t>(good.begin(), good.end()));
    image.SetResource(TResourceKey::FromId(RT_RCDATA_ID), TResourceKey::FromName("HEADER"),
                      std::vector<uint8_t>(header.begin(), header.end()));
    const std::vector<uint8_t> bytes = image.Save();
    scratch_.Write(name, std::string(bytes.begin(), bytes.end()));
  };
  withHeader("blank.exe", "");
  withHeader("outside.exe", "setup.exe\r\nSETUP=setup.exe\r\nData=..\\..\\outside.txt\r\n");
  withHeader("escape.exe", "setup.exe \x1b[2J\r\nSETUP=setup.exe\r\n");
  std::string patched = good;
  patched[patched.size() - 1] ^= 0x20;  // a byte changed after the build: the checksum tells
  scratch_.Write("patched.exe", patched);
  struct TCase {
    const char *launcher, *line;
  } cases[] = {
      {"blank.exe", "HEADER FAILED: line 1: the manifest is empty\n"},
      {"outside.exe", "HEADER FAILED: line 3: file name \"..\\..\\outside.txt\" would leave the temporary directory\n"},
      {"escape.exe", "HEADER FAILED: line 1: control character in the command line\n"},
      {"patched.exe", "PE checksum FAILED: "},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(Pack(std::string("verify ") + c.launcher), 1) << c.launcher;
    EXPECT_NE(Read("out.txt").find(c.line), std::string::npos) << Read("out.txt");
  }
  // list shows a hostile HEADER's escape sequence instead of sending it to the terminal.
  ASSERT_EQ(Pack("list escape.exe"), 0);
  EXPECT_NE(Read("out.txt").find("  setup.exe \\x1B[2J\n"), std::string::npos) << Read("out.txt");
}

// verify keeps a window of each payload's output, not the whole of it: a payload of
// 160 MiB checks in an address space of 64 MiB. The sanitizer's shadow memory needs far
// more address space than that, so under it the peak resident set is bounded instead.
TEST_F(Hardening, VerifyChecksAPayloadLargerThanItsMemory) {
#if defined(__SANITIZE_ADDRESS__)
  // Measured, and asserted below: the peak as python3 sees its child (a child of this
  // process would count the 160 MiB it shares with it until exec).
  const char *bound = "python3 -c 'import resource, subprocess, sys; status = subprocess.call(sys.argv[1:]); "
                      "open(\"peak.txt\", \"w\").write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)); "
                      "sys.exit(status)' ";
#else
  const char *bound = "ulimit -v 65536 && ";
#endif
  std::vector<uint8_t> data(160u << 20, 0);
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<uint8_t>('a' + i / 4096 % 26);
  TPEImage image(pe_test::MakeImage(false, pe_test::TLayout::ResourcesThenReloc).Bytes);
  const TResourceKey rcdata = TResourceKey::FromId(RT_RCDATA_ID);
  image.SetResource(rcdata, TResourceKey::FromName("BIG"), LZHCompress(data.data(), data.size(), 1));
  const std::string header = "big.bin\r\nBIG=big.bin\r\n";
  image.SetResource(rcdata, TResourceKey::FromName("HEADER"), std::vector<uint8_t>(header.begin(), header.end()));
  const std::vector<uint8_t> launcher = image.Save();
  scratch_.Write("big.exe", std::string(launcher.begin(), launcher.end()));
  const std::string command =
      "cd '" + scratch_.Dir.string() + "' && " + bound + "'" VESTRELPACK "' verify big.exe >out.txt 2>err.txt";
  EXPECT_EQ(std::system(command.c_str()), 0) << Read("out.txt") << Err();
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(std::stol(Read("peak.txt")), 64 << 10) << "KiB at the peak";
#endif
  char expected[80];
  std::snprintf(expected, sizeof expected, "%-24s OK  check %08X  %zu bytes", "BIG",
                CrcUpdateFast(data.data(), data.size(), 0xFFFFFFFFu), data.size());
  // Made here without a check value, as launchers were built before they had one.
  EXPECT_EQ(Read("out.txt").rfind("check value: none (built before launchers checked themselves)\n" +
                                  std::string(expected), 0), 0u)
      << Read("out.txt");
}

// A stub whose section table runs into its resources (SizeOfHeaders ends at the table)
// is refused before anything is compressed; the old writer made a launcher of it that
// could not be read, and build said nothing.
TEST_F(Hardening, BuildRefusesAStubItCannotRebuild) {
  const pe_test::TTestImage t = pe_test::MakeImage(false, pe_test::TLayout::ResourcesLast);
  std::vector<uint8_t> f(t.Bytes.begin(), t.Bytes.begin() + t.Sections + 2 * 40);
  pe_test::Put32(f, t.Opt + 60, uint32_t(t.Sections));
  pe_test::Put32(f, t.Sections + 16, 0), pe_test::Put32(f, t.Sections + 20, 0);
  pe_test::Put32(f, t.Sections + 40 + 20, 0x140);
  f.resize(0x340, 0);
  scratch_.Write("tight.exe", std::string(f.begin(), f.end()));
  EXPECT_EQ(Pack("build --stub tight.exe --manifest files/manifest.txt -o out.exe"), 1);
  EXPECT_EQ(Err(),
            "vestrelpack: tight.exe: section .rsrc: its data begin inside the section table, which a rebuild "
            "rewrites\n");
  EXPECT_FALSE(fs::exists(Path("out.exe")));
  EXPECT_TRUE(Leftovers().empty());
}

// What build wrote is read back before it replaces OUT: a check that fails leaves OUT as
// it was and no temporary file.
TEST_F(Hardening, AWrittenFileThatFailsItsCheckReplacesNothing) {
  scratch_.Write("out.exe", "old");
  std::string checked;
  try {
    WriteFileReplacing(
        Path("out.exe"), [](const TFilePut &put) { put("new", 3); },
        [&](const std::string &written) {
          checked = scratch_.Read(fs::path(written).filename().string());
          throw Exception("does not read back");
        });
    ADD_FAILURE() << "replaced";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "does not read back");
  }
  EXPECT_EQ(checked, "new") << "the check sees the complete file";
  EXPECT_EQ(Read("out.exe"), "old");
  for (const auto &e : fs::directory_iterator(scratch_.Dir))
    EXPECT_EQ(e.path().filename().string().find(".partial"), std::string::npos) << e.path();
}

TEST_F(Hardening, ALauncherAsTheStubLeavesItsOldPayloadsOut) {
  ASSERT_EQ(Pack(build_ + "-o first.exe"), 0) << Err();
  scratch_.Write("files/other.txt", "other");
  scratch_.Write("files/second.txt", "setup.exe other.txt\nSETUP=setup.exe\nOther=other.txt\n");
  ASSERT_EQ(Pack("build --stub first.exe --manifest files/second.txt -o second.exe"), 0) << Err();
  EXPECT_EQ(Err(), "vestrelpack: first.exe is a built launcher: its HEADER and 2 payload(s) are left out\n");
  const std::string bytes = Read("second.exe");
  const TPEImage second(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const TResourceKey rcdata = TResourceKey::FromId(RT_RCDATA_ID);
  EXPECT_EQ(second.FindResource(rcdata, "Data"), nullptr);
  EXPECT_NE(second.FindResource(rcdata, "Other"), nullptr);
  EXPECT_NE(second.FindResource(rcdata, "SETUP"), nullptr);
  EXPECT_NE(second.FindResource(rcdata, "OLD"), nullptr) << "the stub's own resources stay";
}

TEST_F(Hardening, HeaderModeRefusesWhatCannotWork) {
  scratch_.Write("header.txt", "setup.exe\r\nSETUP=setup.exe\r\nMissing=m.bin\r\n");
  struct TCase {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"build --stub stub.exe --header header.txt --payload SETUP=files/setup.exe -o out.exe", 1,
       "vestrelpack: header.txt line 3: names resource \"Missing\", which is not packed (--payload or --raw)\n"},
      {"build --stub stub.exe --header header.txt --payload header=files/setup.exe -o out.exe", 2,
       "vestrelpack: --payload HEADER=...: HEADER is the manifest itself\n"},
      {"verify --help", 0, ""},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(Pack(c.args), c.status) << c.args;
    EXPECT_EQ(Err().substr(0, c.message.size()), c.message) << c.args;
    EXPECT_FALSE(fs::exists(Path("out.exe")));
  }
  EXPECT_EQ(Read("out.txt").rfind("usage: vestrelpack verify LAUNCHER.exe", 0), 0u) << Read("out.txt");
}

}  // namespace
