// TPEImage: a portable reader and writer of Windows executables (PE32 and PE32+),
// made for one job: adding or replacing resources in a copy of a stub executable, on
// any host, without a Windows toolchain.
//
// Contract:
// - The constructor parses the headers, the section table and the whole resource tree
//   of an image held in memory. The input may be damaged or hostile: every offset and
//   size is checked against the file, the resource tree is walked at most three levels
//   deep and no directory is visited twice, so a malformed file raises EPEFormatError
//   with a plain message; it never reads out of bounds and never loops. The walk's work
//   is bounded by the file's size: a directory holds at most 65535 entries (what Save
//   can write back), and the entries, the name characters and the data read in all may
//   not take more bytes than the file has, so that parts shared or overlapping are not
//   read over and over. Data entries that name the very same bytes (one offset, one size:
//   identical files stored once) are read once and kept shared (TResourceData::Shared).
// - Save() writes a new image: the resource section is rebuilt from the tree (every
//   resource of the stub kept unless replaced), in place when it is the image's last
//   section or followed only by the base relocation section (which then moves behind
//   it), else as a new last section ".rsrc"; SizeOfImage, the data directories, the
//   section sizes and the checksum are brought up to date. Resources that share their
//   bytes get one copy of them, each its own data entry pointing there. Nothing else moves: code,
//   data, debug data and the COFF symbol table stay where they were. The output depends
//   on the input bytes only (no clock).
// - A signed image cannot keep its Authenticode signature once edited; StripSignature()
//   drops the certificate table and clears its directory entry. Save() does that too and
//   the caller learns it from Signed() beforehand.
//
// Not for: editing code or imports, images without a section table room for one more
// header when their resource section is not last (refused), or 16-bit and ROM images.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rtl/Exception.h"

VESTREL_DECLARE_EXCEPTION(EPEFormatError, Exception);

// Resource types of the resource directory's first level.
constexpr uint16_t RT_DIALOG_ID = 5;
constexpr uint16_t RT_RCDATA_ID = 10;
constexpr uint16_t LANG_NEUTRAL_ID = 0;

// One key of the resource directory: a 16-bit id or a UTF-16 name.
struct TResourceKey {
  bool IsName = false;
  uint16_t Id = 0;
  std::u16string Name;

  static TResourceKey FromId(uint16_t id) { return TResourceKey{false, id, {}}; }
  // A name in UTF-8 (bytes that are no UTF-8: each its own unit), stored in capital
  // letters as resource compilers store them and as the loader capitalises what it
  // looks for (UpperCaseLetter).
  static TResourceKey FromName(const std::string &name);
  std::string ToString() const;  // the name in UTF-8 (control characters as '?'), or "#id"
};

// The order the loader's binary search needs: named entries first, compared as upper-case
// UTF-16 code units (a shorter prefix first), then ids ascending.
bool operator<(const TResourceKey &a, const TResourceKey &b);
bool operator==(const TResourceKey &a, const TResourceKey &b);

struct TResourceData {
  std::vector<uint8_t> Bytes;  // empty in an image read without its resources' bytes, or when Shared
  uint32_t CodePage = 0;
  uint64_t Size = 0;  // the bytes' count, also where they were not read
  // Bytes that other resources of the image have too, stored once in the file.
  std::shared_ptr<const std::vector<uint8_t>> Shared;

  const std::vector<uint8_t> &Contents() const { return Shared ? *Shared : Bytes; }
};

// type -> name -> language -> data, each level in directory order.
using TResourceLangs = std::map<TResourceKey, TResourceData>;
using TResourceNames = std::map<TResourceKey, TResourceLangs>;
using TResourceTree = std::map<TResourceKey, TResourceNames>;

// Receives a saved image piece by piece, in file order.
using TPEWriter = std::function<void(const uint8_t *Data, size_t Size)>;

class TPEImage {
public:
  // Parses file; raises EPEFormatError naming the first fault found. Without
  // ReadResourceBytes the resources keep their sizes but not their bytes (a check of an
  // image that is not to be held twice); such an image cannot be saved.
  explicit TPEImage(std::vector<uint8_t> file, bool ReadResourceBytes = true);

  bool Is64() const { return is64_; }
  // True when the security directory holds a certificate table (an Authenticode signature).
  bool Signed() const { return securitySize_ != 0; }
  const TResourceTree &Resources() const { return resources_; }

  // Adds or replaces resource (type, name) with one language-neutral entry; every
  // earlier language of that name goes.
  void SetResource(const TResourceKey &type, const TResourceKey &name, std::vector<uint8_t> bytes);
  // Adds or replaces the entry of one language of resource (type, name id); its other
  // languages stay.
  void SetResource(const TResourceKey &type, const TResourceKey &name, uint16_t language, std::vector<uint8_t> bytes);
  // The same with bytes that every resource set with the same pointer shares: the saved
  // image holds them once.
  void SetSharedResource(const TResourceKey &type, const TResourceKey &name,
                         std::shared_ptr<const std::vector<uint8_t>> shared);
  // Removes every resource of type (all names, all languages).
  void RemoveResources(const TResourceKey &type) { resources_.erase(type); }
  // The first language of (type, name), name compared without regard to ASCII case;
  // nullptr when there is none.
  const TResourceData *FindResource(const TResourceKey &type, const std::string &name) const;

