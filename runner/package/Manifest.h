// The setup manifest (resource HEADER): line reading, the entry list and its lookups.
//
// Portable: no platform headers; the launcher and the packaging tool's manifest checker
// share it. Not for opening resources: ReadManifest calls back for every entry so that
// the caller measures (or checks) the payload resource that the entry names.
//
// Byte rules of ReadLine: CR ends a line and swallows the next byte whatever it is
// (also at the end); LF alone is an ordinary byte; a last line without CR LF comes back
// whole; at the end every further call gives an empty line.
// Entry list: lines kept whole (Name=FileName), in manifest order, duplicates allowed.
// A name is the text before the first '=' (empty when there is none); the file name
// for a name is the text after the first '=' of the first entry whose name matches
// under the list's comparer, empty when none does. A list given the comparer's key
// finds that entry through an index instead of comparing with every entry before it
// (a launcher looks up every entry: n^2/2 comparisons otherwise).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtl/Classes.h"
#include "runner/package/CaseFold.h"

// Reads the next line of stream into line (made empty first).
void ReadLine(TStream &stream, std::string &line);

// Case-insensitive text comparison used by the entry list's lookup.
using TSameTextFunc = bool (*)(const std::string &a, const std::string &b);
// The key of a text under such a comparer: two texts have equal keys exactly when the
// comparer takes them as the same.
using TTextKeyFunc = std::string (*)(const std::string &text);

// ASCII letters only: the portable default (tests, the packaging tool on Linux); its
// key is the text with a..z upper-cased.
bool SameTextAscii(const std::string &a, const std::string &b);
std::string TextKeyAscii(const std::string &text);
#if defined(_WIN32)
// CompareStringA with LOCALE_USER_DEFAULT and NORM_IGNORECASE: what the launcher uses.
// Texts can match at other lengths (ligatures such as \xC6 and "AE", ignored characters).
bool SameTextUserLocale(const std::string &a, const std::string &b);
// Its key: the sort key under the same locale and flag (LCMapStringA, LCMAP_SORTKEY),
// whose bytes are equal exactly when CompareStringA finds the texts equal.
std::string TextKeyUserLocale(const std::string &text);
// The same for texts in UTF-8 (CompareStringW, LCMapStringW): a text converted from the
// ANSI code page compares as the original does under the two above.
bool SameTextUtf8UserLocale(const std::string &a, const std::string &b);
std::string TextKeyUtf8UserLocale(const std::string &text);
#endif

class TEntryList {
public:
  TEntryList() : TEntryList(SameTextAscii, TextKeyAscii) {}
  // Without textKey every lookup compares with the entries from the first on.
  explicit TEntryList(TSameTextFunc sameText, TTextKeyFunc textKey = nullptr)
      : sameText_(sameText), textKey_(textKey) {}

  int32_t Add(const std::string &line);
  int32_t Count() const { return static_cast<int32_t>(lines_.size()); }
  // Index errors raise EListError "List index out of bounds (%d)".
  const std::string &Strings(int32_t index) const;
  // Name of entry index: the text before its first '='.
  std::string Names(int32_t index) const;
  // File name for name: the text after the first '=' of the first matching entry.
  std::string Values(const std::string &name) const;
  // Text after the first '=' of entry index; empty when it has none.
  std::string ValueFromIndex(int32_t index) const;

private:
  std::vector<std::string> lines_;
  TSameTextFunc sameText_;
  TTextKeyFunc textKey_;
  // Key of a name -> the first entry with a name of that key (entries with '=' only).
  std::unordered_map<std::string, int32_t> firstByKey_;
};

// Reads a whole manifest: commandLine := the first line; then every line up to the
// first empty one (or the end) is appended to entries, and entryAdded is called with
// the new entry's name before the next line is read. An error raised by entryAdded
// ends the reading; the entries read so far stay in the list. convertLine, when given,
// turns every line read into the text kept (the launcher's code page into UTF-8).
void ReadManifest(TStream &stream, std::string &commandLine, TEntryList &entries,
                  const std::function<void(const std::string &name)> &entryAdded,
                  std::string (*convertLine)(const std::string &line) = nullptr);

// What makes a file name unfit to be written into a folder: one that would leave it
// (a separator, "." or "..", a drive or stream through ':'), one that names a device,
// and, harmless to the folder but refused by the packaging tool, characters Windows
// file names cannot carry and a last dot or blank (which Windows drops).
enum class TFileNameFault { None, Empty, LeavesFolder, DeviceName, BadCharacter, TrailingDotOrBlank };
// The first fault of a file name in UTF-8 (or ASCII), or None.
TFileNameFault FileNameFault(const std::string &name);
// True for a name Windows maps to a device whatever its extension ("nul .txt" is NUL).
bool IsDeviceName(const std::string &name);

// Package trees (a manifest whose form says tree=1): a file name is a relative path whose
// components are separated by '\'; an entry with no resource name whose file name ends
// in '\' ("=data\empty\") makes a folder and expands nothing.
constexpr char PathSeparator = '\\';
// True for such a folder entry of a tree package.
bool IsFolderEntry(const std::string &name, const std::string &fileName);
// The first fault of any component of path (a folder entry's last '\' left out); an
// empty component (a leading '\', "\\") leaves the folder. Without tree, FileNameFault.
TFileNameFault PathNameFault(const std::string &path, bool tree);
// The folders above path, outermost first: "a\b\c" gives "a", "a\b".
std::vector<std::string> ParentFolders(const std::string &path);

// Paths (UTF-8, '\' between components, folder entries ending in '\') that Windows would
// take for one file or folder although they are spelt differently ("Data\a" and
// "data\b", "a" and "A\b"), or a path that is a file and a folder at once. Returns the
// message naming the first such pair, or "". Paths spelt the same are the same entry.
// at, when given, gets the index of the path where the clash shows.
std::string TreeClash(const std::vector<std::string> &paths, size_t *at = nullptr);
