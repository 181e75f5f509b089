// A vendor's project file (setup.vproj): every option of vestrelpack build in one file to
// keep beside the product and diff, read by `build PROJECT` and `check PROJECT`, written
// by `init --project`.
//
// The form is one "key = value" line per option, the key being the option's name without
// its dashes (output for -o, jobs for -j); lines whose first character other than blanks
// is '#' and blank lines are comments; blanks around '=' and at the line's ends are left
// out, everything else of the value is taken as written (quotes and '\' included, as a
// command line of Windows writes them). A repeated option (command, payload, raw, the
// scaled pictures) is one key a line, in order; a flag takes true or false. Relative
// paths are relative to the project file's folder.
//
// Contract: the project becomes the argument list build already takes (one reader of
// what an option means), so that a project and its command line make the same launcher
// byte for byte. An option on the command line replaces the file's key of that name (a
// repeated key's whole list), and the keys of its group (stub and arch, names and
// codepage, manifest, header and command, dpi-aware and dpi-awareness). Faults of the
// file (an unknown key, a value a key cannot take, a single key given twice, a file it
// names that is missing) raise EProjectError "FILE line N: ...".
// Not for: the manifest (what the launcher unpacks and runs), which stays a file of its
// own or is made from dir and command.
#pragma once

#include <string>
#include <vector>

#include "rtl/Exception.h"

// A fault of the project file, naming it and the line: exit status 1.
VESTREL_DECLARE_EXCEPTION(EProjectError, Exception);

// What a project file is called: `build NAME.vproj` takes it as the project.
constexpr char ProjectExtension[] = ".vproj";

enum class TProjectValue {
  Flag,       // true or false: the option given, or not
  Text,       // the option's value as written
  Path,       // a file or folder, relative to the project's folder
  NamedPath,  // NAME=FILE (or PERCENT=FILE), FILE relative to the project's folder
};

struct TProjectKey {
  const char *Key;
  const char *Option;  // as build takes it: "--dir", "-o"
  TProjectValue Value;
  bool Repeated;      // one key a value, in order (--command)
  bool MustExist;     // a path that is read, so missing is a fault of its line
  const char *Group;  // keys that replace each other from the command line; "" for none
  const char *Example;  // init's commented-out line: the default, or a value to edit
  const char *Comment;  // init's line above it
};

// Every key, in the order init writes them; the heading lines init puts between groups
// are rows whose Key is nullptr and Comment is the heading.
extern const TProjectKey ProjectKeys[];
extern const size_t ProjectKeyCount;

// The key of option (either spelling: "-o" and "--output"), or nullptr.
const TProjectKey *ProjectKeyOfOption(const std::string &Option);

// One argument of the list given to build, with where it came from.
struct TProjectArgs {
  std::vector<std::string> Args;
  std::vector<std::string> Origins;  // per argument: "FILE line N" for the file's, "" for the command line's
};

// The project named by CommandLine (build's arguments: a first argument NAME.vproj, or
// --project FILE), its keys as options before the command line's, less those the
// command line replaces. Without a project, CommandLine as it is, every origin "".
TProjectArgs WithProject(const std::vector<std::string> &CommandLine);

// The project's text (Path names it in messages, and its folder is what relative paths
// are relative to) as build's options, in the file's order.
TProjectArgs ReadProject(const std::string &Text, const std::string &Path);

// A project for init --project: Args (build's options, paths relative to the current
// folder) as keys, paths made relative to the folder of ProjectPath ("" or "-": the
// current one), each group with its comment, and every other key commented out.
std::string MakeProject(const std::vector<std::string> &Args, const std::string &ProjectPath);