  // Removes every language of resource (type, name), name compared without regard to
  // ASCII case; false when there was none.
  bool RemoveResource(const TResourceKey &type, const std::string &name);

  // The checksum field of the file as read, and the checksum its bytes give.
  uint32_t StoredCheckSum() const;
  uint32_t ComputedCheckSum() const;

  void StripSignature();
  // The edited image (see the contract above). Raises EPEFormatError when the section
  // table has no room for the new section header.
  std::vector<uint8_t> Save();
  // The same image handed to Out piece by piece in file order, for a caller done with the
  // image: each resource's bytes go to Out straight from the image and are freed once
  // given, so that the image's resources and the saved file are never held whole at
  // once. Afterwards the image has no resources, also when Out raised; the refusals of
  // Save come before Out is first called and leave every resource in place.
  void SaveAndRelease(const TPEWriter &Out);

  // The PE checksum of image as the loader and imagehlp compute it, with the checksum
  // field at checksumOffset counted as zero.
  static uint32_t CheckSum(const std::vector<uint8_t> &image, size_t checksumOffset);

private:
  struct TSection {
    char Name[8];
    uint32_t VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData;
    uint32_t Characteristics;
    size_t HeaderOffset;  // where its 40-byte header sits in the file
  };

  void ParseHeaders();
  void ParseResources();
  // Where the walk is: the type and name above the directory being read, and their maps
  // in resources_ once a leaf needed them (looked up once per directory, not per leaf).
  struct TWalk {
    TResourceKey Path[2];
    TResourceNames *Names = nullptr;
    TResourceLangs *Langs = nullptr;
  };
  void ReadDirectory(uint32_t offset, int level, TWalk &walk);
  uint32_t ResourceRva(uint32_t offset) const;
  TResourceKey ReadKey(uint32_t nameField);
  // [rva, rva + size) inside the file-backed part of one section, or EPEFormatError.
  const uint8_t *Span(uint32_t rva, uint32_t size, const char *what) const;
  // The resource section at sectionRva: its bytes up to the data, and where in it each
  // resource's bytes go, in order.
  struct TResourceBlob {
    size_t At;
    const std::vector<uint8_t> *Bytes;
    std::vector<TResourceData *> Holders;  // the resources whose bytes these are
  };
  struct TResourceLayout {
    std::vector<uint8_t> Head;
    std::vector<TResourceBlob> Data;
    uint64_t Size = 0;
  };
  void PutResource(const TResourceKey &type, const TResourceKey &name, TResourceData data);
  TResourceLayout LayOutResources(uint32_t sectionRva);
  // Save's work: the file to Out; release frees each resource once given, and *writing
  // (when given) is set just before the first piece goes out.
  void Write(const TPEWriter &Out, bool release, bool *writing = nullptr);
  // The checksum's one's-complement sum of the 16-bit words at data (a last odd byte
  // alone), those at skipAt..skipAt+3 left out, folded into sum.
  static uint32_t WordSum(const uint8_t *data, size_t size, uint32_t sum, size_t skipAt = SIZE_MAX);
  // Field 0 (RVA) or 1 (size) of data directory index; 0 when the image has none.
  uint32_t Directory(uint32_t index, int field) const;
  // True when no data directory but allowed (and the security directory) points into s.
  bool OnlyDirectoryIn(const TSection &s, uint32_t allowed) const;

  std::vector<uint8_t> file_;
  bool readBytes_ = true;
  bool is64_ = false;
  size_t peOffset_ = 0, optOffset_ = 0, dirOffset_ = 0, sectionTableOffset_ = 0;
  uint32_t numDirs_ = 0;
  uint32_t sectionAlignment_ = 0, fileAlignment_ = 0, sizeOfHeaders_ = 0;
  std::vector<TSection> sections_;
  uint32_t resourceRva_ = 0, resourceSize_ = 0;
  uint32_t securityOffset_ = 0, securitySize_ = 0;
  TResourceTree resources_;
  std::set<uint32_t> visited_;  // directories seen while parsing
  uint64_t dataTotal_ = 0;      // resource bytes copied while parsing
  uint64_t entryTotal_ = 0;     // directory entries read while parsing
  uint64_t nameTotal_ = 0;      // name characters read while parsing
  // Data read while parsing, by RVA and size: the first resource that has them.
  std::map<std::pair<uint32_t, uint32_t>, TResourceData *> spans_;
};
