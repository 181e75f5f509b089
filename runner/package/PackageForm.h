// The form a launcher's package was built in, when it is not the default one.
//
// Portable: the packaging tool writes it, the launcher and the tool's list/verify/expand
// read it. It travels as the resource named PackageFormName of type PackageFormType:
// a type of its own, so that no payload name (all RT_RCDATA) can ever meet it. A
// launcher without that resource has the default form in every respect, which is what
// a package built without any of the choices below gets, byte for byte.
// Text: one "key=value" line per choice, CR LF after each, keys in the order below,
// a key only when its value differs from the default. A key or value this launcher does
// not know makes the form unreadable (EPackageForm): an older launcher cannot expand a
// newer package correctly, and must say so rather than guess.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Exception.h"

VESTREL_DECLARE_EXCEPTION(EPackageForm, Exception);

constexpr const char *PackageFormType = "VESTREL";
constexpr const char *PackageFormName = "FORM";

enum class TPayloadCodec : uint8_t { Deflate, Lzma, LzmaCompact };

struct TPackageForm {
  // names=utf8: the manifest's text is UTF-8, not the system's ANSI code page.
  bool Utf8Names = false;
  // tree=1: a file name is a relative path, components separated by '\'.
  bool Tree = false;
  // codec=lzma: the payloads are one solid LZMA stream (codec/ documents its layout);
  // codec=lzma-compact: the files are in the index's stream (runner/package/CompactIndex.h).
  TPayloadCodec Codec = TPayloadCodec::Deflate;

  // What the vendor chose at build time of how the launcher runs, beyond the package:
  // child=never: the launcher is never a child; an argument that is no switch gets the
  // usage (exit 2), not child mode's box.
  bool NeverChild = false;
  // success=C,C,...: the setup commands' exit codes that count as success in a run with
  // switches (decimal, 0 to 4294967295, ascending, each once); empty: DefaultSuccessCodes.
  std::vector<uint32_t> SuccessCodes;
  // runfolder=NAME: an elevated run makes its private folder below %ProgramData%\NAME (a
  // folder name, no path) instead of the user's temporary folder.
  std::string RunFolder;
  // wait=job: a command has ended when every process it started has (a job object).
  bool WaitForJob = false;

  bool IsDefault() const { return *this == TPackageForm(); }
  bool operator==(const TPackageForm &other) const {
    return Utf8Names == other.Utf8Names && Tree == other.Tree && Codec == other.Codec &&
           NeverChild == other.NeverChild && SuccessCodes == other.SuccessCodes && RunFolder == other.RunFolder &&
           WaitForJob == other.WaitForJob;
  }
};

// The exit codes of setup commands that count as success when the vendor listed none:
// what deployment tools read as success (0, 1707) and as a reboot asked for (3010, 1641).
constexpr uint32_t DefaultSuccessCodes[] = {0, 1641, 1707, 3010};

// Whether a manifest's entry line (Name=FileName) makes its package a tree: its file
// name holds '\'. The one rule by which the tool works out tree=1 from a manifest.
bool EntryMakesATree(const std::string &line);

// The resource's text for form; empty for the default form (write no resource then).
std::string FormatPackageForm(const TPackageForm &form);
// Reads that text; raises EPackageForm "Unknown package form: %s" naming the first line
// it cannot take (an unknown key or value, a line without '=').
TPackageForm ParsePackageForm(const std::string &text);
