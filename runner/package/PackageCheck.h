// The check value of a launcher's package: whether the launcher file is still the one
// vestrelpack wrote, asked before the launcher writes anything.
//
// Portable: the packaging tool computes it over the resources it is about to write, the
// launcher over its own resources as the loader finds them, vestrelpack verify over the
// file it reads. It travels as the resource named PackageCheckName of type
// PackageCheckType, PackageCheckBytes long:
//   offset 0  4 bytes  "VCHK"
//   offset 4  4 bytes  the layout's version, 1 (little-endian)
//   offset 8  4 bytes  the value (little-endian)
// The value is the codec's CRC-32 register (CrcUpdateFast, started at FFFFFFFF, not
// inverted) over every covered resource, in the order of their (type, name) keys as
// UTF-16 code units, whatever order the resource directory lists them in. Covered: every
// RT_RCDATA resource (HEADER and the payloads) and PackageFormType/PackageFormName. Each
// resource is framed by its keys and size, so that a renamed, moved, removed or shortened
// one changes the value too:
//   type's length in UTF-16 units (4 bytes), its units (2 bytes each), name's length
//   (4 bytes), its units, the data's size (8 bytes), the data; all little-endian.
// A key is the name as the directory stores it (vestrelpack writes capitals), or an id
// as '#' and its decimal digits (RT_RCDATA is "#10"); a name of several languages counts
// by the one the lookup finds (vestrelpack writes one, language neutral).
// A launcher without the resource was built before the check: it runs unchecked.
//
// Not for: authenticity. Whoever changes a launcher on purpose can write the value anew;
// that is what a signature is for. Nor for the rest of the image (code, headers, the
// stub's other resources), which the PE checksum and the loader answer for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/package/PackageForm.h"

constexpr const char *PackageCheckType = PackageFormType;
constexpr const char *PackageCheckName = "CHECK";
constexpr size_t PackageCheckBytes = 12;
constexpr uint32_t PackageCheckVersion = 1;

// What the user is told when the value does not match (or the resource does not read).
constexpr const char *SDamagedPackage = "The setup file is damaged or incomplete. Download it again.";

// The type keys of the covered resources.
constexpr const char16_t *RcDataTypeKey = u"#10";
constexpr const char16_t *PackageFormTypeKey = u"VESTREL";

// One covered resource: its keys as above, and its bytes.
struct TCheckedResource {
  std::u16string Type, Name;
  const uint8_t *Data = nullptr;
  uint64_t Size = 0;
};

// The value over resources, given in any order.
uint32_t PackageCheckValue(std::vector<TCheckedResource> resources);

// The resource's bytes for value.
std::vector<uint8_t> FormatPackageCheck(uint32_t value);
// The value the resource carries; false when data is no check resource of this layout
// (another size, magic or version): the launcher takes that for damage too.
bool ParsePackageCheck(const uint8_t *data, size_t size, uint32_t &value);

// An id's key: '#' and its decimal digits.
std::u16string ResourceIdKey(uint16_t id);
