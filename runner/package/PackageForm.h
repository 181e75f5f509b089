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

#include "rtl/Exception.h"

VESTREL_DECLARE_EXCEPTION(EPackageForm, Exception);

constexpr const char *PackageFormType = "VESTREL";
constexpr const char *PackageFormName = "FORM";

enum class TPayloadCodec : uint8_t { Deflate, Lzma };

struct TPackageForm {
  // names=utf8: the manifest's text is UTF-8, not the system's ANSI code page.
  bool Utf8Names = false;
  // tree=1: a file name is a relative path, components separated by '\'.
  bool Tree = false;
  // codec=lzma: the payloads are one solid LZMA stream (codec/ documents its layout).
  TPayloadCodec Codec = TPayloadCodec::Deflate;

  bool IsDefault() const { return !Utf8Names && !Tree && Codec == TPayloadCodec::Deflate; }
  bool operator==(const TPackageForm &other) const {
    return Utf8Names == other.Utf8Names && Tree == other.Tree && Codec == other.Codec;
  }
};

// Whether a manifest's entry line (Name=FileName) makes its package a tree: its file
// name holds '\'. The one rule by which the tool works out tree=1 from a manifest.
bool EntryMakesATree(const std::string &line);

// The resource's text for form; empty for the default form (write no resource then).
std::string FormatPackageForm(const TPackageForm &form);
// Reads that text; raises EPackageForm "Unknown package form: %s" naming the first line
// it cannot take (an unknown key or value, a line without '=').
TPackageForm ParsePackageForm(const std::string &text);
