// See ProjectFile.h.
#include "tools/cli/ProjectFile.h"

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "tools/cli/UsageError.h"
#include "tools/files/ReadFile.h"
#include "tools/text/ArgumentText.h"

namespace fs = std::filesystem;

namespace {

using V = TProjectValue;

// A heading row of init's output.
constexpr TProjectKey Heading(const char *text) { return {nullptr, nullptr, V::Flag, false, false, "", "", text}; }

}  // namespace

const TProjectKey ProjectKeys[] = {
    Heading("What the launcher unpacks and runs: dir and command, or a manifest of your own"),
    {"dir", "--dir", V::Path, false, true, "", "files",
     "the folder whose files are packed (with command), or where the manifest's files are"},
    {"command", "--command", V::Text, true, false, "source", "setup.exe /Q",
     "a setup command, one key each, run one after another in the launcher's temporary folder"},
    {"manifest", "--manifest", V::Path, false, true, "source", "setup.manifest",
     "a manifest instead of command (vestrelpack help manifest); its files are in dir, or beside it"},
    {"header", "--header", V::Path, false, true, "source", "HEADER.txt",
     "the launcher's HEADER verbatim instead, its files given by payload and raw"},
    {"payload", "--payload", V::NamedPath, true, true, "", "NAME=FILE",
     "with header: FILE compressed into the payload resource NAME, one key each"},
    {"raw", "--raw", V::NamedPath, true, true, "", "NAME=FILE", "with header: FILE embedded as it is"},
    {"follow-links", "--follow-links", V::Flag, false, false, "", "false",
     "pack the files that symbolic links out of dir name, instead of refusing them"},
    {"output", "-o", V::Path, false, false, "", "Setup.exe", "the launcher written"},
    Heading("The launcher stub"),
    {"arch", "--arch", V::Text, false, false, "stub", "i686", "the installed stub: i686 (for every Windows) or x86_64"},
    {"stub", "--stub", V::Path, false, true, "stub", "SetVestrel.exe", "a stub of your own (a signed copy) instead"},
    Heading("Names: ASCII, or UTF-8 where the text asks for it"),
    {"names", "--names", V::Text, false, false, "names", "utf8", "utf8: the launcher reads its names as UTF-8"},
    {"codepage", "--codepage", V::Text, false, false, "names", "1252",
     "instead: the ANSI code page that the manifest's text is converted to"},
    Heading("Compression"),
    {"codec", "--codec", V::Text, false, false, "", "deflate", "deflate, lzma (one solid stream) or lzma-compact"},
    {"level", "--level", V::Text, false, false, "", "6", "deflate's level, 1 (fastest) to 9 (smallest)"},
    {"dictionary", "--dictionary", V::Text, false, false, "", "64",
     "lzma and lzma-compact: the dictionary in MiB (by default sized to the package)"},
    {"segment", "--segment", V::Text, false, false, "", "256", "lzma-compact: the largest segment in MiB"},
    {"jobs", "-j", V::Text, false, false, "", "4", "threads that compress (by default one per processor)"},
    Heading("Branding (without it, the stub's own)"),
    {"splash-logo", "--splash-logo", V::Path, false, true, "", "logo.bmp", "the splash's picture"},
    {"splash-title", "--splash-title", V::Path, false, true, "", "title.bmp", "the splash's title picture"},
    {"splash-logo-scaled", "--splash-logo-scaled", V::NamedPath, true, true, "", "200=logo200.png",
     "PERCENT=FILE: the picture for a larger screen scale (a DPI-aware launcher), one key each"},
    {"splash-title-scaled", "--splash-title-scaled", V::NamedPath, true, true, "", "200=title200.png",
     "PERCENT=FILE: the title picture for a larger screen scale"},
    {"splash-text", "--splash-text", V::Text, false, false, "", "Installing Acme Suite", "the splash's text line"},
    {"splash-notice", "--splash-notice", V::Text, false, false, "", "(c) Acme Corporation",
     "the splash's notice line"},
    {"icon", "--icon", V::Path, false, true, "", "acme.ico", "the icon, with every size the file holds"},
    {"company", "--company", V::Text, false, false, "", "Acme Corporation", "the version block's names"},
    {"product", "--product", V::Text, false, false, "", "Acme Suite", nullptr},
    {"description", "--description", V::Text, false, false, "", "Acme Suite Setup", nullptr},
    {"copyright", "--copyright", V::Text, false, false, "", "Copyright (c) Acme Corporation", nullptr},
    {"original-filename", "--original-filename", V::Text, false, false, "", "AcmeSetup.exe", nullptr},
    {"file-version", "--file-version", V::Text, false, false, "", "2.1.0.0", "the version block's numbers"},
    {"product-version", "--product-version", V::Text, false, false, "", "2.1", nullptr},
    {"product-in-errors", "--product-in-errors", V::Flag, false, false, "", "false",
     "the product name in the start-failure message"},
    {"language", "--language", V::NamedPath, true, true, "", "de=texts-de.txt",
     "the launcher's own texts in a language, TAG=FILE, one key each (vestrelpack help texts)"},
    Heading("Application manifest (without it, none)"),
    {"execution-level", "--execution-level", V::Text, false, false, "", "asInvoker",
     "asInvoker, highestAvailable or requireAdministrator"},
    {"dpi-aware", "--dpi-aware", V::Flag, false, false, "dpi", "false", "system DPI awareness"},
    {"dpi-awareness", "--dpi-awareness", V::Text, false, false, "dpi", "permonitorv2", "system, or permonitorv2 (per monitor)"},
    {"long-path-aware", "--long-path-aware", V::Flag, false, false, "", "false", "paths past MAX_PATH"},
    {"visual-styles", "--visual-styles", V::Flag, false, false, "", "false", "the common controls of visual styles"},
    Heading("How the launcher runs (without these, as it always has)"),
    {"success-codes", "--success-codes", V::Text, false, false, "", "0,1641,1707,3010",
     "the setup commands' exit codes that count as success"},
    {"never-child", "--never-child", V::Flag, false, false, "", "false",
     "refuse any argument that is no switch (child mode's numbers too)"},
    {"run-folder", "--run-folder", V::Text, false, false, "", "Acme",
     "an elevated run's folder below %ProgramData%"},
    {"wait-for-children", "--wait-for-children", V::Flag, false, false, "", "false",
     "a command has ended when every process it started has"},
};
const size_t ProjectKeyCount = sizeof ProjectKeys / sizeof ProjectKeys[0];

