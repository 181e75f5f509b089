// Replay of the reference reader's byte position for the fast decoder: pure functions.
//
// The reference decoder (TLZHBlock over a TBitsStream) refills by the rule of NeedBits:
// when fewer than n bits are held, it takes n div 8 + 1 bytes. Which NeedBits calls it
// makes follows from its table levels (LevelWidths: 7, then 3, 3 and 3 bits, each level
// only as wide as the tree's longest code needs) and from the extra fields. The fast
// decoder reads its input in whole words, so it computes where the reference reader
// would stand instead: per tree, a walk table (bits held after walking L levels, from B
// held before), which with the code and extra lengths gives the bits held after a symbol.
// Held counts stay below 32, as one refill takes at most two bytes.
// Not for: reading bits; the decoder owns the stream and its errors.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "codec/deflate/LZHFormat.h"

namespace replay {

// Offsets of the reference's levels within a code: 0, 7, 10, 13.
constexpr std::array<uint32_t, 4> MakeLevelShift() {
  std::array<uint32_t, 4> shift{};
  for (size_t l = 1; l < 4; ++l) shift[l] = shift[l - 1] + LevelWidths[l];
  return shift;
}
constexpr std::array<uint32_t, 4> LevelShift = MakeLevelShift();
static_assert(LevelShift[3] + LevelWidths[4] == 16, "four levels cover 16 code bits");

// Widths of the reference's levels for a tree whose longest code is MaxLen bits: each
// level as wide as the codes it must still cover.
inline void TreeLevelWidths(int32_t MaxLen, uint8_t Widths[4]) {
  for (size_t l = 0; l < 4; ++l) {
    const int32_t from = static_cast<int32_t>(LevelShift[l]);
    const int32_t to = std::min<int32_t>(MaxLen, from + LevelWidths[l + 1]);
    Widths[l] = static_cast<uint8_t>(std::max(0, to - from));
  }
}

// Levels a lookup of a code of Len bits walks through.
constexpr uint32_t LevelsOf(uint32_t Len) {
  uint32_t levels = 1;
  for (size_t l = 1; l < 4; ++l) levels += Len > LevelShift[l];
  return levels;
}
static_assert(LevelsOf(7) == 1 && LevelsOf(8) == 2 && LevelsOf(10) == 2 && LevelsOf(11) == 3 && LevelsOf(16) == 4,
              "a level per width step");

// Bits held after NeedBits(Count) made At bits into the symbol, with Held held from the
// symbol's start: a refill of Count div 8 + 1 bytes when fewer than Count are left.
constexpr uint32_t AfterNeed(uint32_t Held, uint32_t At, uint32_t Count) {
  return Held < At + Count ? Held + 8 * (Count / 8 + 1) : Held;
}

// Walk[L - 1][B]: the bits held after the reference walked L levels of a tree with
// these level widths from B held before.
using TLevelWalk = uint8_t[4][32];

inline void FillWalk(const uint8_t Widths[4], TLevelWalk &Walk) {
  for (uint32_t b = 0; b < 32; ++b) {
    uint32_t held = b;
    for (uint32_t l = 0; l < 4; ++l) {
      held = AfterNeed(held, LevelShift[l], Widths[l]);
      Walk[l][b] = static_cast<uint8_t>(held);
    }
  }
}

}  // namespace replay
