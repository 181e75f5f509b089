// vestrelpack: builds and inspects SetVestrel launchers and their payload streams.
//
// Dispatches the first argument to one command of the table below. Exit status: 0 on
// success, 1 when a command fails (its message on standard error), 2 for a usage error.
// Commands live in their own files and are declared in Subcommands.h.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/AppManifest.h"
#include "tools/Branding.h"
#include "tools/Subcommands.h"

namespace {

// Runs one command per process: the first argument picks a row of a constant table, the remaining
// arguments are normalized into a list, and the row's handler gets that list. The same rows supply
// the help and usage texts, so a command is found and described from one place. Output mode
// options are taken out and applied before the handler starts, so handlers never see them.
// Handlers report failure by return value or by exception, and main turns exceptions into a
// message and an exit status.
struct TCommand {
  const char *Name;
  // What it returns becomes the exit status of the process as it is; exceptions it raises are
  // mapped in main.
  int (*Handler)(const TArgs &Args);
  // Printed after the command's name, both in help and below a usage error. A text with a second
  // form carries its own line break and repeats the program and command name there.
  const char *Usage;    // arguments, after the command name
  const char *Summary;  // one line for --help
};

const TCommand Commands[] = {
    {"expand", CmdExpand, "INPUT OUTPUT",
     "decode the payload stream INPUT into OUTPUT (written only when the check value matches)"},
    {"compress", CmdCompress, "[--level N] INPUT OUTPUT",
     "compress INPUT into the payload stream OUTPUT, levels 1 (fastest) to 9 (smallest), default 6"},
    {"build", CmdBuild,
     "--stub STUB.exe (--manifest MANIFEST [--dir DIR] [--codepage N] | --header FILE [--payload NAME=FILE]... "
     "[--raw NAME=FILE]...) [--level N] [-j N] [BRANDING...] [MANIFEST OPTIONS...] -o OUT.exe",
     "a launcher: STUB.exe with the checked manifest as HEADER and every file compressed into its payload resource "
     "(DIR defaults to the manifest's directory) on N threads (-j, --jobs; default one per processor, the same "
     "launcher for any N)"},
    {"check", CmdCheck,
     "--stub STUB.exe (--manifest MANIFEST [--dir DIR] [--codepage N] | --header FILE [--payload NAME=FILE]... "
     "[--raw NAME=FILE]...)",
     "every check of build (manifest, files, stub), nothing compressed or written"},
    {"list", CmdList, "LAUNCHER.exe", "print the manifest and every payload resource with its stored size"},
    {"verify", CmdVerify, "LAUNCHER.exe",
     "decode every payload the manifest names and report its check value and expanded size (exit 1 if any fails)"},
};

void PrintHelp(std::FILE *to) {
  std::fprintf(to,
               "usage: vestrelpack COMMAND [-q | --progress] ARGS...\n"
               "       vestrelpack help [COMMAND] | --help | --version\n\ncommands:\n");
  for (const TCommand &c : Commands) std::fprintf(to, "  %s %s\n      %s\n", c.Name, c.Usage, c.Summary);
  std::fprintf(to,
               "\noptions of every command: -q (errors only), --progress (plain progress lines, e.g. for build\n"
               "logs; on a terminal a live line shows anyway); --option=value is --option value\n"
               "\nexit status: 0 success, 1 failure (message on standard error), 2 usage error\n");
  std::fprintf(to, "\nbuild: BRANDING (the stub's own resources stay where none is given)\n%s", BrandingUsage);
  std::fprintf(to, "build: MANIFEST OPTIONS (an application manifest; without them the launcher has none)\n%s",
               AppManifestUsage);
}

// Writes to standard output, as it serves requests for help only; main prints the usage that
// follows an error itself, on standard error.
void PrintUsage(const TCommand &c) { std::printf("usage: vestrelpack %s %s\n    %s\n", c.Name, c.Usage, c.Summary); }

// Matches the whole name with regard to case, with no abbreviations: "Build" or "comp" gives null.
// The pointer leads into the constant table and stays valid for the whole run.
const TCommand *FindCommand(const char *name) {
  for (const TCommand &c : Commands)
    if (std::strcmp(name, c.Name) == 0) return &c;
  return nullptr;
}

// The arguments after the command's name: --option=value split in two, -q and --progress
// taken out (they set the output mode).
TArgs CommandArgs(int argc, char **argv) {
  TArgs args;
  // Starts at 2 because argv[0] is the program and argv[1] the command's name.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // The first '=' is the one that splits, so --payload=NAME=FILE becomes "--payload" and
    // "NAME=FILE", with the second '=' left for the handler.
    const size_t eq = a.find('=');
    // Quiet wins in either order: -q after --progress replaces the mode, and --progress after -q
    // leaves it alone.
    if (a == "-q" || a == "--quiet")
      OutputMode = TOutputMode::Quiet;
    else if (a == "--progress")
      OutputMode = OutputMode == TOutputMode::Quiet ? OutputMode : TOutputMode::ProgressLines;
    else if (a.compare(0, 2, "--") == 0 && eq != std::string::npos && eq > 2) {
      // Reached only by arguments that begin with "--" and have a name before the '='. "--level=9"
      // becomes "--level" and "9", and "--level=" gives an empty value rather than none. A plain
      // NAME=FILE stays in one piece, and so does "--=x".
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
    std::printf("vestrelpack %s\n", VESTREL_VERSION);
    return 0;
  }
  if (first == "--help" || first == "-h" || first == "help") {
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
