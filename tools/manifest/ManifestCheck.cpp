// CheckManifest: see ManifestCheck.h.
#include "tools/manifest/ManifestCheck.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"
#include "tools/text/Printable.h"
#include "tools/text/CodePage.h"
#include "runner/Commands.h"
#include "runner/PassedArguments.h"
#include "runner/package/Manifest.h"

namespace {

[[noreturn]] void Fail(int line, const std::string &message) {
  throw EManifestError(Format("line %d: %s", line, message.c_str()));
}

// Far beyond any real name, well inside the directory's 16-bit length field.
constexpr size_t kMaxNameLength = 255;
// The longest temporary folder the launcher accepts, and what CreateProcess takes.
constexpr size_t kMaxTempDirLength = 255;
constexpr size_t kMaxProcessCommandLine = 32767 - 1;
// A typical temporary folder with the launcher's directory in it, e.g.
// C:\Users\firstname.lastname\AppData\Local\Temp\QX_1A2B.tmp\ , and the path
// length (MAX_PATH less its NUL) that many programs cannot go past.
constexpr size_t kTypicalTempDirLength = 60;
constexpr size_t kMaxPath = 259;

// In double quotes, control characters written as \xNN: a NUL would cut the message
// short, and other control characters would act on the terminal.
std::string Quoted(const std::string &s) { return '"' + Printable(s) + '"'; }

// FindResourceA turns "#123" into the id 123, and the loader compares names as UTF-16, so
// only printable ASCII converts the same under every code page. With UTF-8 names the
// launcher looks a name up in UTF-16 itself, capitalised by the loader: characters whose
// capital form is known everywhere (KnownCaseCharacter) come through too.
void CheckName(int line, const std::string &name, bool utf8) {
  if (name.empty()) Fail(line, "empty resource name (the line needs the form Name=FileName)");
  std::u32string chars;
  if (!utf8 || !DecodeUtf8(name, chars)) chars.assign(name.begin(), name.end());
  for (char32_t c : chars)
    if (utf8 ? !KnownCaseCharacter(c) : (c < 0x20 || c > 0x7E))
      Fail(line, "resource name " + Quoted(name) + " holds a character a resource name cannot carry (" +
                     (utf8 ? "printable ASCII, and letters and signs whose capital form Windows agrees on"
                           : "printable ASCII only") +
                     ")");
  if (name.front() == ' ' || name.back() == ' ')
    Fail(line, "resource name " + Quoted(name) + " begins or ends with a blank (blanks around '=' belong to the name)");
  if (name.size() > kMaxNameLength) Fail(line, Format("resource name longer than %d characters", int(kMaxNameLength)));
  if (name.front() == '#')
    Fail(line, "resource name " + Quoted(name) + " begins with '#', which the loader reads as a number");
  if (UpperCaseAscii(name) == "HEADER") Fail(line, "resource name HEADER is taken by the manifest itself");
}

// Names outside ASCII land in a launcher of the default form as bytes of the target
// system's ANSI code page: a UTF-8 manifest must be converted for one (--codepage), or
// go into a launcher of UTF-8 names.
void CheckAscii(int line, const char *what, const std::string &text) {
  for (unsigned char c : text)
    if (c >= 0x80)
      Fail(line, std::string(what) + " " + Quoted(text) +
                     " is not ASCII: the launcher reads it in the ANSI code page of the system it runs on; name "
                     "that code page with --codepage (e.g. --codepage 1252) to convert the manifest for it");
}

void CheckFileName(int line, const std::string &name, const std::string &fileName, bool tree) {
  switch (PathNameFault(fileName, tree)) {
    case TFileNameFault::None: return;
    case TFileNameFault::Empty: Fail(line, "empty file name for " + name);
    case TFileNameFault::LeavesFolder:
      Fail(line, "file name " + Quoted(fileName) +
                     (tree ? " would leave the temporary directory (a path names a folder below it, with '\\' "
                             "between the names, none of them . or ..)"
                           : " would leave the temporary directory"));
    case TFileNameFault::DeviceName: Fail(line, "file name " + Quoted(fileName) + " is a Windows device name");
    case TFileNameFault::BadCharacter:
      Fail(line, "file name " + Quoted(fileName) + " holds a character Windows file names cannot carry");
    case TFileNameFault::TrailingDotOrBlank:
      Fail(line, "file name " + Quoted(fileName) + " ends with a dot or blank, which Windows drops");
  }
}

// A line of the manifest and its number in the text it came from.
struct TLine {
  int Number;
  std::string Text;
};

// A vendor's file may note things between the lines; the launcher has no such lines.
bool IsCommentOrBlank(const std::string &line) {
  const size_t first = line.find_first_not_of(" \t");
  return first == std::string::npos || line[first] == '#';
}

// Splits text into lines at LF (a CR right before it belongs to the line end) and
// refuses what the launcher's reader would see differently. A HEADER loses its
// trailing empty lines; a source manifest loses its comment and blank lines.
std::vector<TLine> SplitLines(const std::string &text, bool source) {
  // UTF-16 (with its byte-order mark, or ASCII with a NUL after every letter) is not a
  // code page the launcher reads.
  if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0 ||
      (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0')))
    Fail(1, "the manifest is UTF-16 text; save it as ASCII or UTF-8");
  std::vector<TLine> lines;
  size_t start = 0;
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (source && IsCommentOrBlank(line)) continue;
    if (line.find('\r') != std::string::npos)
      Fail(number, "carriage return inside the line (the launcher would end the line there)");
    lines.push_back({number, std::move(line)});
  }
  while (!lines.empty() && lines.back().Text.empty()) lines.pop_back();
  if (lines.empty())
    Fail(1, source ? "the manifest holds nothing but comments and blank lines" : "the manifest is empty");
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i].Text.empty())
      Fail(lines[i].Number, "empty line ends the entry list; the lines after it would never be read");
  return lines;
}

