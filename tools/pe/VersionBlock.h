// The version block of an executable (RT_VERSION, VS_VERSIONINFO): read as a tree of
// nodes, edited, and written back, so that vestrelpack can put a vendor's names and
// numbers into the launcher.
//
// Layout of a node: 16-bit total length, 16-bit value length (in UTF-16 units for a
// text value, bytes for a binary one), 16-bit type (1 text, 0 binary), the key as a
// zero-terminated UTF-16 string, padding to 32 bits, the value, padding, the children.
// Offsets align relative to the block's start, which the resource data keeps aligned.
//
// Contract: ParseVersionBlock takes any bytes and returns the tree or raises
// EVersionBlockError (bounds checked, nesting limited). A block written by Serialize
// and read back gives the same tree, and an untouched tree serializes to the bytes it
// came from when those bytes follow the layout above (as resource compilers write it).
// Not for: choosing languages or code pages: strings go into the first string table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Exception.h"

VESTREL_DECLARE_EXCEPTION(EVersionBlockError, Exception);

struct TVersionNode {
  std::u16string Key;
  uint16_t Type = 0;         // 1 text, 0 binary
  uint16_t ValueLength = 0;  // as stored: UTF-16 units (text) or bytes (binary)
  std::vector<uint8_t> Value;
  std::vector<TVersionNode> Children;

  const TVersionNode *Child(const std::u16string &key) const;
  TVersionNode *Child(const std::u16string &key);
};

TVersionNode ParseVersionBlock(const std::vector<uint8_t> &bytes);
std::vector<uint8_t> SerializeVersionBlock(const TVersionNode &root);

// A version number as four 16-bit parts (major, minor, build, revision).
using TVersionNumber = std::array<uint16_t, 4>;

// "1", "1.2", "1.2.3" or "1.2.3.4" with decimal parts up to 65535 (missing parts 0);
// raises EVersionBlockError otherwise.
TVersionNumber ParseVersionNumber(const std::string &text);

// Sets key to text in the first string table of StringFileInfo (added when missing).
void SetVersionString(TVersionNode &root, const std::u16string &key, const std::u16string &text);
// The text of key in the first string table, up to its first zero; empty when missing.
std::u16string VersionString(const TVersionNode &root, const std::u16string &key);
// Sets the file or the product version number of the fixed part (VS_FIXEDFILEINFO).
void SetFixedVersion(TVersionNode &root, bool product, const TVersionNumber &number);
TVersionNumber FixedVersion(const TVersionNode &root, bool product);
