// ListPackageFolder, PayloadNameFor, MakeManifest: see ManifestGenerate.h.
#include "tools/ManifestGenerate.h"

#include <algorithm>
#include <filesystem>

#include "rtl/Exception.h"
#include "rtl/SysUtils.h"
#include "tools/ToolSupport.h"

namespace fs = std::filesystem;

std::vector<std::string> ListPackageFolder(const std::string &dir, const std::string &skip) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw Exception(dir + ": not a folder");
  std::vector<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!skip.empty() && fs::equivalent(entry.path(), skip, ec)) continue;
    if (entry.is_directory(ec))
      throw Exception(entry.path().string() +
                      ": a subfolder; the launcher unpacks into one flat folder, so --dir packs the files of one "
                      "folder only (put the subfolder's files into an archive that your setup program unpacks)");
    if (!entry.is_regular_file(ec)) throw Exception(entry.path().string() + ": not a regular file");
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) throw Exception(dir + ": no files to pack");
  return names;
}

void CheckLinksStayInFolder(const std::string &dir, const std::vector<std::string> &fileNames) {
  std::error_code ec;
  const fs::path folder = fs::canonical(dir, ec);
  if (ec) return;  // a folder that cannot be read fails on its files' reads
  std::string outside;
  int count = 0;
  for (const std::string &fileName : fileNames) {
    const fs::path path = fs::path(dir) / fileName;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) continue;
    const fs::path target = fs::canonical(path, ec);
    if (ec) continue;  // a dangling link is a missing file
    // Inside when the folder's components begin the target's.
    const auto diverge = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
    if (diverge.first == folder.end()) continue;
    outside += (count++ ? ", " : "") + path.string() + " -> " + target.string();
  }
  if (count != 0)
    throw Exception(
        Format("%s: symbolic link%s out of %s; build packs what a link outside the folder names only with "
               "--follow-links",
               outside.c_str(), count == 1 ? "" : "s", dir.c_str()));
}

std::string PayloadNameFor(const std::string &fileName, std::unordered_set<std::string> &taken) {
  std::string base = UpperCaseAscii(fileName);
  for (char &c : base)
    if (c <= ' ' || c > '~' || c == '=') c = '_';
  if (!base.empty() && base.front() == '#') base.front() = '_';
  // Resource names stay short of 255 characters, the manifest checker's limit.
  if (base.size() > 240) base.resize(240);
  std::string name = base;
  for (int n = 2; name == "HEADER" || taken.count(name) != 0; ++n) name = base + "_" + std::to_string(n);
  taken.insert(name);
  return name;
}

void CheckCommandOptions(const std::vector<std::string> &commands) {
  for (const std::string &command : commands) {
    if (command.empty()) throw EUsageError("--command is empty");
    if (command.find_first_of("|\r\n") != std::string::npos)
      throw EUsageError("--command takes one command, without '|' or line ends; give each with its own --command");
  }
}

std::string MakeManifest(const std::vector<std::string> &commands, const std::vector<std::string> &fileNames,
                         bool withComments) {
  std::string text;
  if (withComments)
    text =
        "# Setup manifest for: vestrelpack build --manifest THIS_FILE ... (vestrelpack help manifest)\n"
        "# The first line that is no comment holds the setup commands, separated by '|', each\n"
        "# beginning with a program among the files below. Every further line NAME=FILE packs\n"
        "# FILE as payload resource NAME; the launcher expands it under the name FILE into its\n"
        "# temporary folder, and runs the commands there. Lines starting with '#' and blank\n"
        "# lines are left out of the launcher.\n";
  for (size_t i = 0; i < commands.size(); ++i) text += (i == 0 ? "" : "|") + commands[i];
  text += '\n';
  std::unordered_set<std::string> taken;
  for (const std::string &fileName : fileNames) text += PayloadNameFor(fileName, taken) + "=" + fileName + "\n";
  return text;
}
