// Where build finds its stub without --stub: the installed one relative to the tool
// first, then the build tree's, and a message naming every place looked at. The files
// that exist are given per case; the real program's lookup runs in install_test.sh.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tools/pack/StubLocation.h"
#include "tools/cli/UsageError.h"

namespace {

// The stub folder is taken relative to the folder holding the tool: /opt/v/bin with
// ../lib/vestrelpack/stubs gives /opt/v/lib/vestrelpack/stubs, to which the architecture's name
// and SetVestrel.exe are added. The expected paths below are written out in full, so the joining
// is tested too.
const TStubSearch LinuxInstall{"/opt/v/bin/vestrelpack", "../lib/vestrelpack/stubs", "/b/win32/shell/SetVestrel.exe"};
const char InstalledI686[] = "/opt/v/lib/vestrelpack/stubs/i686/SetVestrel.exe";
const char InstalledX86_64[] = "/opt/v/lib/vestrelpack/stubs/x86_64/SetVestrel.exe";
const char BuildTree[] = "/b/win32/shell/SetVestrel.exe";

TEST(StubLocation, InstalledFirstThenBuildTreeElseAMessage) {
  struct TCase {
    const char *name;
    TStubSearch search;
    TStubArch arch;
    // Holds exact spellings, since the lookup's paths are compared as strings and no disk is
    // touched.
    std::set<std::string> existing;
    const char *stub;     // "" when none is found
    const char *message;  // then the usage error's text
  } cases[] = {
      {"installed beats the build tree", LinuxInstall, TStubArch::I686, {InstalledI686, BuildTree}, InstalledI686, ""},
      {"x86_64 beside i686", LinuxInstall, TStubArch::X86_64, {InstalledI686, InstalledX86_64}, InstalledX86_64, ""},
      {"build tree when not installed", LinuxInstall, TStubArch::I686, {BuildTree}, BuildTree, ""},
      {"an installed i686 is no x86_64",
       {LinuxInstall.ToolPath, LinuxInstall.StubDirFromTool, ""},
       TStubArch::X86_64,
       {InstalledI686},
       "",
       "no x86_64 launcher stub at /opt/v/lib/vestrelpack/stubs/x86_64/SetVestrel.exe: pass --stub FILE, or install "
       "vestrelpack with its stubs"},
      {"neither",
       LinuxInstall,
       TStubArch::I686,
       {},
       "",
       "no i686 launcher stub at /opt/v/lib/vestrelpack/stubs/i686/SetVestrel.exe or /b/win32/shell/SetVestrel.exe: "
       "pass --stub FILE, or install vestrelpack with its stubs"},
      {"no own path, no build tree",
       {"", "../lib/vestrelpack/stubs", ""},
       TStubArch::I686,
       {InstalledI686},
       "",
       "no i686 launcher stub comes with this vestrelpack: pass --stub FILE"},
      {"the tool's own folder",
       {"/opt/v/vestrelpack", "stubs", ""},
       TStubArch::I686,
       {"/opt/v/stubs/i686/SetVestrel.exe"},
       "/opt/v/stubs/i686/SetVestrel.exe",
       ""},
  };
  for (const TCase &c : cases) {
    // All cases share the same assertions, so a failure needs the case's name to be traced.
    SCOPED_TRACE(c.name);
    // A path still spelled /opt/v/bin/../lib/... would count as absent here, so the lookup has to
    // fold the ".." before asking.
    const auto exists = [&](const std::string &path) { return c.existing.count(path) != 0; };
    if (c.stub[0] != '\0') {
      EXPECT_EQ(LocateStub(c.search, c.arch, exists), c.stub);
      continue;
    }
    try {
      LocateStub(c.search, c.arch, exists);
      // Reached only when LocateStub returns; without it a missing error would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EUsageError &e) {
      // The whole text is compared, which also pins the order of the places: installed path first,
      // then build tree.
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(StubLocation, ArchNames) {
  EXPECT_EQ(ParseStubArch("i686"), TStubArch::I686);
  EXPECT_EQ(ParseStubArch("x86_64"), TStubArch::X86_64);
  // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
  EXPECT_STREQ(StubArchName(TStubArch::I686), "i686");
  EXPECT_STREQ(StubArchName(TStubArch::X86_64), "x86_64");
  // Names must match exactly: other case, common aliases and a trailing blank are all refused.
  for (const char *wrong : {"", "I686", "x64", "amd64", "i386", "x86_64 "})
    EXPECT_THROW(ParseStubArch(wrong), EUsageError) << wrong;
}

}  // namespace
