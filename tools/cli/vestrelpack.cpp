// vestrelpack: builds and inspects SetVestrel launchers and their payload streams.
//
// Dispatches the first argument to one command of the table below. Exit status: 0 on
// success, 1 when a command fails (its message on standard error), 2 for a usage error.
// Commands live in their own files and are declared in Subcommands.h.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/pe/AppManifest.h"
#include "tools/pe/Branding.h"
#include "tools/pe/LauncherLanguages.h"
#include "tools/cli/Subcommands.h"
#include "tools/cli/Output.h"

namespace {

struct TCommand {
  const char *Name;
  int (*Handler)(const TArgs &Args);
  const char *Usage;    // arguments, after the command name
  const char *Summary;  // one line for --help
};

const TCommand Commands[] = {
    {"expand", CmdExpand, "INPUT OUTPUT | LAUNCHER.exe DIR",
     "decode the payload stream INPUT into OUTPUT (written only when the check value matches), or every file "
     "of a launcher of either codec into DIR"},
    {"compress", CmdCompress, "[--level N] INPUT OUTPUT",
     "compress INPUT into the payload stream OUTPUT, levels 1 (fastest) to 9 (smallest), default 6"},
    {"build", CmdBuild,
     "[--stub STUB.exe | --arch i686|x86_64] (--manifest MANIFEST [--dir DIR] | --dir DIR --command CMD "
     "[--command CMD]...) [--follow-links] [--codepage N | --names utf8] [--codec deflate|lzma|lzma-compact] [--level N | --dictionary MIB] [--segment MIB] [-j N] [BRANDING...] [MANIFEST OPTIONS...] "
     "-o OUT.exe\n"
     "       vestrelpack build [--stub STUB.exe | --arch i686|x86_64] --header FILE [--payload NAME=FILE]... "
     "[--raw NAME=FILE]... [--names utf8] [--codec deflate|lzma|lzma-compact] [--level N | --dictionary MIB] [-j N] ... -o OUT.exe\n"
     "       vestrelpack build PROJECT.vproj [OPTIONS...] | --project FILE [OPTIONS...]",
     "a launcher: STUB.exe with the checked manifest as HEADER and every file compressed into its payload resource "
     "(DIR defaults to the manifest's directory; with --command, every file of DIR is packed and the commands run "
     "one after another: no manifest needed), on N threads (-j, --jobs; default one per processor, the same "
     "launcher for any N); --codec lzma packs every file into one solid LZMA stream instead (smaller, slower to "
     "build; its dictionary sized to the package, at most 64 MiB unless --dictionary); --codec lzma-compact packs "
     "the manifest and every file's size and check value into one compressed index and every file into one stream "
     "per segment (the smallest launcher: x86 code through the two-stream BCJ2 filter, files ordered by kind; "
     "segments of at most --segment MIB, default 256, expand on several threads); a file that is a symbolic "
     "link out of its folder is refused unless --follow-links; PROJECT.vproj (or --project FILE) holds the options "
     "as key = value lines, its relative paths from its folder, and an option given with it replaces its key"},
    {"check", CmdCheck,
     "[--stub STUB.exe | --arch i686|x86_64] (--manifest MANIFEST [--dir DIR] | --dir DIR --command CMD... | "
     "--header FILE [--payload NAME=FILE]... [--raw NAME=FILE]...) [--follow-links] [--codepage N | --names utf8] | "
     "PROJECT.vproj [OPTIONS...]",
     "every check of build (manifest, files, stub), nothing compressed or written"},
    {"init", CmdInit,
     "--dir DIR --command CMD [--command CMD]... [--codepage N | --names utf8] [-o MANIFEST]\n"
     "       vestrelpack init --project BUILD OPTIONS... [-o PROJECT.vproj]",
     "write a manifest that packs every file of DIR and its subfolders and runs the commands (standard output "
     "without -o), to edit and build with --manifest; with --project, a project file of build's options "
     "instead (paths made relative to its folder, every other key commented out), to build with build "
     "PROJECT.vproj"},
    {"list", CmdList, "LAUNCHER.exe [--codepage N]",
     "print the manifest and every payload resource with its stored size (names of a single-byte manifest shown "
     "from code page N, or as their bytes \\xNN without it)"},
    {"verify", CmdVerify, "LAUNCHER.exe [--codepage N]",
     "decode every payload the manifest names and report its check value and expanded size (exit 1 if any fails)"},
};

// vestrelpack help manifest.
const char ManifestHelp[] =
    "THE MANIFEST\n"
    "A manifest says what a launcher unpacks and what it runs. build --manifest FILE reads\n"
    "it (ASCII or UTF-8, LF or CR LF line ends, a UTF-8 byte-order mark is left out) and\n"
    "stores it in the launcher as resource HEADER, without comments and blank lines:\n"
    "\n"
    "    # Acme Suite 2.1            lines whose first character other than blanks is '#'\n"
    "    setup.exe /Q core.pkg|setup.exe /Q extras.pkg\n"
    "    SETUP=setup.exe\n"
    "    CORE=core.pkg\n"
    "    EXTRAS=extras.pkg\n"
    "\n"
    "The first line that is no comment is the command line: one or more setup commands\n"
    "separated by '|'. The launcher runs them one after another in its temporary folder,\n"
    "waiting for each. A command's program is its text up to the first blank, a file name\n"
    "without blanks that must be one of the packed files; the rest are its arguments,\n"
    "passed as written (blanks are kept). The launcher puts the temporary folder's path\n"
    "before the command, so the program is always the packed one. The word <*> after a\n"
    "command's program takes what follows -- on the launcher's command line (Setup.exe /S\n"
    "-- INSTALLDIR=\"C:\\Acme\" /norestart), each argument quoted as Windows programs read\n"
    "it back; with no <*> in any command, the first command gets them at its end.\n"
    "\n"
    "Every further line is an entry NAME=FILE: the file FILE (looked for in the manifest's\n"
    "folder, or in --dir DIR) is compressed into the payload resource NAME, and the\n"
    "launcher expands it into its temporary folder as FILE before the first command runs.\n"
    "Nothing around '=' is trimmed.\n"
    "- NAME: printable ASCII, 1 to 255 characters, not beginning or ending with a blank,\n"
    "  not beginning with '#', not HEADER; compared without regard to case (stored in\n"
    "  capital letters). The same entry may be listed twice; the same name for two files\n"
    "  may not.\n"
    "- FILE: a file name, or a path below the temporary folder with '\\' between the names\n"
    "  (data\\levels\\one.lvl): the launcher makes the folders, and removes them again.\n"
    "  No name in it is one of the names Windows keeps for devices (NUL, CON, COM1, ...\n"
    "  with any extension), . or .., or holds characters Windows forbids (< > : \" / | ? *\n"
    "  and control characters) or ends in a dot or blank; no two entries write one file,\n"
    "  and no two names differ in letter case only (Windows takes them for one). Longer\n"
    "  than about 200 characters draws a warning (many programs cannot open such paths).\n"
    "- =FOLDER\\ (no NAME, a '\\' at the end) makes an empty folder.\n"
    "- Text outside ASCII (file names, arguments) makes the launcher read HEADER as UTF-8\n"
    "  on every Windows (--names utf8 asks for it). --codepage N instead converts it into\n"
    "  the ANSI code page of the systems the launcher is for (e.g. 1252 for Western\n"
    "  Europe). With UTF-8 names, NAME may hold letters beyond ASCII too.\n"
    "- Limits: each command with the temporary folder before it must fit a process\n"
    "  command line (32,766 characters); each file stays under 2 GiB, and the launcher\n"
    "  with its compressed payloads under 1.7 GB, which Windows maps whole.\n"
    "\n"
    "No list by hand: build --dir DIR --command \"setup.exe /Q core.pkg\" packs every file\n"
    "of DIR and its subfolders under its own path, every empty folder as =FOLDER\\, each\n"
    "payload named after its path in capital letters, and init writes that manifest out\n"
    "for editing. check runs every check of build and writes nothing.\n";

void PrintHelp(std::FILE *to) {
  std::fprintf(to,
               "usage: vestrelpack COMMAND [-q | --progress] ARGS...\n"
               "       vestrelpack help [COMMAND | manifest | texts] | --help | --version\n\ncommands:\n");
  for (const TCommand &c : Commands) std::fprintf(to, "  %s %s\n      %s\n", c.Name, c.Usage, c.Summary);
  std::fprintf(to,
               "\noptions of every command: -q (errors only), --progress (plain progress lines, e.g. for build\n"
               "logs; on a terminal a live line shows anyway); --option=value is --option value\n"
               "\nbuild, check: without --stub, the launcher stub installed with vestrelpack for --arch,\n"
               "i686 (the default) or x86_64\n"
               "\nexit status: 0 success, 1 failure (message on standard error), 2 usage error\n");
  std::fprintf(to, "\nbuild: BRANDING (the stub's own resources stay where none is given)\n%s", BrandingUsage);
  std::fprintf(to, "build: MANIFEST OPTIONS (an application manifest; without them the launcher has none)\n%s",
               AppManifestUsage);
  std::fprintf(to,
               "build: how the launcher runs (without these, as it always has)\n"
               "  --success-codes C,C,...  the setup commands' exit codes that count as success in a run with\n"
               "                           switches (0 among them; default 0,1641,1707,3010); the first other\n"
               "                           code ends the run with it\n"
               "  --never-child            refuse, with exit code 2 and no box, any argument that is no switch\n"
               "                           (child mode's two numbers included)\n"
               "  --run-folder NAME        an elevated run makes its private folder below %%ProgramData%%\\NAME,\n"
               "                           where execution policies let programs run (unelevated: %%TEMP%%)\n"
               "  --wait-for-children      a command has ended when every process it started has (a job\n"
               "                           object), not when its own process has\n");
  std::fprintf(to,
               "build: the launcher's own texts (without it, English)\n"
               "  --language TAG=FILE      its errors and its /? usage in the language TAG (de, ja, ... or a\n"
               "                           LANGID as 4 hex digits) for users of that UI language, from FILE\n"
               "                           (vestrelpack help texts writes one to translate); once per language\n");
}

void PrintUsage(const TCommand &c) { std::printf("usage: vestrelpack %s %s\n    %s\n", c.Name, c.Usage, c.Summary); }

const TCommand *FindCommand(const char *name) {
  for (const TCommand &c : Commands)
    if (std::strcmp(name, c.Name) == 0) return &c;
  return nullptr;
}

// The arguments after the command's name: --option=value split in two, -q and --progress
// taken out (they set the output mode).
TArgs CommandArgs(int argc, char **argv) {
  TArgs args;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const size_t eq = a.find('=');
    if (a == "-q" || a == "--quiet")
      OutputMode = TOutputMode::Quiet;
    else if (a == "--progress")
      OutputMode = OutputMode == TOutputMode::Quiet ? OutputMode : TOutputMode::ProgressLines;
    else if (a.compare(0, 2, "--") == 0 && eq != std::string::npos && eq > 2) {
      args.push_back(a.substr(0, eq));
      args.push_back(a.substr(eq + 1));
    } else {
      args.push_back(a);
    }
  }
  return args;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    PrintHelp(stderr);
    return 2;
  }
  const std::string first = argv[1];
  if (first == "--version") {
    std::printf("vestrelpack %s\n%s\nMIT License: free to use, copy, change and distribute; no warranty.\n",
                VESTREL_VERSION, VESTREL_COPYRIGHT);
    return 0;
  }
  if (first == "--help" || first == "-h" || first == "help") {
    if (argc == 3 && std::strcmp(argv[2], "manifest") == 0) {
      std::fputs(ManifestHelp, stdout);
      return 0;
    }
    if (argc == 3 && std::strcmp(argv[2], "texts") == 0) {
      std::fputs(LanguageFileTemplate().c_str(), stdout);
      return 0;
    }
    if (argc == 3) {
      const TCommand *c = FindCommand(argv[2]);
      if (c == nullptr) {
        std::fprintf(stderr, "vestrelpack: unknown command '%s'\n", argv[2]);
        return 2;
      }
      PrintUsage(*c);
      return 0;
    }
    PrintHelp(stdout);
    return 0;
  }
  const TCommand *c = FindCommand(argv[1]);
  if (c == nullptr) {
    std::fprintf(stderr, "vestrelpack: unknown command '%s'\n", argv[1]);
    PrintHelp(stderr);
    return 2;
  }
  const TArgs args = CommandArgs(argc, argv);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    PrintUsage(*c);
    return 0;
  }
  try {
    return c->Handler(args);
  } catch (const EUsageError &e) {
    std::fprintf(stderr, "vestrelpack: %s\nusage: vestrelpack %s %s\n", e.Message().c_str(), c->Name, c->Usage);
    return 2;
  } catch (const Exception &e) {
    std::fprintf(stderr, "vestrelpack: %s\n", e.Message().c_str());
    return 1;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "vestrelpack: %s\n", e.what());
    return 1;
  }
}
