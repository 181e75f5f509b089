// Links of the system's own planted where the launcher writes: symbolic links and
// junctions below the /X folder (at a file's name or a folder's, at each depth of a tree
// package) and at the /L log's name, each naming someone else's file or folder, or
// nothing. A run that followed one wrote into that file or folder, or deleted the file
// it names. Each must fail, naming the link, and leave what lies outside as it was, the
// link included. Wine 10 makes neither kind (its CreateSymbolicLinkW makes nothing, its
// FSCTL_SET_REPARSE_POINT is not supported), so there the cases skip; Unix links, which
// Wine shows as plain files and folders, are planted by planted_links_wine_test.sh.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/support/E2E.h"

using namespace e2e;

namespace {

constexpr DWORD kLaunchFailed = 1603;

enum class TLinkTo { File, Folder, Nothing };
enum class TLinkKind { Symbolic, Junction };

class PlantedLinks : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = ScratchDir(name);
    outside_ = ScratchDir(name + "_outside");
    // The tree: a file at the root, one a folder down, one two folders down.
    launcher_ = BuildLauncher(dir_, "top.txt\r\nTOP=top.txt\r\nF=sub\\f.txt\r\nG=sub\\deeper\\g.txt\r\n",
                              {{"TOP", "top"}, {"F", "f"}, {"G", "g"}});
  }

  // Someone else's: a file, and a folder holding one.
  void ResetOutside() {
    RemoveTree(outside_);
    CreateDirectoryA(outside_.c_str(), nullptr);
    CreateDirectoryA((outside_ + "\\folder").c_str(), nullptr);
    WriteFileBytes(outside_ + "\\victim.txt", "not yours");
    WriteFileBytes(outside_ + "\\folder\\kept.txt", "kept");
  }
  void ExpectOutsideUntouched() {
    EXPECT_EQ(ListDir(outside_), (std::vector<std::string>{"folder", "victim.txt"})) << "nothing made or removed";
    EXPECT_EQ(ReadFileBytes(outside_ + "\\victim.txt"), "not yours");
    EXPECT_EQ(ListDir(outside_ + "\\folder"), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(ReadFileBytes(outside_ + "\\folder\\kept.txt"), "kept");
  }
  std::string Target(TLinkTo to) const {
    return outside_ + (to == TLinkTo::File ? "\\victim.txt" : to == TLinkTo::Folder ? "\\folder" : "\\nothing");
  }

  // A link at path to what to names; false when this system makes none of the kind.
  bool Plant(TLinkKind kind, const std::string &path, TLinkTo to) {
    const std::string target = Target(to);
    switch (kind) {
      case TLinkKind::Symbolic:
        CreateSymbolicLinkA(path.c_str(), target.c_str(), to == TLinkTo::Folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
        break;
      case TLinkKind::Junction:
        if (to != TLinkTo::Folder || !MakeJunction(path, target)) return false;
        break;
    }
    // Listed under its name whether it names something or not.
    const size_t cut = path.rfind('\\');
    const std::vector<std::string> names = ListDir(path.substr(0, cut));
    const bool listed = std::find(names.begin(), names.end(), path.substr(cut + 1)) != names.end();
    if (!listed) return false;
    // Wine's CreateSymbolicLinkW succeeds without making anything; a link of the system's
    // shows as a reparse point.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }

  // A junction (a mount-point reparse point) at path, a new folder, to target.
  static bool MakeJunction(const std::string &path, const std::string &target) {
    if (!CreateDirectoryA(path.c_str(), nullptr)) return false;
    HANDLE folder = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    std::vector<wchar_t> substitute(target.size() + 5), print(target.size() + 1);
    MultiByteToWideChar(CP_ACP, 0, ("\\??\\" + target).c_str(), -1, substitute.data(),
                        static_cast<int>(substitute.size()));
    MultiByteToWideChar(CP_ACP, 0, target.c_str(), -1, print.data(), static_cast<int>(print.size()));
    const size_t substituteBytes = (target.size() + 4) * 2, printBytes = target.size() * 2;
    // Tag, data length, reserved; then the mount point's offsets and lengths, and both
    // names with their NULs.
    std::vector<uint8_t> buffer(16 + substituteBytes + 2 + printBytes + 2, 0);
    const auto put16 = [&](size_t at, size_t value) {
      buffer[at] = static_cast<uint8_t>(value);
      buffer[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(buffer.data(), &tag, 4);
    put16(4, buffer.size() - 8);
    put16(8, 0);
    put16(10, substituteBytes);
    put16(12, substituteBytes + 2);
    put16(14, printBytes);
    memcpy(buffer.data() + 16, substitute.data(), substituteBytes);
    memcpy(buffer.data() + 16 + substituteBytes + 2, print.data(), printBytes);
    DWORD returned = 0;
    const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr) != FALSE;
    CloseHandle(folder);
    if (!made) RemoveDirectoryA(path.c_str());
    return made;
  }

  struct TResult {
    DWORD exitCode;
    std::string err;
  };
  TResult Run(const std::string &args) {
    const TStdFiles files = {dir_ + "\\stdout.txt", dir_ + "\\stderr.txt"};
    const TProcessResult result = RunProcess("\"" + launcher_ + "\" " + args, {}, 60000, {}, &files);
    return {result.timedOut ? WAIT_TIMEOUT : result.exitCode, ReadFileBytes(files.err)};
  }

  // Plants a link of kind at at (below a fresh /X folder, or the log's name beside it)
  // and runs /S /X, with /L at the link when log; false when no such link can be made here.
  bool RunWithLink(TLinkKind kind, const std::string &at, TLinkTo to, bool log) {
    ResetOutside();
    const std::string extract = dir_ + "\\x" + std::to_string(++runs_);
    CreateDirectoryA(extract.c_str(), nullptr);
    const std::string link = log ? extract + "-" + at : extract + "\\" + at;
    // The folders above a deeper link are plain ones, as an earlier extraction left them.
    for (size_t cut = at.find('\\'); cut != std::string::npos; cut = at.find('\\', cut + 1))
      CreateDirectoryA((extract + "\\" + at.substr(0, cut)).c_str(), nullptr);
    if (!Plant(kind, link, to)) return false;
    const TResult run = Run("/S \"/X:" + extract + "\"" + (log ? " \"/L:" + link + "\"" : ""));
    EXPECT_EQ(run.exitCode, kLaunchFailed) << run.err;
    EXPECT_EQ(run.err, log ? "Cannot create log file " + link + ": it is a link\r\n"
                           : link + " is a link: nothing is written through it\r\n");
    ExpectOutsideUntouched();
    const size_t cut = link.rfind('\\');
    const std::vector<std::string> names = ListDir(link.substr(0, cut));
    EXPECT_NE(std::find(names.begin(), names.end(), link.substr(cut + 1)), names.end()) << "the link stays";
    return true;
  }

  std::string dir_, outside_, launcher_;
  int runs_ = 0;
};

struct TPlanted {
  const char *at;  // below the /X folder, or the log's name with log
  TLinkTo to;
  bool log;
};
constexpr TPlanted kPlanted[] = {
    {"top.txt", TLinkTo::File, false},         {"top.txt", TLinkTo::Nothing, false},
    {"top.txt", TLinkTo::Folder, false},       {"sub", TLinkTo::Folder, false},
    {"sub", TLinkTo::Nothing, false},          {"sub", TLinkTo::File, false},
    {"sub\\f.txt", TLinkTo::File, false},      {"sub\\f.txt", TLinkTo::Nothing, false},
    {"sub\\deeper", TLinkTo::Folder, false},   {"sub\\deeper", TLinkTo::Nothing, false},
    {"sub\\deeper\\g.txt", TLinkTo::File, false}, {"sub\\deeper\\g.txt", TLinkTo::Nothing, false},
    {"run.log", TLinkTo::File, true},          {"run.log", TLinkTo::Nothing, true},
    {"run.log", TLinkTo::Folder, true},
};

const char *Named(TLinkTo to) { return to == TLinkTo::File ? "file" : to == TLinkTo::Folder ? "folder" : "nothing"; }

TEST_F(PlantedLinks, SymbolicLinksAndJunctionsAreNeitherFollowedNorRemoved) {
  int made = 0;
  for (TLinkKind kind : {TLinkKind::Symbolic, TLinkKind::Junction})
    for (const TPlanted &planted : kPlanted) {
      SCOPED_TRACE(std::string(kind == TLinkKind::Symbolic ? "symbolic link " : "junction ") + planted.at + " -> " +
                   Named(planted.to));
      made += RunWithLink(kind, planted.at, planted.to, planted.log) ? 1 : 0;
    }
  if (made == 0) GTEST_SKIP() << "this system makes neither symbolic links nor junctions here (Wine 10 makes none)";
}

TEST_F(PlantedLinks, APlainFileAtAPayloadsNameIsReplaced) {
  // An earlier extraction's copies: replaced by the new run's.
  const std::string extract = dir_ + "\\x";
  CreateDirectoryA(extract.c_str(), nullptr);
  CreateDirectoryA((extract + "\\sub").c_str(), nullptr);
  WriteFileBytes(extract + "\\top.txt", "an older top, longer than the new one");
  WriteFileBytes(extract + "\\sub\\f.txt", "older f");
  const TResult run = Run("/S \"/X:" + extract + "\"");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(ReadFileBytes(extract + "\\top.txt"), "top");
  EXPECT_EQ(ReadFileBytes(extract + "\\sub\\f.txt"), "f");
  EXPECT_EQ(ReadFileBytes(extract + "\\sub\\deeper\\g.txt"), "g");
}

}  // namespace
