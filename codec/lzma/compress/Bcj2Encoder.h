// The two-stream x86 branch filter (BCJ2), the tool's half: a whole file split into the
// main, call, jump and rc streams that TBcj2Sink (codec/lzma/Bcj2.h, the format) joins.
//
// Which candidates to convert is the encoder's choice alone; the decoder reads it from
// the rc stream. A conversion pays where the target is a real one: then the same absolute
// value recurs in the call or jump stream wherever the same function or label is reached,
// and the main stream loses four bytes of noise. Converting a byte that only looks like
// an opcode (inside data or another instruction) moves four random bytes, and hides the
// bytes behind it from the scan. So a candidate is converted when its target lies inside
// the file and no farther away than RelativeLimit.
// Not for: files of 4 GiB or more; a streaming encoder (the whole file is in memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TBcj2Streams {
  std::vector<uint8_t> Main, Call, Jump, Rc;
};

struct TBcj2Options {
  // A candidate whose target is this far or farther, either way, stays as it is; 0: no
  // limit.
  uint32_t RelativeLimit = 1u << 26;
  // Only targets inside the file, [0, Size), are converted.
  bool WithinFile = true;
};

// Data[0] is at file offset 0.
TBcj2Streams Bcj2Encode(const uint8_t *Data, size_t Size, const TBcj2Options &Options = TBcj2Options());
