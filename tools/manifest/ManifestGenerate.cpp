// ListPackageFolder, PayloadNameFor, MakeManifest: see ManifestGenerate.h.
#include "tools/manifest/ManifestGenerate.h"

#include <algorithm>
#include <filesystem>

#include "rtl/Exception.h"
#include "rtl/SysUtils.h"
#include "runner/package/Manifest.h"
#include "tools/cli/UsageError.h"

namespace fs = std::filesystem;

namespace {

// The files and empty folders of folder (prefix: its path below the product folder, with
// its '\'), and those of its subfolders.
void ListFolder(const fs::path &folder, const std::string &prefix, const std::string &skip, TPackageFolder &found) {
  std::error_code ec;
  bool empty = true;
  for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Compares the files themselves and not their spelling, so skip matches however its path was
    // written. A skip that does not exist matches nothing. The test stands before empty is
    // cleared, so a subfolder holding only the skipped file counts as empty.
    if (!skip.empty() && fs::equivalent(entry.path(), skip, ec)) continue;
    empty = false;
    if (name.find(PathSeparator) != std::string::npos)
      throw Exception(entry.path().string() + ": the name holds '\\', which Windows takes for a folder separator");
    // is_directory follows links, so a linked folder has to be caught before the recursion below;
    // a link to one of its own parents would otherwise lead the walk round in circles. A link to a
    // regular file passes on and is listed as a file.
    if (entry.is_symlink(ec) && entry.is_directory(ec))
      throw Exception(entry.path().string() + ": a symbolic link to a folder; copy the folder in, or pack it apart");
    if (entry.is_directory(ec)) {
      found.Tree = true;
      ListFolder(entry.path(), prefix + name + PathSeparator, skip, found);
    } else if (entry.is_regular_file(ec)) {
      found.Files.push_back(prefix + name);
    } else {
      throw Exception(entry.path().string() + ": not a regular file");
    }
  }
  if (empty && !prefix.empty()) found.EmptyFolders.push_back(prefix);
}

}  // namespace

TPackageFolder ListPackageFolder(const std::string &dir, const std::string &skip) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw Exception(dir + ": not a folder");
  TPackageFolder found;
  ListFolder(dir, std::string(), skip, found);
  // Directory iteration has no specified order. Sorting makes the same folder give the same
  // manifest, and settles which of two clashing files gets the plain resource name in
  // PayloadNameFor.
  std::sort(found.Files.begin(), found.Files.end());
  std::sort(found.EmptyFolders.begin(), found.EmptyFolders.end());
  // A folder with nothing but empty subfolders is refused too, since EmptyFolders does not count
  // here.
  if (found.Files.empty()) throw Exception(dir + ": no files to pack");
  return found;
}

std::string SourcePath(const std::string &dir, const std::string &fileName) {
  std::string relative = fileName;
  // "sub\a.txt" becomes "sub/a.txt", which std::filesystem takes as a path on Windows and
  // elsewhere alike.
  std::replace(relative.begin(), relative.end(), PathSeparator, '/');
  return (fs::path(dir.empty() ? "." : dir) / relative).string();
}

std::string SourceFolderShown(const std::string &dir) {
  const std::string given = dir.empty() ? "." : dir;
  std::error_code ec;
  std::string full = fs::absolute(given, ec).lexically_normal().string();
  // lexically_normal keeps the separator of a final "." or "/"; the root keeps its own.
  const fs::path root = fs::path(full).root_path();
  while (full.size() > root.string().size() && (full.back() == '/' || full.back() == fs::path::preferred_separator))
    full.pop_back();
  return ec || full == given ? given : given + " (" + full + ")";
}

