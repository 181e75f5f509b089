// The most a payload may expand to in the launcher.
//
// Portable: the launcher passes it to ExpandPayload; the packaging tool can check a
// payload against the same bound. The launcher holds a whole payload in one memory
// stream, saves it with one write and counts sizes in 32-bit signed numbers, so a
// larger payload fails with "Payload expands past 2147483647 bytes" before its memory
// is taken, on both bitnesses.
#pragma once

#include <cstdint>

constexpr int64_t MaxPayloadBytes = INT32_MAX;
static_assert(MaxPayloadBytes == 2147483647, "the largest 32-bit signed size");
