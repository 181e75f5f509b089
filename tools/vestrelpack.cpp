// vestrelpack: builds and inspects SetVestrel launchers and their payload streams.
//
// Dispatches the first argument to one command of the table below. Exit status: 0 on
// success, 1 when a command fails (its message on standard error), 2 for a usage error.
// Commands live in their own files and are declared in Commands.h.
#include <cstdio>
#include <cstring>
#include <exception>

#include "tools/AppManifest.h"
#include "tools/Branding.h"
#include "tools/Commands.h"

namespace {

struct TCommand {
  const char *Name;
  int (*Handler)(const TArgs &Args);
  const char *Usage;    // arguments, after the command name
  const char *Summary;  // one line for --help
};

const TCommand Commands[] = {
    {"expand", CmdExpand, "INPUT OUTPUT",
     "decode the payload stream INPUT into OUTPUT (written only when the check value matches)"},
    {"compress", CmdCompress, "[--level N] INPUT OUTPUT",
     "compress INPUT into the payload stream OUTPUT, levels 1 (fastest) to 9 (smallest), default 6"},
    {"build", CmdBuild,
     "--stub STUB.exe (--manifest MANIFEST [--dir DIR] | --header FILE [--payload NAME=FILE]... "
     "[--raw NAME=FILE]...) [--level N] [BRANDING...] [MANIFEST OPTIONS...] -o OUT.exe",
     "a launcher: STUB.exe with the checked manifest as HEADER and every file compressed into its payload resource "
     "(DIR defaults to the manifest's directory)"},
    {"list", CmdList, "LAUNCHER.exe", "print the manifest and every payload resource with its stored size"},
    {"verify", CmdVerify, "LAUNCHER.exe",
     "decode every payload the manifest names and report its check value and expanded size (exit 1 if any fails)"},
};

void PrintHelp(std::FILE *to) {
  std::fprintf(to, "usage: vestrelpack COMMAND ARGS...\n       vestrelpack --help\n\ncommands:\n");
  for (const TCommand &c : Commands) std::fprintf(to, "  %s %s\n      %s\n", c.Name, c.Usage, c.Summary);
  std::fprintf(to, "\nbuild: BRANDING (the stub's own resources stay where none is given)\n%s", BrandingUsage);
  std::fprintf(to, "build: MANIFEST OPTIONS (an application manifest; without them the launcher has none)\n%s",
               AppManifestUsage);
  std::fprintf(to, "\nexit status: 0 success, 1 failure (message on standard error), 2 usage error\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    PrintHelp(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "help") == 0) {
    PrintHelp(stdout);
    return 0;
  }
  for (const TCommand &c : Commands) {
    if (std::strcmp(argv[1], c.Name) != 0) continue;
    const TArgs args(argv + 2, argv + argc);
    try {
      return c.Handler(args);
    } catch (const EUsageError &e) {
      std::fprintf(stderr, "vestrelpack: %s\nusage: vestrelpack %s %s\n", e.Message().c_str(), c.Name, c.Usage);
      return 2;
    } catch (const Exception &e) {
      std::fprintf(stderr, "%s\n", e.Message().c_str());
      return 1;
    } catch (const std::exception &e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "vestrelpack: unknown command '%s'\n", argv[1]);
  PrintHelp(stderr);
  return 2;
}
