// Block decoder of the payload stream format.
//
// A payload stream is the 16-bit magic number LZHMagic, then DEFLATE blocks of the fixed
// and dynamic kinds only, then, after the final block, the 32-bit CRC register over all
// output (no final inversion), read as two 16-bit fields, low half first.
// TLZHBlock::ReadBlock decodes one block per call into a memory stream that must be
// positioned at its end; matches copy from that stream's own bytes, across blocks.
// Every malformed input raises: ELZHError with one of the four messages below, or the
// list index error of WHTree (LZHFormat.h lists them). What was output before an error
// stays in the stream.
// Not for: stored blocks, zlib/gzip framing, streaming output with a bounded window.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/deflate/reference/BitsStream.h"
#include "codec/deflate/LZHFormat.h"
#include "codec/deflate/reference/WHTree.h"
#include "rtl/Classes.h"

class TLZHBlock {
public:
  // Bits may be nil and set later; it is not owned.
  explicit TLZHBlock(TBitsStream *Bits = nullptr) : Bits(Bits) { Reset(); }

  // Register to FFFFFFFF, magic not yet read. Leaves Last alone.
  void Reset();
  // Decodes the next block and appends it to Output: reads the magic number first after
  // Reset, the check value after the final block, and sets Last.
  void ReadBlock(TMemoryStream &Output);
  // Decodes the symbols of one block with Tree and its Dist, appending to Output; the
  // trees are released when the block ends, also on error.
  void Inflate(std::unique_ptr<THTree> Tree, TMemoryStream &Output);

  TBitsStream *Bits;       // not owned
  bool Last = false;       // BFINAL of the block read most recently
  bool MagicRead = false;  // the magic number has been read and accepted
  uint32_t Crc = 0;        // running CRC register over every byte output so far
};
