// Files of a package that hold the same bytes, so that a launcher stores each content
// once: both entries' resources then point at one payload in the image.
//
// Rule: a file is compared only with files of its size and kind (compressed or taken as
// it is), which the directory tells without reading. Those are read once each for a
// CRC-32, and a file whose size and CRC match an earlier one's is compared with it byte
// for byte before it counts as the same; a CRC collision thus costs a read, never a
// wrong file. Most products have few files of equal size, so most files are not read here.
// Not for: files that change while the build runs (the compressor reads them again), and
// errors: a file that cannot be read counts as unlike every other, and the compressor
// reports it in its place.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/pack/PackPayloads.h"

// For each source, the index of the first source with the same bytes and kind: itself
// when there is none before it.
std::vector<size_t> FindSameContent(const std::vector<TPayloadSource> &Sources);
