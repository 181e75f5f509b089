// KnownCaseCharacter, apart from the rest of CaseFold.cpp: only the packaging tool asks
// it, and the launcher, built for size, then links none of its table.
#include "runner/package/CaseFold.h"

#include <cstddef>

#include "CaseFoldTable.h"  // generated into the build tree

namespace {

constexpr bool KnownRangesSortedApart() {
  char32_t last = 0x7F;
  for (const auto &range : kKnownRanges) {
    if (range[0] <= last || range[1] < range[0]) return false;
    last = range[1];
  }
  return true;
}
static_assert(KnownRangesSortedApart(), "KnownCaseCharacter's search needs sorted ranges above ASCII");

}  // namespace

bool KnownCaseCharacter(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  size_t low = 0, high = sizeof kKnownRanges / sizeof kKnownRanges[0];
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (kKnownRanges[mid][1] < c)
      low = mid + 1;
    else
      high = mid;
  }
  return low < sizeof kKnownRanges / sizeof kKnownRanges[0] && kKnownRanges[low][0] <= c;
}
