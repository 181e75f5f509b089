// The package of `vestrelpack build --codec lzma-compact`: every file in one stream per
// segment, with no flush between files, and the manifest, sizes and check values in one
// compressed index (runner/package/CompactIndex.h has the layout, codec/lzma/LzmaSegment.h
// a segment's).
//
// Segments: a package up to LzmaCompactSegmentBytes is one segment, one stream with a
// dictionary as large as the package (rounded up as LZMA2 names sizes); a larger one is
// cut, at files' ends, into segments of about one size, at most that much each, unless a
// file alone is larger. Segments are encoded on Jobs threads and expand on several threads
// in the launcher; the bytes are the same for any number of threads.
// Files: x86 code, 32-bit and 64-bit (TakesX86Filter), goes through the two-stream x86
// filter (BCJ2), its call and jump streams into the segment's side stream; the others as
// they are. The stream holds code first, then the other files by extension, each kind by
// path.
// Memory: per thread an encoder (about 11 times its dictionary), a file of code with its
// four streams, and the segment's output.
// Not for: the launcher's limits (the caller checks them), the order of the files (the
// caller's: each payload once, at its first entry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/LzmaPack.h"

// The largest segment of one stream, and so the largest dictionary it takes: what the
// i686 launcher can hold beside its image.
constexpr uint64_t LzmaCompactSegmentBytes = uint64_t{256} << 20;
// Where the kind of files changes, a segment of at least this much ends and another as
// large begins.
constexpr uint64_t LzmaKindSegmentBytes = uint64_t{16} << 20;

struct TLzmaCompactOptions {
  unsigned Jobs = 1;
  uint32_t DictionaryBytes = 0;  // 0: the segment's size, rounded up, at most LzmaCompactSegmentBytes
  TX86Policy X86 = TX86Policy::AllX86;
  uint64_t SegmentBytes = LzmaCompactSegmentBytes;
  uint64_t KindSegmentBytes = LzmaKindSegmentBytes;  // measurement only; the default ships
  bool Extreme = true;                              // preset 9 extreme, or preset 9
};

struct TLzmaCompactPack {
  std::vector<uint8_t> Header;  // the compressed index
  std::vector<uint8_t> Stream;  // every segment's stored bytes
  uint32_t DictionaryBytes = 0;  // the largest segment's
  size_t Segments = 0, FilteredFiles = 0;
};

// The package of Sources (each payload once; Entries[i] the manifest entry Sources[i] is
// written for) with Manifest as the index's manifest. Progress ("compressing") goes to
// standard error. Raises the error of the earliest failing segment.
TLzmaCompactPack PackLzmaCompact(const std::vector<TPayloadSource> &Sources, const std::vector<int32_t> &Entries,
                                 const std::string &Manifest, const TLzmaCompactOptions &Options);
