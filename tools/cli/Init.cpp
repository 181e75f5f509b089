// vestrelpack init: a manifest made from a folder, or a project file of build's options,
// written for the vendor to edit.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "tools/manifest/ManifestCheck.h"
#include "tools/manifest/ManifestGenerate.h"
#include "tools/cli/Subcommands.h"
#include "tools/cli/Options.h"
#include "tools/cli/Output.h"
#include "tools/cli/ProjectFile.h"
#include "tools/files/ReplacingFile.h"

namespace fs = std::filesystem;

namespace {

// init --project [build's options] [-o PROJECT]: the options checked as build checks them,
// the launcher's -o left to the file's output key.
int InitProject(const TArgs &Args) {
  TArgs options;
  std::string out;
  for (size_t i = 0; i < Args.size(); ++i) {
    if (Args[i] == "--project") continue;
    if (Args[i] == "-o" || Args[i] == "--output") {
      if (i + 1 >= Args.size()) throw EUsageError(Args[i] + " needs a value");
      if (!out.empty()) throw EUsageError("-o given twice");
      out = Args[++i];
      continue;
    }
    options.push_back(Args[i]);
  }
  CheckBuildArgs(options);
  const bool toFile = !out.empty() && out != "-";
  const std::string text = MakeProject(options, out);
  if (!toFile) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(out, ec)))
    throw Exception(out + " exists; init writes new project files only (remove it first, or edit it)");
  WriteFileReplacing(out, text.data(), text.size());
  Note("wrote " + out + "; build with: vestrelpack build " + out);
  return 0;
}

}  // namespace

int CmdInit(const TArgs &Args) {
  for (const std::string &a : Args)
    if (a == "--project") return InitProject(Args);
  std::string dir, out;
  std::vector<std::string> commands;
  unsigned codePage = 0;
  bool utf8Names = false;
  std::set<std::string> given;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string &a = Args[i];
    if (i + 1 >= Args.size()) throw EUsageError(a + " needs a value");
    const std::string &v = Args[++i];
    if (a != "--command" && !given.insert(a == "--output" ? "-o" : a).second) throw EUsageError(a + " given twice");
    if (a == "--dir")
      dir = v;
    else if (a == "--command")
      commands.push_back(v);
    else if (a == "-o" || a == "--output")
      out = v;
    else if (a == "--codepage")
      codePage = ParseCodePage(v);
    else if (a == "--names")
      utf8Names = ParseNames(v);
    else
      throw EUsageError("unknown argument " + a);
  }
  if (dir.empty()) throw EUsageError("--dir DIR is required");
  if (commands.empty()) throw EUsageError("--command is required: the setup commands, one --command each");
  CheckCommandOptions(commands);
  CheckNamesOptions(utf8Names, codePage);
  const bool toFile = !out.empty() && out != "-";
  const TPackageFolder folder = ListPackageFolder(dir, toFile ? out : std::string());
  utf8Names = NeedsUtf8Names(folder, commands, codePage, utf8Names);
  const std::string text = MakeManifest(commands, folder, utf8Names, true);
  // What build would refuse is refused here too, before anything is written.
  try {
    CheckSourceManifest(
        text,
        [&](const std::string &fileName) {
          std::error_code ec;
          return fs::is_regular_file(SourcePath(dir, fileName), ec);
        },
        codePage, utf8Names);
  } catch (const Exception &e) {
    throw EManifestError("the manifest made from " + dir + ", " + e.Message());
  }
  if (!toFile) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::error_code ec;
  if (fs::exists(fs::symlink_status(out, ec)))
    throw Exception(out + " exists; init writes new manifests only (remove it first, or edit it)");
  WriteFileReplacing(out, text.data(), text.size());
  Note("wrote " + out + "; build with: vestrelpack build --manifest " + out + " --dir " + dir +
       (utf8Names ? " --names utf8" : "") + " -o Setup.exe");
  return 0;
}