const TProjectKey *ProjectKeyOfOption(const std::string &Option) {
  // The long spellings of build's short options.
  const std::string option = Option == "--output" ? "-o" : Option == "--jobs" ? "-j" : Option;
  for (const TProjectKey &k : ProjectKeys)
    if (k.Key != nullptr && option == k.Option) return &k;
  return nullptr;
}

namespace {

const TProjectKey *KeyNamed(const std::string &key) {
  for (const TProjectKey &k : ProjectKeys)
    if (k.Key != nullptr && key == k.Key) return &k;
  return nullptr;
}

std::string Trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// One key = value line of the file.
struct TProjectLine {
  const TProjectKey *Key;
  std::string Value;
  int Line;
};

// The lines of Text, each key known and each single key once; Where(line) names a line.
std::vector<TProjectLine> ParseLines(const std::string &Text, const std::function<std::string(int)> &Where) {
  std::vector<TProjectLine> lines;
  std::map<const TProjectKey *, int> firstLine;
  size_t at = Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a UTF-8 byte-order mark
  for (int number = 1; at <= Text.size(); ++number) {
    size_t end = Text.find('\n', at);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string name = Trimmed(line.substr(0, eq));
    const TProjectKey *key = KeyNamed(name);
    if (key == nullptr) throw EProjectError(Where(number) + ": unknown key \"" + name + "\"");
    if (eq == std::string::npos)
      throw EProjectError(Where(number) + ": " + name + " needs \"= " +
                          (key->Value == V::Flag ? std::string("true") : "value") + "\"");
    const std::string value = Trimmed(line.substr(eq + 1));
    if (key->Value == V::Flag && value != "true" && value != "false")
      throw EProjectError(Where(number) + ": " + name + " takes true or false, not \"" + value + "\"");
    if ((key->Value == V::Path || key->Value == V::NamedPath) && value.empty())
      throw EProjectError(Where(number) + ": " + name + " needs a value");
    const auto first = firstLine.emplace(key, number);
    if (!key->Repeated && !first.second)
      throw EProjectError(Where(number) + ": " + name + " given twice (first on line " +
                          std::to_string(first.first->second) + ")");
    lines.push_back({key, value, number});
  }
  return lines;
}

// A path of the file, relative to the file's folder.
std::string FromProjectFolder(const std::string &path, const fs::path &folder) {
  const fs::path p(path);
  return folder.empty() || p.is_absolute() || p.has_root_name() ? path : (folder / p).string();
}

// Lines as build's options, in order; paths taken from folder, and those that are read
// required to be there.
void AppendLines(const std::vector<TProjectLine> &lines, const fs::path &folder,
                 const std::function<std::string(int)> &Where, TProjectArgs &out) {
  for (const TProjectLine &l : lines) {
    const std::string origin = Where(l.Line);
    auto put = [&](const std::string &arg) {
      out.Args.push_back(arg);
      out.Origins.push_back(origin);
    };
    if (l.Key->Value == V::Flag) {
      if (l.Value == "true") put(l.Key->Option);
      continue;
    }
    // The file is UTF-8; build reads its arguments as the system's argv holds them.
    std::string value;
    if (!ArgumentFromUtf8(l.Value, value))
      throw EProjectError(origin + ": " + l.Key->Key + ": the text is not UTF-8, or this system's code page cannot " +
                          "hold it");
    std::string path;  // the file a path key names, as build will open it
    if (l.Key->Value == V::Path) {
      value = path = FromProjectFolder(value, folder);
    } else if (l.Key->Value == V::NamedPath) {
      const size_t eq = value.find('=');  // a value without NAME= is build's to refuse
      if (eq != std::string::npos && eq > 0 && eq + 1 < value.size()) {
        path = FromProjectFolder(value.substr(eq + 1), folder);
        value = value.substr(0, eq + 1) + path;
      }
    }
    std::error_code ec;
    if (l.Key->MustExist && !path.empty() && !fs::exists(path, ec))
      throw EProjectError(origin + ": " + l.Key->Key + ": no such file or folder: " + path);
    put(l.Key->Option);
    put(value);
  }
}

std::function<std::string(int)> LineOf(const std::string &path) {
  return [path](int line) { return path + " line " + std::to_string(line); };
}

bool IsProjectName(const std::string &arg) {
  const size_t n = sizeof ProjectExtension - 1;
  if (arg.size() <= n || arg[0] == '-') return false;
  std::string tail = arg.substr(arg.size() - n);
  for (char &c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ProjectExtension;
}

}  // namespace

TProjectArgs ReadProject(const std::string &Text, const std::string &Path) {
  TProjectArgs out;
  AppendLines(ParseLines(Text, LineOf(Path)), fs::path(Path).parent_path(), LineOf(Path), out);
  return out;
}

TProjectArgs WithProject(const std::vector<std::string> &CommandLine) {
  std::string project;
  size_t from = 0;
  if (!CommandLine.empty() && IsProjectName(CommandLine[0])) {
    project = CommandLine[0];
    from = 1;
  }
  // The command line's own options, stepped through as build reads them: each option that
  // takes a value with it.
  TProjectArgs out;
  std::set<std::string> replaced;  // keys and groups the command line gives
  for (size_t i = from; i < CommandLine.size(); ++i) {
    const std::string &a = CommandLine[i];
    if (a == "--project") {
      if (i + 1 >= CommandLine.size()) throw EUsageError("--project needs a value");
      if (!project.empty()) throw EUsageError("a project given twice: " + project + " and " + CommandLine[i + 1]);
      project = CommandLine[++i];
      continue;
    }
    out.Args.push_back(a);
    const TProjectKey *key = ProjectKeyOfOption(a);
    if (key == nullptr) continue;
    replaced.insert(key->Key);
    if (*key->Group) replaced.insert(std::string("group:") + key->Group);
    if (key->Value != V::Flag && i + 1 < CommandLine.size()) out.Args.push_back(CommandLine[++i]);
  }
  out.Origins.assign(out.Args.size(), std::string());
  if (project.empty()) return out;

  const std::vector<uint8_t> bytes = ReadWholeFile(project);
  std::vector<TProjectLine> lines = ParseLines(std::string(bytes.begin(), bytes.end()), LineOf(project));
  std::vector<TProjectLine> kept;
  for (const TProjectLine &l : lines)
    if (!replaced.count(l.Key->Key) && !(*l.Key->Group && replaced.count(std::string("group:") + l.Key->Group)))
      kept.push_back(l);
  TProjectArgs merged;
  AppendLines(kept, fs::path(project).parent_path(), LineOf(project), merged);
  merged.Args.insert(merged.Args.end(), out.Args.begin(), out.Args.end());
  merged.Origins.insert(merged.Origins.end(), out.Origins.begin(), out.Origins.end());
  return merged;
}

std::string MakeProject(const std::vector<std::string> &Args, const std::string &ProjectPath) {
  const bool here = ProjectPath.empty() || ProjectPath == "-";
  const fs::path folder = here ? fs::path() : fs::absolute(fs::path(ProjectPath).parent_path()).lexically_normal();
  // A path of the command line (relative to the current folder), as the file's folder sees it.
  auto relocated = [&](const std::string &path) {
    if (here || fs::path(path).is_absolute()) return path;
    const fs::path relative = fs::absolute(path).lexically_normal().lexically_relative(folder);
    return relative.empty() ? fs::absolute(path).generic_string() : relative.generic_string();
  };
  std::map<const TProjectKey *, std::vector<std::string>> given;
  for (size_t i = 0; i < Args.size(); ++i) {
    const TProjectKey *key = ProjectKeyOfOption(Args[i]);
    if (key == nullptr) throw EUsageError("unknown argument " + Args[i]);
    if (key->Value == V::Flag) {
      given[key] = {"true"};
      continue;
    }
    if (i + 1 >= Args.size()) throw EUsageError(Args[i] + " needs a value");
    std::string value = Args[++i];
    if (value != Trimmed(value) || value.find_first_of("\r\n") != std::string::npos)
      throw EUsageError(Args[i - 1] + ": a value with blanks at its ends or a line break does not fit a project line");
    std::string path = key->Value == V::Path ? value : std::string();
    if (key->Value == V::NamedPath && value.find('=') != std::string::npos) path = value.substr(value.find('=') + 1);
    std::error_code ec;
    if (key->MustExist && !path.empty() && !fs::exists(path, ec))
      throw Exception(Args[i - 1] + " " + value + ": no such file or folder");
    if (key->Value == V::Path) value = relocated(value);
    if (key->Value == V::NamedPath && !path.empty()) value = value.substr(0, value.find('=') + 1) + relocated(path);
    std::string utf8;
    if (!ArgumentToUtf8(value, utf8)) throw EUsageError(Args[i - 1] + ": the text is not valid in this system's encoding");
    given[key].push_back(utf8);
  }
  std::string text =
      "# A SetVestrel project: vestrelpack build " + (here ? std::string("setup.vproj") : fs::path(ProjectPath).filename().string()) +
      " [OPTIONS] builds the launcher.\n"
      "# One key per option of build, named without its dashes; a repeated option is a key a\n"
      "# line. Relative paths are from this file's folder. An option given to build replaces\n"
      "# the key of its name here. '#' lines are comments; the commented-out keys show a\n"
      "# default or an example.\n";
  for (const TProjectKey &k : ProjectKeys) {
    if (k.Key == nullptr) {
      text += std::string("\n# ") + k.Comment + "\n";
      continue;
    }
    if (k.Comment != nullptr) text += std::string("# ") + k.Key + ": " + k.Comment + "\n";
    const auto it = given.find(&k);
    // build needs an output, so a project has one to edit.
    if (it == given.end() && std::string(k.Key) == "output")
      text += std::string(k.Key) + " = " + k.Example + "\n";
    else if (it == given.end())
      text += std::string("# ") + k.Key + " = " + k.Example + "\n";
    else
      for (const std::string &value : it->second) text += std::string(k.Key) + " = " + value + "\n";
  }
  return text;
}
