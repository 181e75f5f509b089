// The run's temporary folder, made in this process: a fresh name from the system's
// generator in one create, names that others took left alone, the folder held so that
// it cannot be swapped for a link, and the DACL it is made with. (Wine keeps no DACL a
// program gives a new folder, so the DACL is checked as built, not read back.)
#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "runner/SetupProc.h"

namespace {

// TMP and TEMP pointed at folder for one scope.
class TTempFolder {
public:
  explicit TTempFolder(const std::string &folder) {
    GetEnvironmentVariableA("TMP", tmp_, sizeof tmp_);
    GetEnvironmentVariableA("TEMP", temp_, sizeof temp_);
    SetEnvironmentVariableA("TMP", folder.c_str());
    SetEnvironmentVariableA("TEMP", folder.c_str());
  }
  ~TTempFolder() {
    SetEnvironmentVariableA("TMP", tmp_);
    SetEnvironmentVariableA("TEMP", temp_);
  }

private:
  char tmp_[MAX_PATH] = {}, temp_[MAX_PATH] = {};
};

std::string FreshFolder(const std::string &name) {
  char cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  const std::string folder = std::string(cwd) + "\\" + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

TEST(TempDir, FreshNamesFromTheGeneratorAndNothingOfOthersTouched) {
  const std::string folder = FreshFolder("tempdir-fresh");
  TTempFolder scope(folder);
  // The names the old scheme handed out, and one of the new pattern: a file, folders.
  const std::vector<std::string> planted = {"QX_0000.tmp", "QX_FFFF.tmp", "QX_00000000.tmp"};
  CloseHandle(CreateFileA((folder + "\\" + planted[0]).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  CreateDirectoryA((folder + "\\" + planted[1]).c_str(), nullptr);
  CreateDirectoryA((folder + "\\" + planted[2]).c_str(), nullptr);

  std::set<std::string> made;
  for (int i = 0; i < 20; ++i) {
    const std::string dir = CreateTempDir();
    ASSERT_EQ(dir.rfind(folder + "\\QX_", 0), 0u) << dir;
    const std::string name = dir.substr(folder.size() + 1);
    EXPECT_EQ(name.size(), 15u) << name;  // QX_, eight hexadecimal digits, .tmp
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 3), 11u) << name;
    EXPECT_EQ(name.substr(11), ".tmp");
    EXPECT_NE(GetFileAttributesA(dir.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_TRUE(made.insert(name).second) << "drawn twice: " << name;
  }
  for (const std::string &name : planted)
    EXPECT_NE(GetFileAttributesA((folder + "\\" + name).c_str()), INVALID_FILE_ATTRIBUTES) << name;
  EXPECT_EQ(made.count(planted[2]), 0u);
  for (const std::string &name : made) RemoveDirectoryA((folder + "\\" + name).c_str());
}

TEST(TempDir, HeldWhileTheRunLastsAndNoPathWhereNoneCanBeMade) {
  const std::string folder = FreshFolder("tempdir-held");
  {
    TTempFolder scope(folder);
    HANDLE held = INVALID_HANDLE_VALUE;
    const std::string dir = CreateTempDir(&held);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Neither removed nor renamed (to put a link in its place) while held.
    EXPECT_FALSE(RemoveDirectoryA(dir.c_str()));
    EXPECT_FALSE(MoveFileA(dir.c_str(), (dir + ".moved").c_str()));
    CloseHandle(held);
    EXPECT_TRUE(RemoveDirectoryA(dir.c_str()));
  }
  // A temporary folder that does not exist: a path below which nothing can be made.
  TTempFolder missing(folder + "\\missing");
  HANDLE held = INVALID_HANDLE_VALUE;
  const std::string dir = CreateTempDir(&held);
  EXPECT_EQ(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(dir.substr(dir.size() - 9), "QX_<none>");
  EXPECT_FALSE(CreateDirectoryA((dir + "\\x").c_str(), nullptr));
}

// The parent a run's folder is made in: %ProgramData%\NAME only for an elevated run of a
// launcher with a run folder, the user's temporary folder for every other; a run folder
// is made when missing and refused, with nothing made in it, when it is no plain folder.
TEST(TempDir, TheRunFolderOnlyForAnElevatedRunAndOnlyAsAPlainFolder) {
  const std::string folder = FreshFolder("tempdir-run-folder");
  TTempFolder scope(folder);
  const std::string temp = folder + "\\";
  wchar_t data[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, data)));
  const struct {
    const char *runFolder;
    bool elevated;
    std::string folder;
    bool isRunFolder;
  } cases[] = {
      {"", false, temp, false},
      {"", true, temp, false},
      {"Acme Setup", false, temp, false},
      {"Acme Setup", true, Utf8FromWide(data) + "\\Acme Setup\\", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.runFolder) + (c.elevated ? ", elevated" : ""));
    const TTempDirParent parent = TempDirParent(c.runFolder, c.elevated);
    EXPECT_EQ(parent.Folder, c.folder);
    EXPECT_EQ(parent.RunFolder, c.isRunFolder);
  }

  // Made when missing, then taken as it stands; the private folder in it each time.
  const TTempDirParent run = {folder + "\\run\\", true};
  for (int i = 0; i < 2; ++i) {
    HANDLE held = INVALID_HANDLE_VALUE;
    const std::string dir = CreateTempDir(&held, run);
    ASSERT_EQ(dir.rfind(run.Folder + "QX_", 0), 0u) << dir;
    EXPECT_NE(held, INVALID_HANDLE_VALUE);
    CloseHandle(held);
    EXPECT_TRUE(RemoveDirectoryA(dir.c_str()));
  }
  EXPECT_TRUE(RemoveDirectoryA((folder + "\\run").c_str())) << "nothing else was made in it";

  CloseHandle(CreateFileA((folder + "\\file").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  const struct {
    std::string parent, message;
  } refused[] = {
      {folder + "\\file\\", "The folder " + folder + "\\file is not a folder of its own"},
      {folder + "\\missing\\run\\", "Cannot create the folder " + folder + "\\missing\\run: "},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.parent);
    HANDLE held = INVALID_HANDLE_VALUE;
    try {
      CreateTempDir(&held, {r.parent, true});
      ADD_FAILURE() << "made below " << r.parent;
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message().rfind(r.message, 0), 0u) << e.Message();
    }
    EXPECT_EQ(held, INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(GetFileAttributesA((folder + "\\file").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(GetFileAttributesA((folder + "\\missing").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(TempDir, TheDaclIsTheUsersAndTheAdministrators) {
  const std::string sddl = PrivateFolderSddl();
  // Protected: nothing inherited from a temporary folder others can write to.
  EXPECT_EQ(sddl.rfind("D:P(", 0), 0u) << sddl;
  std::vector<std::string> entries;
  for (size_t at = sddl.find('('); at != std::string::npos; at = sddl.find('(', at + 1))
    entries.push_back(sddl.substr(at, sddl.find(')', at) - at + 1));
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size);
  CloseHandle(token);
  std::vector<std::string> expected = {"(A;OICI;FA;;;BA)", "(A;OICI;FA;;;SY)"};
  if (!elevation.TokenIsElevated) {
    ASSERT_EQ(entries.size(), 3u) << sddl;
    EXPECT_EQ(entries[2].rfind("(A;OICI;FA;;;S-1-5-", 0), 0u) << sddl;
    expected.push_back(entries[2]);
  }
  EXPECT_EQ(entries, expected) << sddl;
  PSECURITY_DESCRIPTOR security = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), 1, &security, nullptr)) << sddl;
  LocalFree(security);
}

// Paths past what the wide functions take without it get \\?\ (\\?\UNC\ for a share);
// shorter ones, and those that have it, stay as they are.
TEST(LongPath, PrefixOnlyWhereThePathNeedsIt) {
  const std::string deep = "C:\\Users\\x\\AppData\\Local\\Temp\\QX_1.tmp\\" + std::string(220, 'd') + "\\f.txt";
  const struct {
    std::string path, wide;
  } cases[] = {
      {"C:\\Temp\\QX_1.tmp\\a.txt", "C:\\Temp\\QX_1.tmp\\a.txt"},
      {std::string("C:\\") + std::string(244, 'n'), std::string("C:\\") + std::string(244, 'n')},  // 247
      {std::string("C:\\") + std::string(245, 'n'), std::string("\\\\?\\C:\\") + std::string(245, 'n')},
      {deep, "\\\\?\\" + deep},
      {"\\\\server\\share\\" + std::string(240, 's'), "\\\\?\\UNC\\server\\share\\" + std::string(240, 's')},
      {"\\\\?\\" + deep, "\\\\?\\" + deep},
  };
  for (const auto &c : cases) EXPECT_EQ(Utf8FromWide(LongPath(c.path).c_str()), c.wide) << c.path.size();
  // Counted in UTF-16 units, not bytes: 200 Japanese letters are 600 bytes.
  std::string japanese = "C:\\";
  for (int i = 0; i < 200; ++i) japanese += "\u65E5";
  EXPECT_EQ(Utf8FromWide(LongPath(japanese).c_str()), japanese);
}

}  // namespace
