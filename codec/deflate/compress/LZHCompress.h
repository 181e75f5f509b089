// The payload compressor: any byte sequence to a payload stream that TLZHBlock reads.
//
// Output: the magic number LZHMagic, DEFLATE blocks of the fixed and dynamic kinds only
// (each block's kind chosen by its exact size in bits), the CRC register after all input
// (no final inversion, two 16-bit fields, low half first) right after the final
// end-of-block code, then zero bits to the byte boundary and two zero bytes. With the
// magic number stripped, the blocks are a raw DEFLATE stream that any inflater reads.
// Levels 1 (fastest) to 9 (smallest): 1-3 greedy and 4-7 lazy parsing over hash chains,
// 8-9 an iterated cost-model parse over binary-tree matches. Blocks end where the
// statistics of the coded symbols change. Time and memory beyond the input are linear in
// the input, with the working set bounded per region; the output is written as it is made.
// Incompressible input grows by well under 1% (Huffman blocks of literals).
// One input may also be compressed in chunks, on as many threads as there are chunks,
// and the chunks joined into one stream (LZHCompressChunk, LZHJoinChunks).
// Not for: stored blocks (the format has none), zlib or gzip framing, preset dictionaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "rtl/Classes.h"

constexpr int LZHMinLevel = 1;
constexpr int LZHMaxLevel = 9;
constexpr int LZHDefaultLevel = 6;

// Called now and then with the number of input bytes compressed so far.
using TCompressProgress = std::function<void(uint64_t DoneBytes, uint64_t TotalBytes)>;

// Compresses Size bytes at Data into Output at Level (clamped to 1..9). Errors of
// Output's writes pass through unchanged.
void LZHCompress(const uint8_t *Data, size_t Size, TStream &Output, int Level = LZHDefaultLevel,
                 const TCompressProgress &Progress = {});

// The same with the input cut into pieces of at most PieceBytes: the match finder
// restarts at each piece after seeing the window before it. LZHCompress uses pieces of
// 512 MiB to keep positions small; tests use small ones to reach that path.
void LZHCompressInPieces(const uint8_t *Data, size_t Size, TStream &Output, int Level, size_t PieceBytes,
                         const TCompressProgress &Progress = {});

// The same, returning the payload stream's bytes.
std::vector<uint8_t> LZHCompress(const uint8_t *Data, size_t Size, int Level = LZHDefaultLevel);

// One piece of an input compressed on its own: its DEFLATE blocks as BitCount bits, the
// first in bit 0 of Bits[0] and zero bits above the last, with neither the magic number
// nor the check value. Crc is the CRC register over the piece alone, from FFFFFFFF.
struct TLZHChunk {
  std::vector<uint8_t> Bits;
  uint64_t BitCount = 0;
  uint32_t Crc = 0xFFFFFFFFu;
  uint64_t InputBytes = 0;
};

// How far back a chunk's matches reach: the window before it that its parser is shown.
constexpr size_t LZHChunkHistoryBytes = 32768;

// Compresses Size bytes at Data as one chunk of a larger input. The HistoryBytes before
// Data (at most LZHChunkHistoryBytes are read) are the input's bytes before the chunk.
// Last gives the chunk the final block; an empty chunk is then one empty block, and
// otherwise no bits. Chunks of one input compress independently, on any threads.
TLZHChunk LZHCompressChunk(const uint8_t *Data, size_t Size, size_t HistoryBytes, bool Last, int Level,
                           const TCompressProgress &Progress = {});

// The payload stream of one input from its chunks in input order, the last one made with
// Last and no other: the bytes LZHCompressInPieces writes with pieces the chunks' sizes,
// when every chunk but the last has that size. Each chunk's bits are freed once copied.
std::vector<uint8_t> LZHJoinChunks(std::vector<TLZHChunk> Chunks);
