#include "runner/package/Manifest.h"

#include "rtl/SysUtils.h"

#include <algorithm>
#include <cstring>

void ReadLine(TStream &stream, std::string &line) {
  line.clear();
  char byte;
  while (stream.Read(&byte, 1) == 1) {
    if (byte == '\r') {
      char discarded;
      stream.Read(&discarded, 1);  // the LF, or whatever byte follows the CR
      return;
    }
    line += byte;
  }
}

bool SameTextAscii(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpCaseAscii(a[i]) != UpCaseAscii(b[i])) return false;
  return true;
}

std::string TextKeyAscii(const std::string &text) { return UpperCaseAscii(text); }

int32_t TEntryList::Add(const std::string &line) {
  lines_.push_back(line);
  const int32_t index = Count() - 1;
  const size_t eq = line.find('=');
  // emplace keeps an earlier entry of the same key: the first match stays the one found.
  if (textKey_ != nullptr && eq != std::string::npos) firstByKey_.emplace(textKey_(line.substr(0, eq)), index);
  return index;
}

const std::string &TEntryList::Strings(int32_t index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return lines_[static_cast<size_t>(index)];
}

std::string TEntryList::Names(int32_t index) const {
  const std::string &line = Strings(index);
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

std::string TEntryList::ValueFromIndex(int32_t index) const {
  const std::string &line = Strings(index);
  const size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

std::string TEntryList::Values(const std::string &name) const {
  if (textKey_ != nullptr) {
    const auto first = firstByKey_.find(textKey_(name));
    return first == firstByKey_.end() ? std::string() : ValueFromIndex(first->second);
  }
  for (const std::string &line : lines_) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && sameText_(line.substr(0, eq), name)) return line.substr(eq + 1);
  }
  return std::string();
}

void ReadManifest(TStream &stream, std::string &commandLine, TEntryList &entries,
                  const std::function<void(const std::string &name)> &entryAdded,
                  std::string (*convertLine)(const std::string &line)) {
  ReadLine(stream, commandLine);
  if (convertLine != nullptr) commandLine = convertLine(commandLine);
  std::string line;
  for (;;) {
    ReadLine(stream, line);
    if (line.empty()) break;
    const int32_t index = entries.Add(convertLine != nullptr ? convertLine(line) : line);
    entryAdded(entries.Names(index));
  }
}

// Windows drops the blanks and dots that end the part before the first dot. COM and LPT
// take a digit 0-9 or a superscript one, two or three (in code page 1252 and UTF-8).
bool IsDeviceName(const std::string &name) {
  std::string stem = UpperCaseAscii(name.substr(0, name.find('.')));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
  static const char *const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char *d : devices)
    if (stem == d) return true;
  if (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0) return false;
  const std::string unit = stem.substr(3);
  static const char *const units[] = {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  for (const char *u : units)
    if (unit == u) return true;
  return unit.size() == 1 && unit[0] >= '0' && unit[0] <= '9';
}

TFileNameFault FileNameFault(const std::string &name) {
  if (name.empty()) return TFileNameFault::Empty;
  if (name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..")
    return TFileNameFault::LeavesFolder;
  if (IsDeviceName(name)) return TFileNameFault::DeviceName;
  for (unsigned char c : name)
    if (c < 0x20 || std::strchr("<>\"|?*", c) != nullptr) return TFileNameFault::BadCharacter;
  if (name.back() == '.' || name.back() == ' ') return TFileNameFault::TrailingDotOrBlank;
  return TFileNameFault::None;
}

bool IsFolderEntry(const std::string &name, const std::string &fileName) {
  return name.empty() && !fileName.empty() && fileName.back() == PathSeparator;
}

TFileNameFault PathNameFault(const std::string &path, bool tree) {
  if (!tree) return FileNameFault(path);
  if (path.empty()) return TFileNameFault::Empty;
  const size_t end = path.back() == PathSeparator ? path.size() - 1 : path.size();
  for (size_t start = 0;;) {
    const size_t cut = std::min(path.find(PathSeparator, start), end);
    const TFileNameFault fault = FileNameFault(path.substr(start, cut - start));
    if (fault != TFileNameFault::None) return fault == TFileNameFault::Empty ? TFileNameFault::LeavesFolder : fault;
    if (cut == end) return TFileNameFault::None;
    start = cut + 1;
  }
}

std::vector<std::string> ParentFolders(const std::string &path) {
  std::vector<std::string> folders;
  for (size_t cut = path.find(PathSeparator); cut != std::string::npos && cut + 1 < path.size();
       cut = path.find(PathSeparator, cut + 1))
    folders.push_back(path.substr(0, cut));
  return folders;
}

std::string TreeClash(const std::vector<std::string> &paths, size_t *at) {
  struct TSeen {
    std::string Spelling;
    bool Folder;
  };
  std::unordered_map<std::string, TSeen> seen;  // folded path -> first spelling
  std::string clash;
  auto add = [&](const std::string &path, bool folder) {
    if (!clash.empty()) return;
    const auto it = seen.emplace(FoldCaseUtf8(path), TSeen{path, folder}).first;
    if (it->second.Spelling != path)
      clash = "The names " + it->second.Spelling + " and " + path +
              " differ only in letter case, which Windows does not tell apart";
    else if (it->second.Folder != folder)
      clash = "The name " + path + " is both a file and a folder";
  };
  for (size_t i = 0; i < paths.size() && clash.empty(); ++i) {
    const std::string &entry = paths[i];
    const bool folder = !entry.empty() && entry.back() == PathSeparator;
    for (const std::string &parent : ParentFolders(entry)) add(parent, true);
    add(folder ? entry.substr(0, entry.size() - 1) : entry, folder);
    if (at != nullptr) *at = i;
  }
  return clash;
}