// UTF-8 names must be UTF-8: the launcher converts them to UTF-16 as they are.
void CheckUtf8(int line, const char *what, const std::string &text) {
  std::u32string chars;
  if (!DecodeUtf8(text, chars)) Fail(line, std::string(what) + " " + Quoted(text) + " is not UTF-8 text");
}

// byFile: the entries' file names under Windows' letter case (FoldCaseUtf8).
void CheckCommands(int line, std::string commandLine, const std::unordered_map<std::string, size_t> &byFile) {
  if (commandLine.empty()) Fail(line, "no setup command (the launcher would unpack and delete the files unused)");
  // CreateProcessA would cut the command at a NUL; other control characters are mistakes.
  for (unsigned char c : commandLine)
    if (c < 0x20 && c != '\t') Fail(line, "control character in the command line");
  for (int number = 1; !commandLine.empty(); ++number) {
    const std::string command = NextCommand(commandLine);
    if (command.empty())
      Fail(line, number == 1
                     ? "the command line begins with '|': no command would run"
                     : Format("command %d is empty ('|' twice): the commands after it would never run", number));
    // The launcher's arguments after "--" go in at a placeholder that stands as a word of its own.
    const std::string placeholder = PlaceholderFault(command);
    if (!placeholder.empty()) Fail(line, Format("command %d: %s", number, placeholder.c_str()));
    const std::string program = CommandProgramPath("", command);
    if (program.empty()) Fail(line, Format("command %d begins with a blank: it names no program", number));
    // The launcher puts the temporary folder (up to 255 characters) before the program.
    const size_t longest = CommandText(std::string(kMaxTempDirLength, 'T') + "\\", command).size();
    if (longest > kMaxProcessCommandLine)
      Fail(line,
           Format("command %d is %d characters: with the temporary folder before it, it can pass the %d characters "
                  "a process command line holds",
                  number, int(command.size()), int(kMaxProcessCommandLine)));
    // A system program (msiexec, cmd, ...) starts from the system folder when nothing packed has its name.
    if (byFile.count(FoldCaseUtf8(program)) == 0 && SystemProgramFile(program).empty())
      Fail(line, Format("program \"%s\" of command %d is not among the entries' file names, nor a system program "
                        "(cmd, msiexec, reg, ...)",
                        program.c_str(), number));
  }
}

