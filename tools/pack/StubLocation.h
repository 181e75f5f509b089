// Where vestrelpack build and check find the launcher stub when --stub is not given.
//
// An installed vestrelpack carries both stubs at a fixed place relative to its own
// executable: STUBDIR/i686/SetVestrel.exe and STUBDIR/x86_64/SetVestrel.exe, STUBDIR
// being "../lib/vestrelpack/stubs" from the tool's folder on Linux and "stubs" beside
// vestrelpack.exe on Windows (the build's install layout fixes it). A vestrelpack run
// from its build tree finds none there and takes the stub of the build tree it was
// configured with. The order is: --stub, the installed stub for --arch, the build tree's.
// i686 is the default everywhere: it is the launcher that ships.
//
// Not for: reading or checking a stub (the build opens it and says what is wrong), or
// --stub's own file, which is taken as given.
#pragma once

#include <functional>
#include <string>

enum class TStubArch { I686, X86_64 };

// "i686" or "x86_64"; raises EUsageError for anything else.
TStubArch ParseStubArch(const std::string &Value);
const char *StubArchName(TStubArch Arch);

// What the search knows: the tool's own path (empty when the system would not say),
// the stub folder relative to the tool's folder, and the build tree's stub for the
// architecture (empty when the build had none).
struct TStubSearch {
  std::string ToolPath;
  std::string StubDirFromTool;
  std::string BuildTreeStub;
};

// The installed stub for Arch that Search.ToolPath implies ("" without a tool path).
std::string InstalledStubPath(const TStubSearch &Search, TStubArch Arch);

// The first of the installed stub and the build tree's stub that Exists; raises
// EUsageError naming every path looked for, and how to go on, when there is none.
std::string LocateStub(const TStubSearch &Search, TStubArch Arch,
                       const std::function<bool(const std::string &)> &Exists);

// LocateStub for this program: its own path, the install layout and the build tree's
// stubs it was built with, files that exist on disk.
std::string DefaultStub(TStubArch Arch);
