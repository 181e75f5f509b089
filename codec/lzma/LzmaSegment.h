// A segment of a compact LZMA package: the files of one stretch of the package, their
// bytes in one LZMA2 stream (the main stream) with a dictionary of its own, and the
// side streams of the files that went through the BCJ2 x86 filter.
//
// Portable: the tool writes segments (tools/pack/LzmaCompactPack), the package reader
// expands them through ExpandLzmaSegment. A segment's stored bytes, in this order:
//   side  an LZMA2 stream (lc 0, lp 2, its dictionary the side bytes it makes) of every
//         BCJ2 file's call stream, file after file, then every BCJ2 file's jump stream;
//         none when no file of the segment went through BCJ2
//   rc    every BCJ2 file's range-coded stream as it is, file after file
//   main  an LZMA2 stream of every file's bytes (a filtered file's main stream), file
//         after file with no flush between them, ending with the end marker
// The side streams come first, decoded whole into memory (a few percent of the code they
// were taken from), so that the main stream then runs from its first byte to its last.
// Segments share nothing: each can expand on a thread of its own.
// Not for: the list of files and segments (runner/package/CompactIndex carries it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "codec/common/PayloadSink.h"

enum class TLzmaFilter : uint8_t { None = 0, X86 = 1, Bcj2 = 2 };
constexpr uint8_t LzmaFilterCount = 3;

// One file of a segment, as its index tells it.
struct TLzmaSegmentFile {
  uint32_t Bytes = 0;  // the file's size
  uint32_t Crc = 0;    // its CRC-32, as zlib computes it
  TLzmaFilter Filter = TLzmaFilter::None;
  // BCJ2: the bytes of its call, jump and range-coded streams. Every call or jump target
  // taken out of the main stream goes to the call or jump stream whole.
  uint32_t CallBytes = 0, JumpBytes = 0, RcBytes = 0;
  uint64_t MainBytes() const { return uint64_t{Bytes} - CallBytes - JumpBytes; }
};

struct TLzmaSegment {
  uint32_t DictionaryBytes = 0;  // the main stream's
  uint64_t SideBytes = 0, RcBytes = 0, MainBytes = 0;  // the stored parts, in their order
  const TLzmaSegmentFile *Files = nullptr;
  size_t FileCount = 0;
  uint64_t StoredBytes() const { return SideBytes + RcBytes + MainBytes; }
};

// What a segment's files become, file by file in order; a file is opened only once the
// one before it is closed.
class TLzmaSegmentFiles {
public:
  virtual ~TLzmaSegmentFiles() = default;
  virtual TPayloadSink &Open(size_t File) = 0;
  // After the file's last byte: Checked says its size and CRC-32 matched. May raise, which
  // ends the segment's expansion with that error.
  virtual void Close(size_t File, bool Checked, uint32_t Crc) = 0;
};

// Expands the segment at Stored (Segment.StoredBytes() bytes) into Files. Progress gets
// the stored bytes of the segment taken so far after each chunk, ending at its size. A
// stream that does not decode, or makes more or fewer bytes than its files, raises
// ELzmaError; the file open at that moment is left unclosed (the caller knows which).
// Memory: the main stream's dictionary and the side streams decoded.
void ExpandLzmaSegment(const uint8_t *Stored, const TLzmaSegment &Segment, TLzmaSegmentFiles &Files,
                       const std::function<void(int64_t Position)> &Progress = {});
