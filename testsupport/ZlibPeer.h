// zlib as the peer of the payload codec in tests, fuzzing and benchmarks.
//
// DeflateRaw makes a raw DEFLATE stream; InflateRawPeer decodes one with zlib, block by
// block, and reports where the stream ends to the bit and whether it holds a stored
// block; FramePayload turns a raw stream into a payload stream (magic number, the
// DEFLATE bits, the check value directly behind the last bit, zero padding and two
// zero bytes as the shipped payloads have).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> DeflateRaw(const std::vector<uint8_t> &Data, int Level, int Strategy, int MemLevel = 8);

struct TPeerInflate {
  bool Ok = false;  // zlib reached the end of the final block
  std::vector<uint8_t> Output;
  uint64_t BitLength = 0;       // bits of the DEFLATE stream, up to the final end-of-block code
  std::vector<int> BlockTypes;  // BTYPE of each block met: 0 stored, 1 fixed, 2 dynamic
  bool HasStoredBlock = false;
};

TPeerInflate InflateRawPeer(const uint8_t *Data, size_t Size);

// The check value of a payload: the CRC-32 register after Data, without final inversion.
uint32_t PayloadCrc(const std::vector<uint8_t> &Data);

std::vector<uint8_t> FramePayload(const std::vector<uint8_t> &Raw, uint64_t BitLength, uint32_t Crc);
