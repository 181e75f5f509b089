// The payloads of `vestrelpack build --codec lzma`: every file in manifest order through
// one solid LZMA2 stream made by liblzma, cut into one piece per file
// (codec/lzma/LzmaPieces.h has the piece's layout).
//
// Stream: LZMA2 at preset 9 extreme, its dictionary the package's size rounded up to
// what LZMA2 names (4 KiB at least, LzmaDefaultDictionaryBytes at most). Files of x86
// code (a PE image for i386 with a code section) go through liblzma's x86 branch
// filter first, each from position 0; other files as they are. Every file's end is a
// sync flush, so its piece ends at a chunk boundary.
// Work: a joined input of more than LzmaSegmentBytes is cut into an even number of
// segments of one size, at most LzmaSegmentBytes each; each is encoded on its own, its
// first chunk resetting the dictionary (or, with PresetBytes, taking the bytes before it
// as a preset dictionary: matches reach across the cut, but liblzma's match finder takes
// the preset in several times as slowly as it encodes, so the shipped setting has none).
// A cut costs what matches across it would have saved: 1.35% of a 60 MB package of DLLs
// cut in two, so packages up to LzmaSegmentBytes stay one stream, and a segment is never
// much shorter than the largest dictionary, beyond which a solid stream cannot reach
// either. The segments go to Jobs threads; the pieces are the same for any number of them.
// Memory: per thread an encoder (about 11 times the dictionary) with its segment; the
// filtered x86 files and every piece.
// Not for: files taken as they are (--raw), or sizes past the launcher's limits (the
// caller checks them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack/PackPayloads.h"

constexpr uint32_t LzmaDefaultDictionaryBytes = uint32_t{64} << 20;
constexpr uint64_t LzmaSegmentBytes = uint64_t{128} << 20;
constexpr uint64_t LzmaPresetBytes = 0;

// Whether this tool was built with liblzma (the Windows build is not).
bool LzmaEncoderAvailable();

// The dictionary for a package of PackageBytes: its size rounded up to 2^n or 3 x 2^n
// bytes, 4 KiB to Most.
uint32_t LzmaDictionaryFor(uint64_t PackageBytes, uint32_t Most = LzmaDefaultDictionaryBytes);

// Which files go through the x86 branch filter.
enum class TX86Policy { Never, I386, AllX86 };
// Whether Size bytes at Data are a PE image of x86 code that Policy filters: the MZ and
// PE headers, the machine (i386, or x86_64 with AllX86) and a section of code.
bool TakesX86Filter(const uint8_t *Data, size_t Size, TX86Policy Policy = TX86Policy::I386);

struct TLzmaPackOptions {
  unsigned Jobs = 1;
  uint32_t DictionaryBytes = 0;  // 0: LzmaDictionaryFor the package
  TX86Policy X86 = TX86Policy::I386;
  uint64_t SegmentBytes = LzmaSegmentBytes;  // measurement only; the defaults ship
  uint64_t PresetBytes = LzmaPresetBytes;
};

struct TLzmaPack {
  std::vector<std::vector<uint8_t>> Pieces;  // one per source, in order
  uint32_t DictionaryBytes = 0;
  size_t FilteredFiles = 0;
};

// The pieces of Sources (all compressed; in manifest order, each file once). Progress
// ("compressing") goes to standard error as TProgress shows it. Raises the error of
// the earliest failing segment.
TLzmaPack PackLzmaPayloads(const std::vector<TPayloadSource> &Sources, const TLzmaPackOptions &Options);
