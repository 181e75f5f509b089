// The packaging tool's check of a setup manifest, before a launcher is built from it.
//
// The launcher reads the manifest with no checks at all: a wrong line shows up only on
// the customer's machine, as a missing file, a file written twice or a command that
// cannot start. CheckManifest refuses every such line at build time, with a message
// that names the line, and returns what the build needs: the HEADER resource text (the
// same lines, each ended by CR LF) and the payload entries, each name once.
//
// Input lines may end in LF or CR LF; a UTF-8 byte-order mark is left out, UTF-16 is
// refused. A launcher's HEADER (CheckManifest) loses its trailing empty lines; an empty
// line with entries after it is refused (the launcher would never read them). A
// vendor's manifest file (CheckSourceManifest) may hold comment lines, whose first
// character other than blanks and tabs is '#', and blank lines anywhere: HEADER is
// written without them, and messages name the file's own lines. The lines are read back
// with the launcher's own reader (runner/package/Manifest.h), so what is checked is what the
// launcher will see.
//
// Not for: reading the sources or compressing (the caller does that), nor checks of the
// command arguments, which are the setup program's business (but for the placeholder of
// the launcher's own arguments, runner/PassedArguments.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "runner/package/PackageForm.h"

VESTREL_DECLARE_EXCEPTION(EManifestError, Exception);  // "line %d: ..."

struct TManifestEntry {
  int Line = 0;          // 1-based line of the manifest
  std::string Name;      // payload resource name, as written
  std::string FileName;  // file name in the temporary directory
};

struct TCheckedManifest {
  std::string Header;                   // HEADER resource text, CR LF line ends
  std::string CommandLine;              // line 1
  std::vector<TManifestEntry> Entries;  // one per distinct name, in manifest order (no folder entries)
  TPackageForm Form;                    // the form the manifest needs: a tree, UTF-8 names
  bool SkippedBom = false;              // the text began with a UTF-8 byte-order mark, left out
  std::vector<std::string> Warnings;    // "line %d: ..." of what works but may not everywhere
};

// sourceExists(fileName) tells whether the source file for an entry can be read.
// Text outside ASCII is refused unless InCodePage says it is in the target systems' ANSI
// code page already (a built launcher's HEADER) or Form says UTF-8 names (it must be
// UTF-8 then). Form: the launcher's own form; its Tree lets file names be paths
// (components checked one by one, folder entries "=DIR\", no two names Windows takes
// for one).
TCheckedManifest CheckManifest(const std::string &text,
                               const std::function<bool(const std::string &fileName)> &sourceExists,
                               bool InCodePage = false, const TPackageForm &Form = TPackageForm());

// A vendor's manifest file, in UTF-8. Its form follows from it: a tree when a file name
// holds '\'; UTF-8 names when Utf8Names asks for them, or when text outside ASCII comes
// without a code page. CodePage N (not with UTF-8 names): the HEADER is made in that ANSI
// code page (ConvertToCodePage), while Entries keep the UTF-8 file names of the sources.
// SourceFolder: where sourceExists looks, as the vendor should read it in the message of
// a missing source ("not found in files (/home/v/files)"); empty leaves the place out.
TCheckedManifest CheckSourceManifest(const std::string &text,
                                     const std::function<bool(const std::string &fileName)> &sourceExists,
                                     unsigned CodePage = 0, bool Utf8Names = false,
                                     const std::string &SourceFolder = std::string());
