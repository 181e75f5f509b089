// See StubLocation.h.
#include "tools/pack/StubLocation.h"

#include <filesystem>
#include <system_error>

#include "tools/cli/UsageError.h"
#include "tools/pack/OwnExecutable.h"

namespace fs = std::filesystem;

namespace {

// The build defines these; a build without them (a plain compile of the sources) has no
// install layout to look at and no build tree to fall back on.
#if defined(VESTREL_STUB_DIR_FROM_TOOL)
const char StubDirFromTool[] = VESTREL_STUB_DIR_FROM_TOOL;
#else
const char StubDirFromTool[] = "";
#endif
#if defined(VESTREL_BUILD_STUB_I686)
const char BuildStubI686[] = VESTREL_BUILD_STUB_I686;
#else
const char BuildStubI686[] = "";
#endif
#if defined(VESTREL_BUILD_STUB_X86_64)
const char BuildStubX86_64[] = VESTREL_BUILD_STUB_X86_64;
#else
const char BuildStubX86_64[] = "";
#endif

}  // namespace

TStubArch ParseStubArch(const std::string &Value) {
  if (Value == "i686") return TStubArch::I686;
  if (Value == "x86_64") return TStubArch::X86_64;
  throw EUsageError("--arch takes i686 or x86_64, not \"" + Value + "\"");
}

const char *StubArchName(TStubArch Arch) { return Arch == TStubArch::I686 ? "i686" : "x86_64"; }

std::string InstalledStubPath(const TStubSearch &Search, TStubArch Arch) {
  if (Search.ToolPath.empty() || Search.StubDirFromTool.empty()) return std::string();
  const fs::path stub =
      fs::path(Search.ToolPath).parent_path() / Search.StubDirFromTool / StubArchName(Arch) / "SetVestrel.exe";
  return stub.lexically_normal().string();
}

std::string LocateStub(const TStubSearch &Search, TStubArch Arch,
                       const std::function<bool(const std::string &)> &Exists) {
  std::string lookedFor;
  for (const std::string &candidate : {InstalledStubPath(Search, Arch), Search.BuildTreeStub}) {
    if (candidate.empty()) continue;
    if (Exists(candidate)) return candidate;
    lookedFor += (lookedFor.empty() ? " at " : " or ") + candidate;
  }
  const std::string what = std::string("no ") + StubArchName(Arch) + " launcher stub";
  if (lookedFor.empty()) throw EUsageError(what + " comes with this vestrelpack: pass --stub FILE");
  throw EUsageError(what + lookedFor + ": pass --stub FILE, or install vestrelpack with its stubs");
}

std::string DefaultStub(TStubArch Arch) {
  const TStubSearch search{OwnExecutablePath(), StubDirFromTool,
                           Arch == TStubArch::I686 ? BuildStubI686 : BuildStubX86_64};
  return LocateStub(search, Arch, [](const std::string &path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
  });
}
