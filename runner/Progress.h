// Progress arithmetic of payload expansion: 32-bit signed counters of compressed bytes,
// divisions truncating toward zero, sums wrapping like the 32-bit registers they model.
//
// Portable. The worker calls these; the splash dialog and a child-mode parent only see
// the resulting wParam values.
#pragma once

#include <cstdint>

// Divisor that brings totalSize into the progress bar's 16-bit range (65535 gives 2).
// Never below 1: a counter that wrapped negative must not make it 0 and divide by zero.
constexpr int32_t ProgressScale(int32_t totalSize) {
  const int32_t scale = totalSize / 65535 + 1;
  return scale < 1 ? 1 : scale;
}

// SN_PROGRESSRANGE's wParam: the maximum in the high 16 bits, the minimum 0 below.
constexpr uint32_t RangeWParam(int32_t totalSize, int32_t scale) {
  return static_cast<uint32_t>(totalSize / scale) << 16;
}

// SN_PROGRESSPOS's wParam after a block.
constexpr int32_t PosWParam(int32_t doneSize, int32_t scale) { return doneSize / scale; }

// A counter of compressed bytes plus bytes, wrapping like the 32-bit register it is:
// TotalSize plus a payload's size, or DoneSize at a payload's start plus its stream position.
constexpr int32_t AddCompressed(int32_t counter, int64_t bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(bytes));
}

// Closing SN_PROGRESSPOS of child mode: twice DoneSize, in 32 bits.
constexpr int32_t ClosingPosWParam(int32_t doneSize) {
  return static_cast<int32_t>(static_cast<uint32_t>(doneSize) * 2u);
}

static_assert(ProgressScale(65534) == 1 && ProgressScale(65535) == 2, "scale edges");
static_assert(RangeWParam(6911202, ProgressScale(6911202)) >> 16 == 65200, "shipped range");