// Every check on lines split already; the HEADER is their text with CR LF ends.
TCheckedManifest CheckLines(const std::vector<TLine> &lines,
                            const std::function<bool(const std::string &fileName)> &sourceExists, bool InCodePage,
                            const TPackageForm &form, const std::string &sourceFolder = std::string()) {
  TCheckedManifest result;
  result.Form = form;
  std::vector<std::string> paths;  // every file and folder name, for the tree's clashes
  std::vector<int> pathLines;
  for (const TLine &line : lines) result.Header += line.Text + "\r\n";

  // Read back exactly as the launcher will.
  TCustomMemoryStream stream(result.Header.data(), static_cast<int64_t>(result.Header.size()));
  TEntryList entries;
  ReadManifest(stream, result.CommandLine, entries, [](const std::string &) {});
  // Upper-case name and file name -> index in result.Entries: a launcher's HEADER may
  // hold a hundred thousand entries, each checked against all before it.
  std::unordered_map<std::string, size_t> byName, byFile;

  for (int32_t i = 0; i < entries.Count(); ++i) {
    const int line = lines[i + 1].Number;
    const std::string &entry = entries.Strings(i);
    if (entry.find('=') == std::string::npos) Fail(line, "no '=' between resource name and file name");
    const std::string name = entries.Names(i), fileName = entries.ValueFromIndex(i);
    if (form.Tree && IsFolderEntry(name, fileName)) {
      // A folder of its own, made even when nothing is put in it.
      CheckFileName(line, name, fileName, true);
      if (form.Utf8Names) CheckUtf8(line, "folder name", fileName);
      if (!InCodePage && !form.Utf8Names) CheckAscii(line, "folder name", fileName);
      paths.push_back(fileName);
      pathLines.push_back(line);
      continue;
    }
    if (form.Tree && !fileName.empty() && fileName.back() == PathSeparator)
      Fail(line, "folder " + Quoted(fileName) + " has a resource name; a folder entry is written =FOLDER\\");
    CheckName(line, name, form.Utf8Names);
    CheckFileName(line, name, fileName, form.Tree);
    if (form.Utf8Names) CheckUtf8(line, "file name", fileName);
    if (!InCodePage && !form.Utf8Names) CheckAscii(line, "file name", fileName);
    if (kTypicalTempDirLength + fileName.size() > kMaxPath)
      result.Warnings.push_back(
          Format("line %d: file name of %d characters: under a typical temporary folder (about %d characters) its path "
                 "passes %d characters, which many programs cannot open",
                 line, int(fileName.size()), int(kTypicalTempDirLength), int(kMaxPath)));
    // The earlier entry of the same name and the one of the same file name, each found
    // once through an index; the first of them in the manifest is the one reported.
    const std::string nameKey = form.Utf8Names ? FoldCaseUtf8(name) : TextKeyAscii(name),
                      fileKey = FoldCaseUtf8(fileName);
    const auto sameName = byName.find(nameKey), sameFile = byFile.find(fileKey);
    const size_t nameAt = sameName == byName.end() ? SIZE_MAX : sameName->second;
    const size_t fileAt = sameFile == byFile.end() ? SIZE_MAX : sameFile->second;
    bool repeated = false;
    if (nameAt <= fileAt && nameAt != SIZE_MAX) {
      const TManifestEntry &earlier = result.Entries[nameAt];
      if (earlier.FileName != fileName)
        Fail(line, Format("%s is already listed on line %d with file name \"%s\"; the launcher would ignore \"%s\"",
                          name.c_str(), earlier.Line, earlier.FileName.c_str(), fileName.c_str()));
      repeated = true;  // the same entry again: harmless, expanded twice into one file
    } else if (fileAt != SIZE_MAX) {
      const TManifestEntry &earlier = result.Entries[fileAt];
      if (earlier.FileName != fileName)
        Fail(line, Format("file names \"%s\" (line %d) and \"%s\" differ only in letter case, which Windows does not "
                          "tell apart: one would overwrite the other",
                          earlier.FileName.c_str(), earlier.Line, fileName.c_str()));
      Fail(line, Format("file name \"%s\" is already written by %s on line %d; one would overwrite the other",
                        fileName.c_str(), earlier.Name.c_str(), earlier.Line));
    }
    if (!sourceExists(fileName))
      Fail(line, "source file " + Quoted(fileName) + " not found" +
                     (sourceFolder.empty() ? std::string() : " in " + Printable(sourceFolder)));
    if (!repeated) {
      byName.emplace(nameKey, result.Entries.size());
      byFile.emplace(fileKey, result.Entries.size());
      result.Entries.push_back(TManifestEntry{line, name, fileName});
      paths.push_back(fileName);
      pathLines.push_back(line);
    }
  }
  if (form.Tree) {
    size_t at = 0;
    const std::string clash = TreeClash(paths, &at);
    if (!clash.empty()) Fail(pathLines[at], clash);
  }
  if (form.Utf8Names) CheckUtf8(lines[0].Number, "command line", result.CommandLine);
  if (!InCodePage && !form.Utf8Names) CheckAscii(lines[0].Number, "command line", result.CommandLine);
  CheckCommands(lines[0].Number, result.CommandLine, byFile);
  return result;
}

