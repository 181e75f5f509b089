// The payload decoders, one row per codec: whoever expands a package asks this table
// for a decoder, and nothing else looks at the codec to decide how a payload decodes.
//
// Portable. Not for choosing a codec to write (the tool's packers) or for streams outside
// a package: a decoder takes a package's payload resources in manifest order, once each.
// A solid codec's payloads are the pieces of one stream: each decodes only after every
// piece before it, so a resource named twice is expanded once (the second file is a copy
// of the first), and the stream must end with the last piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "codec/common/PayloadSink.h"
#include "runner/package/PackageForm.h"

class TPayloadDecoder {
public:
  virtual ~TPayloadDecoder() = default;
  // Expands one payload resource (Size bytes at Data) into Sink and checks it; AfterBlock
  // gets the stored bytes taken so far. Returns the payload's check value (the DEFLATE
  // stream's register, or the file's CRC-32 of a solid piece). Raises what the codec
  // raises; a payload of more than MaxOutput bytes raises EPayloadTooLarge.
  virtual uint32_t Expand(const uint8_t *Data, size_t Size, TPayloadSink &Sink,
                          const std::function<void(int64_t Position)> &AfterBlock, int64_t MaxOutput) = 0;
  // A payload that could not be given (a missing resource): in a solid stream the pieces
  // after it cannot be decoded.
  virtual void Skip() {}
  // After the last payload: raises the codec's error "Incorrect format" when the package's stream
  // should have ended and did not.
  virtual void Finish() {}
};

struct TPayloadCodecRow {
  TPayloadCodec Codec;
  const char *Name;  // as --codec and the form's codec= key spell it
  bool Solid;
  // The payloads are no resources of their own but the files of the index's stream
  // (runner/package/CompactIndex.h): the package reader expands them, and Make is null.
  bool Indexed;
  std::unique_ptr<TPayloadDecoder> (*Make)();
};

const TPayloadCodecRow &PayloadCodec(TPayloadCodec codec);
// The row of a codec's name (as --codec and the form spell it); nullptr for none.
const TPayloadCodecRow *PayloadCodecNamed(const std::string &name);
// Every codec's name, in the table's order: "deflate, lzma or lzma-compact".
std::string PayloadCodecNames();
