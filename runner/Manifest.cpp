#include "runner/Manifest.h"

#include "rtl/SysUtils.h"

// Only a CR ends a line; a lone LF becomes part of the text. End of stream returns whatever was
// gathered, so a blank line and the end look alike to the caller. Reading byte by byte leaves the
// stream right behind the line end.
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

// Two texts get the same key exactly when SameTextAscii finds them equal, so the index and the
// scan in TEntryList give the same answers with this pair.
std::string TextKeyAscii(const std::string &text) { return UpperCaseAscii(text); }

int32_t TEntryList::Add(const std::string &line) {
  lines_.push_back(line);
  const int32_t index = Count() - 1;
  // A line without "=" is stored and counted but can never be found by name.
  const size_t eq = line.find('=');
  // emplace keeps an earlier entry of the same key: the first match stays the one found.
  if (textKey_ != nullptr && eq != std::string::npos) firstByKey_.emplace(textKey_(line.substr(0, eq)), index);
  return index;
}

const std::string &TEntryList::Strings(int32_t index) const {
  // Tested while still signed, since a negative index would become a huge one in the cast.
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
  // Only the first "=" separates: "a=b=c" has the name "a" and the value "b=c".
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

// A missing name and an entry with an empty value both return an empty string, so callers cannot
// tell them apart here.
std::string TEntryList::Values(const std::string &name) const {
  if (textKey_ != nullptr) {
    const auto first = firstByKey_.find(textKey_(name));
    return first == firstByKey_.end() ? std::string() : ValueFromIndex(first->second);
  }
  // Scanning in the order of adding returns the first match, as the index does.
  for (const std::string &line : lines_) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos && sameText_(line.substr(0, eq), name)) return line.substr(eq + 1);
  }
  return std::string();
}

void ReadManifest(TStream &stream, std::string &commandLine, TEntryList &entries,
                  const std::function<void(const std::string &name)> &entryAdded) {
  ReadLine(stream, commandLine);
  std::string line;
  for (;;) {
    ReadLine(stream, line);
    if (line.empty()) break;
    const int32_t index = entries.Add(line);
    entryAdded(entries.Names(index));
  }
}