// A UTF-8 byte-order mark is an editor's, not part of the command line.
bool HasBom(const std::string &text) { return text.compare(0, 3, "\xEF\xBB\xBF") == 0; }

// Until trees came, a file name with '\' was refused; now it makes the package one.
bool NamesATree(const std::vector<TLine> &lines) {
  for (size_t i = 1; i < lines.size(); ++i)
    if (EntryMakesATree(lines[i].Text)) return true;
  return false;
}

bool HoldsNonAscii(const std::vector<TLine> &lines) {
  for (const TLine &line : lines)
    for (unsigned char c : line.Text)
      if (c >= 0x80) return true;
  return false;
}

}  // namespace

TCheckedManifest CheckManifest(const std::string &text,
                               const std::function<bool(const std::string &fileName)> &sourceExists, bool InCodePage,
                               const TPackageForm &Form) {
  const bool bom = HasBom(text);
  TCheckedManifest result = CheckLines(SplitLines(text.substr(bom ? 3 : 0), false), sourceExists, InCodePage, Form);
  result.SkippedBom = bom;
  return result;
}

TCheckedManifest CheckSourceManifest(const std::string &text,
                                     const std::function<bool(const std::string &fileName)> &sourceExists,
                                     unsigned CodePage, bool Utf8Names, const std::string &SourceFolder) {
  const bool bom = HasBom(text);
  std::vector<TLine> lines = SplitLines(text.substr(bom ? 3 : 0), true);
  TPackageForm form;
  form.Tree = NamesATree(lines);
  // Names outside ASCII with no code page named: UTF-8, which every Windows reads alike.
  form.Utf8Names = Utf8Names || (CodePage == 0 && HoldsNonAscii(lines));
  // The source files carry the manifest's own (UTF-8) names; the launcher gets them in
  // the target code page, line for line the same manifest.
  TCheckedManifest result = CheckLines(lines, sourceExists, CodePage != 0, form, SourceFolder);
  result.SkippedBom = bom;
  if (CodePage != 0) {
    for (TLine &line : lines) line.Text = ConvertToCodePage(line.Text, CodePage, line.Number);
    result.Header = CheckLines(
                        lines, [](const std::string &) { return true; }, true, form)
                        .Header;
  }
  return result;
}
