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

char32_t UpperCaseLetter(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F) || (c >= 0xFF41 && c <= 0xFF5A))
    return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  // Latin Extended-A: capital and small letters in pairs, the capital first (from
  // U+0139 to U+0148 and U+0179 to U+017E the pairs start one later).
  const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  const bool evenPairs = (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
  if ((oddPairs && c % 2 == 0) || (evenPairs && c % 2 == 1)) return c - 1;
  return c;
}

bool KnownCaseCharacter(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  if (UpperCaseLetter(c) != c) return true;
  // Capitals of the same letters, and characters without case.
  static const char32_t ranges[][2] = {
      {0xA0, 0xB4},     {0xB6, 0xDE},     {0x100, 0x12F},   {0x132, 0x137},   {0x139, 0x148},  {0x14A, 0x178},
      {0x179, 0x17E},   {0x391, 0x3A9},   {0x400, 0x42F},   {0x5B0, 0x8FF},   {0x900, 0xDFF},  {0xE00, 0xE7F},
      {0x2010, 0x205E}, {0x20A0, 0x20CF}, {0x2190, 0x23FF}, {0x2500, 0x27BF}, {0x3000, 0x30FF}, {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFF01, 0xFF3A}, {0xFF5B, 0xFFEF},
      // Beyond the 16-bit range: two UTF-16 units, which the loader leaves alone (emoji).
      {0x1F000, 0x1FAFF}, {0x20000, 0x2FFFF}};
  for (const auto &r : ranges)
    if (c >= r[0] && c <= r[1]) return c != 0xD7 && c != 0xF7;
  return false;
}

bool DecodeUtf8(const std::string &text, std::u32string &out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                                     : lead >= 0xF0 && lead < 0xF5 ? 3
                                                                   : -1;
    if (extra < 0 || text.size() - i <= static_cast<size_t>(extra)) return false;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out.push_back(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string FoldCaseUtf8(const std::string &text) {
  std::u32string chars;
  if (!DecodeUtf8(text, chars)) return UpperCaseAscii(text);
  std::string folded;
  for (char32_t c : chars) AppendUtf8(folded, UpperCaseLetter(c));
  return folded;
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