void CheckLinksStayInFolder(const std::string &dir, const std::vector<std::string> &fileNames) {
  std::error_code ec;
  const fs::path folder = fs::canonical(dir, ec);
  if (ec) return;  // a folder that cannot be read fails on its files' reads
  std::string outside;
  int count = 0;
  for (const std::string &fileName : fileNames) {
    const fs::path path = SourcePath(dir, fileName);
    // symlink_status looks at the link itself, where status would report on the file it points to.
    if (!fs::is_symlink(fs::symlink_status(path, ec))) continue;
    const fs::path target = fs::canonical(path, ec);
    if (ec) continue;  // a dangling link is a missing file
    // Inside when the folder's components begin the target's.
    const auto diverge = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
    // Comparing by component keeps /w/files2/x outside /w/files, which a comparison of string
    // prefixes would let in. A target shorter than folder ends the mismatch early and counts as
    // outside.
    if (diverge.first == folder.end()) continue;
    outside += (count++ ? ", " : "") + path.string() + " -> " + target.string();
  }
  if (count != 0)
    throw Exception(
        Format("%s: symbolic link%s out of %s; build packs what a link outside the folder names only with "
               "--follow-links",
               outside.c_str(), count == 1 ? "" : "s", dir.c_str()));
}

std::string PayloadNameFor(const std::string &fileName, std::unordered_set<std::string> &taken, bool utf8) {
  std::u32string chars;
  // Without utf8, or when the name is not valid UTF-8, each byte stands as one character. A
  // two-byte letter then gives two underscores: "é.txt" becomes "__.TXT".
  if (!utf8 || !DecodeUtf8(fileName, chars)) {
    chars.clear();
    for (unsigned char c : fileName) chars.push_back(c);
  }
  // Resource names stay short of 255 characters, the manifest checker's limit.
  if (chars.size() > 240) chars.resize(240);
  std::string base;
  for (char32_t c : chars) {
    // An '=' has to go because it ends NAME in a manifest line. Characters from 0x80 up can stay
    // only with utf8.
    const bool kept = c < 0x80 ? c > ' ' && c <= '~' && c != '=' && c != PathSeparator : utf8 && KnownCaseCharacter(c);
    AppendUtf8(base, kept ? UpperCaseLetter(c) : U'_');
  }
  // A line starting with '#' would be read as a comment and its file left out.
  if (!base.empty() && base.front() == '#') base.front() = '_';
  std::string name = base;
  // The number is added to base, not to the last try, so a third clash gives "_3" and not "_2_3".
  // "a b.txt" and "a_b.txt" both come to "A_B.TXT"; the second becomes "A_B.TXT_2". The cut to 240
  // characters above leaves room for the suffix.
  for (int n = 2; name == "HEADER" || taken.count(name) != 0; ++n) name = base + "_" + std::to_string(n);
  taken.insert(name);
  return name;
}

void CheckCommandOptions(const std::vector<std::string> &commands) {
  for (const std::string &command : commands) {
    if (command.empty()) throw EUsageError("--command is empty");
    // MakeManifest joins commands with '|' on one line, so a '|' would split this command in two,
    // and a line end would turn its rest into a file entry.
    if (command.find_first_of("|\r\n") != std::string::npos)
      throw EUsageError("--command takes one command, without '|' or line ends; give each with its own --command");
  }
}

bool NeedsUtf8Names(const TPackageFolder &folder, const std::vector<std::string> &commands, unsigned codePage,
                    bool asked) {
  if (asked) return true;
  if (codePage != 0) return false;
  auto nonAscii = [](const std::string &text) {
    // Where char is signed, bytes from 0x80 up are negative, and without the cast the comparison
    // would never hold.
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  };
  return std::any_of(folder.Files.begin(), folder.Files.end(), nonAscii) ||
         std::any_of(folder.EmptyFolders.begin(), folder.EmptyFolders.end(), nonAscii) ||
         std::any_of(commands.begin(), commands.end(), nonAscii);
}

std::string MakeManifest(const std::vector<std::string> &commands, const TPackageFolder &folder, bool utf8Names,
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
  if (withComments && folder.Tree)
    text +=
        "# FILE is a path below the folder, with '\\' between the names; the launcher makes\n"
        "# the folders. A line =FOLDER\\ makes an empty folder.\n";
  for (size_t i = 0; i < commands.size(); ++i) text += (i == 0 ? "" : "|") + commands[i];
  text += '\n';
  // One set serves the whole manifest, which keeps its resource names distinct.
  std::unordered_set<std::string> taken;
  for (const std::string &fileName : folder.Files)
    text += PayloadNameFor(fileName, taken, utf8Names) + "=" + fileName + "\n";
  // A folder entry has no resource name; its path already ends in '\' from ListFolder.
  for (const std::string &empty : folder.EmptyFolders) text += "=" + empty + "\n";
  return text;
}
