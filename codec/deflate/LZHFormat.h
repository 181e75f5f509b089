// The payload stream format's facts, in one place for every part of the codec: the
// framing (magic number, error messages), the DEFLATE alphabets with their length and
// distance tables, the fixed codes, the order of the code-length code lengths, and the
// reference decoder's table levels, from which the fast decoder derives its own layout.
// Not for: anything that reads or writes a stream; this header includes only the
// exception base and the payload errors shared by every codec.
#pragma once

#include <cstdint>

#include "codec/common/PayloadSink.h"
#include "rtl/Exception.h"

// Every malformed stream raises ELZHError with one of these four messages (or the list
// index error of the trees).
// (SIncorrectFormat and SCrcError are every codec's: common/PayloadSink.h.)
VESTREL_DECLARE_EXCEPTION(ELZHError, Exception);
constexpr const char *SUnknownAlgorithm = "Unknown algorithm";
constexpr const char *SEndOfInputStream = "End of input stream";

constexpr uint16_t LZHMagic = 332;  // the bytes 4C 01

// Alphabets. The literal/length tree has 288 symbols (286 and 287 have fixed codes but
// no length); a dynamic header lists at most 286 of them and 30 distances.
constexpr int32_t LitLenTreeSymbols = 288;
constexpr int32_t LitLenCodedSymbols = 286;
constexpr int32_t DistTreeSymbols = 30;
constexpr int32_t CodeLenSymbols = 19;
constexpr int32_t EndOfBlock = 256;
constexpr int32_t FirstLengthSymbol = 257;
constexpr int32_t LengthSymbols = LitLenCodedSymbols - FirstLengthSymbol;  // 257..285
constexpr int32_t MinMatchLength = 3;
constexpr int32_t MaxMatchLength = 258;
constexpr int32_t MaxCodeLen = 15;  // longest code a block header can give

// A length or distance symbol's extra-bit count and base value.
struct TExtraBase {
  uint16_t Extra;
  uint16_t Base;
};

// Length symbols 257..285.
constexpr TExtraBase LengthTable[LengthSymbols] = {
    {0, 3},  {0, 4},  {0, 5},  {0, 6},   {0, 7},   {0, 8},   {0, 9},   {0, 10},  {1, 11}, {1, 13},
    {1, 15}, {1, 17}, {2, 19}, {2, 23},  {2, 27},  {2, 31},  {3, 35},  {3, 43},  {3, 51}, {3, 59},
    {4, 67}, {4, 83}, {4, 99}, {4, 115}, {5, 131}, {5, 163}, {5, 195}, {5, 227}, {0, 258}};
static_assert(sizeof(LengthTable) / sizeof(LengthTable[0]) == 29, "length symbols 257..285");
static_assert(LengthTable[0].Base == MinMatchLength && LengthTable[LengthSymbols - 1].Base == MaxMatchLength,
              "lengths 3..258");

// Distance symbols 0..29.
constexpr TExtraBase DistanceTable[DistTreeSymbols] = {
    {0, 1},     {0, 2},     {0, 3},     {0, 4},      {1, 5},      {1, 7},     {2, 9},     {2, 13},
    {3, 17},    {3, 25},    {4, 33},    {4, 49},     {5, 65},     {5, 97},    {6, 129},   {6, 193},
    {7, 257},   {7, 385},   {8, 513},   {8, 769},    {9, 1025},   {9, 1537},  {10, 2049}, {10, 3073},
    {11, 4097}, {11, 6145}, {12, 8193}, {12, 12289}, {13, 16385}, {13, 24577}};
static_assert(sizeof(DistanceTable) / sizeof(DistanceTable[0]) == 30, "distance symbols 0..29");
constexpr int32_t MaxMatchDistanceOfFormat =
    DistanceTable[DistTreeSymbols - 1].Base + (1 << DistanceTable[DistTreeSymbols - 1].Extra) - 1;
static_assert(MaxMatchDistanceOfFormat == 32768, "a 32 KiB window");

// The fixed codes' lengths (RFC 1951 3.2.6).
constexpr int32_t FixedLitLenLength(int32_t Symbol) {
  return Symbol <= 143 ? 8 : Symbol <= 255 ? 9 : Symbol <= 279 ? 7 : 8;
}
constexpr int32_t FixedDistLength = 5;

// Order in which a dynamic header lists the code-length code lengths.
constexpr uint8_t CodeLengthOrder[CodeLenSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
static_assert(sizeof(CodeLengthOrder) == 19, "one position per code-length symbol");

// The reference decoder's table levels: level L (from 1) covers code bits
// LevelWidths[0] + ... + LevelWidths[L-1] up to LevelWidths[0] + ... + LevelWidths[L] - 1.
// Where it refills depends on them, and so the reader positions both decoders report.
constexpr uint8_t LevelWidths[5] = {0, 7, 3, 3, 3};
static_assert(sizeof(LevelWidths) == 5, "four levels cover codes of up to 16 bits");
static_assert(LevelWidths[0] + LevelWidths[1] + LevelWidths[2] + LevelWidths[3] + LevelWidths[4] == 16,
              "the levels together cover 16 code bits");
// LevelMasks[L], L = 1..5: the code bits that the levels above level L have consumed.
// Index 0 is unused.
constexpr uint16_t LevelMasks[6] = {0, 0, 127, 1023, 8191, 65535};
static_assert(sizeof(LevelMasks) / sizeof(LevelMasks[0]) == 6, "indexed by level 1..5");

// The Len (0..16) low bits of Code in reverse order; Len 0 gives 0.
constexpr uint16_t ReverseBits(uint32_t Code, int32_t Len) {
  Code = (Code & 0x5555) << 1 | (Code >> 1 & 0x5555);
  Code = (Code & 0x3333) << 2 | (Code >> 2 & 0x3333);
  Code = (Code & 0x0F0F) << 4 | (Code >> 4 & 0x0F0F);
  Code = (Code & 0x00FF) << 8 | (Code >> 8 & 0x00FF);
  return Len == 0 ? 0 : static_cast<uint16_t>((Code & 0xFFFF) >> (16 - Len));
}
static_assert(ReverseBits(0x1, 3) == 0x4 && ReverseBits(0x6, 4) == 0x6 && ReverseBits(0xFFFF, 16) == 0xFFFF &&
                  ReverseBits(0x1, 16) == 0x8000 && ReverseBits(0x5, 0) == 0,
              "first bit sent becomes bit 0");
