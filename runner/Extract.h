// Expansion of one payload stream, block by block, with a hook after every block.
//
// Portable: the worker runs it over a resource stream and reports progress from the
// hook; tests run it over memory. The hook gets the source stream's position, which
// counts every byte the bit reader has pulled in (up to three bytes ahead of the bits
// used). Decoder errors pass unchanged; output holds what was decoded before them.
#pragma once

#include <cstdint>
#include <functional>

#include "rtl/Classes.h"

void ExpandPayload(TStream &source, TMemoryStream &output,
                   const std::function<void(int64_t sourcePosition)> &afterBlock);
