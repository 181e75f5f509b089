// Fixture of the robustness tests: a payload stream of 163 bytes of text in two blocks,
// a fixed one and a dynamic one whose matches reach into the first, produced by zlib
// (Z_FIXED, then the default strategy) and framed with the magic number and check value.
#pragma once

#include <cstdint>
#include <vector>

extern const std::vector<uint8_t> ShortStream;
