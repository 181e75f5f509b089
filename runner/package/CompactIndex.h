// The index of a compact LZMA package (the form codec=lzma-compact): the manifest, the
// segments and every file's size, check value and filter, compressed together in the
// HEADER resource, while the files' bytes travel in one resource, STREAM, segment after
// segment (codec/lzma/LzmaSegment.h has a segment's layout). Names and sizes cost a few
// bytes a file instead of a resource, a name and a directory entry each.
//
// Portable: the tool formats an index and compresses it, the package reader decodes and
// parses it. HEADER (numbers little-endian):
//   0  4  magic "VIDX"
//   4  4  the index's bytes once decoded (at most MaxCompactIndexBytes)
//   8     a raw LZMA2 stream of the index, ending with the end marker
// The index, its numbers unsigned LEB128 (7 bits a byte, low first) unless said:
//   manifest  its byte count, then its text: what HEADER holds in the other forms, but an
//             entry line NAME=FILE whose NAME is FILE in capitals with '_' for '\' (as
//             the tool names the files of a folder) as =FILE
//   names     the count of lines so shortened, then each one's line number (0 the first
//             line), as the difference from the one before
//   segments  their count; each: main stream dictionary bytes, file count, side bytes,
//             rc bytes, main bytes
//   files     segment after segment, in stream order, in columns (each a row per file):
//             entry   the manifest entry it is written for (the first entry naming its
//                     payload), as the difference from the entry after the file before,
//                     zigzag-coded (files in manifest order all code 0)
//             filter  one byte (TLzmaFilter)
//             bytes   its size
//             BCJ2    a BCJ2 file's call, jump and rc bytes (other files: none)
//             CRC-32  4 bytes
// Not for: the bytes of the files (LzmaSegment) or the order the tool chooses for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/lzma/LzmaSegment.h"

constexpr uint8_t CompactIndexMagic[4] = {'V', 'I', 'D', 'X'};
constexpr size_t CompactHeaderBytes = 8;
// Far beyond any manifest the tool writes (a million entries take about 60 MB), and what
// a 32-bit launcher can always allocate.
constexpr uint32_t MaxCompactIndexBytes = 256u << 20;
constexpr const char *CompactStreamName = "STREAM";

struct TCompactIndex {
  std::string Manifest;
  struct TSegment {
    uint32_t DictionaryBytes = 0;
    size_t FirstFile = 0, FileCount = 0;
    uint64_t SideBytes = 0, RcBytes = 0, MainBytes = 0;
    uint64_t StoredBytes() const { return SideBytes + RcBytes + MainBytes; }
  };
  std::vector<TSegment> Segments;
  std::vector<TLzmaSegmentFile> Files;  // in stream order
  std::vector<int32_t> Entries;         // each file's manifest entry

  // Segment S as the expander takes it; its files stay in this index.
  TLzmaSegment Segment(size_t S) const;
  uint64_t StoredBytes() const;  // STREAM's size
};

// The payload name a file name gives when the name was made from it, as the tool's
// manifests name files: capitals, '_' for '\'.
std::string NameFromFile(const char *File, size_t Size);
// Each line's bounds in Text: [begin, end) without its CR LF or LF.
std::vector<std::pair<size_t, size_t>> ManifestLines(const std::string &Text);

// The index's bytes, before compression (CompactIndexWrite.cpp: the tool's half).
std::string FormatCompactIndex(const TCompactIndex &Index);
// Reads them; ELzmaError "Incorrect format" for anything that is not an index, whatever
// the bytes (counts are checked against what is left before anything is allocated).
TCompactIndex ParseCompactIndex(const uint8_t *Data, size_t Size);

// HEADER's bytes around an index compressed by the caller (a raw LZMA2 stream).
std::string FormatCompactHeader(const std::string &Index, const std::string &Compressed);
// Decodes and parses HEADER; ELzmaError for anything that is not one.
TCompactIndex ReadCompactHeader(const uint8_t *Data, size_t Size);
