// Where a payload goes as it expands, and the errors every codec's payloads share: the
// one interface between a codec's decoder and whoever keeps its output (a file, a
// buffer, a count).
//
// Portable, header only. Not for a codec's own errors of its bit stream: ELZHError
// (deflate/LZHFormat.h) and ELzmaError (lzma/Lzma.h) carry those.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtl/Exception.h"

// The texts of a payload that is not one, or that does not check: DEFLATE's own two of
// its four messages, which the LZMA pieces use too.
constexpr const char *SIncorrectFormat = "Incorrect format";
constexpr const char *SCrcError = "CRC error";

// Raised when a payload would expand past the caller's limit: "Payload expands past %d
// bytes". (A payload's size is not in the stream; only decoding it tells.)
VESTREL_DECLARE_EXCEPTION(EPayloadTooLarge, Exception);

// Where a payload expanded in sink mode goes, piece by piece in order. A piece is handed
// over once the decoder has made it, before the check value at the stream's end is read:
// a sink that writes a file must remove it when the expansion fails. Put may raise; the
// expansion stops with that error.
class TPayloadSink {
public:
  virtual ~TPayloadSink() = default;
  virtual void Put(const uint8_t *Data, size_t Size) = 0;
};
