// Block decoder of the payload stream format.
//
// A payload stream is the 16-bit magic number LZHMagic, then DEFLATE blocks of the fixed
// and dynamic kinds only, then, after the final block, the 32-bit CRC register over all
// output (no final inversion), read as two 16-bit fields, low half first.
// TLZHBlock::ReadBlock decodes one block per call into a memory stream that must be
// positioned at its end; matches copy from that stream's own bytes, across blocks.
// Every malformed input raises: ELZHError with one of the four messages below, or the
// list index error of WHTree. What was output before an error stays in the stream.
// Not for: stored blocks, zlib/gzip framing, streaming output with a bounded window.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/BitsStream.h"
#include "codec/WHTree.h"
#include "rtl/Classes.h"
#include "rtl/Exception.h"

VESTREL_DECLARE_EXCEPTION(ELZHError, Exception);

constexpr const char *SIncorrectFormat = "Incorrect format";
constexpr const char *SUnknownAlgorithm = "Unknown algorithm";
constexpr const char *SCrcError = "CRC error";
constexpr const char *SEndOfInputStream = "End of input stream";

constexpr uint16_t LZHMagic = 332;  // the bytes 4C 01

// A length or distance symbol's extra-bit count and base value.
struct TExtraBase {
  uint16_t Extra;
  uint16_t Base;
};

// Length symbols 257..285.
constexpr TExtraBase LengthTable[29] = {
    {0, 3},  {0, 4},  {0, 5},  {0, 6},   {0, 7},   {0, 8},   {0, 9},   {0, 10},  {1, 11},  {1, 13},
    {1, 15}, {1, 17}, {2, 19}, {2, 23},  {2, 27},  {2, 31},  {3, 35},  {3, 43},  {3, 51},  {3, 59},
    {4, 67}, {4, 83}, {4, 99}, {4, 115}, {5, 131}, {5, 163}, {5, 195}, {5, 227}, {0, 258}};
static_assert(sizeof(LengthTable) / sizeof(LengthTable[0]) == 286 - 257, "length symbols 257..285");

// Distance symbols 0..29.
constexpr TExtraBase DistanceTable[30] = {
    {0, 1},     {0, 2},     {0, 3},     {0, 4},     {1, 5},     {1, 7},      {2, 9},      {2, 13},
    {3, 17},    {3, 25},    {4, 33},    {4, 49},    {5, 65},    {5, 97},     {6, 129},    {6, 193},
    {7, 257},   {7, 385},   {8, 513},   {8, 769},   {9, 1025},  {9, 1537},   {10, 2049},  {10, 3073},
    {11, 4097}, {11, 6145}, {12, 8193}, {12, 12289}, {13, 16385}, {13, 24577}};
static_assert(sizeof(DistanceTable) / sizeof(DistanceTable[0]) == 30, "distance symbols 0..29");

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
