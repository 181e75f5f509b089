// The payloads of an LZMA package (the form codec=lzma): one solid LZMA2 stream cut
// into pieces, one piece per payload resource, expanded in manifest order.
//
// Portable: the tool writes pieces (tools/LzmaPack), the launcher and the tool's
// list/verify/expand read them through TLzmaPackageExpander.
// A piece (all numbers little-endian):
//   0   4  magic "VLZ2"
//   4   1  flags: bit 0 the file went through the x86 branch filter before the encoder,
//          bit 1 the dictionary size follows (the first piece, which starts the stream);
//          other bits set make the piece unreadable
//   5   4  the file's size in bytes (at most MaxPayloadBytes)
//   9   4  the file's CRC-32 (as zlib computes it)
//  13   4  with bit 1: the dictionary size in bytes, which the decoder allocates
//  then    the LZMA2 chunks the encoder wrote for this file, ending at a chunk boundary;
//          the last piece ends with the stream's end marker.
// The dictionary runs on from piece to piece, so a piece decodes only after every
// piece before it: a resource named by two entries is expanded once, at the first.
// Not for: pieces out of order, or of two packages mixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "codec/common/PayloadSink.h"
#include "codec/lzma/Lzma.h"  // MaxLzmaDictionaryBytes: the most a first piece may ask for

constexpr uint8_t LzmaPieceMagic[4] = {'V', 'L', 'Z', '2'};
constexpr uint8_t LzmaPieceX86 = 1;
constexpr uint8_t LzmaPieceFirst = 2;
constexpr size_t LzmaPieceHeaderBytes = 13;
constexpr size_t LzmaFirstPieceHeaderBytes = LzmaPieceHeaderBytes + 4;

struct TLzmaPieceHeader {
  bool X86 = false;
  bool First = false;
  uint32_t FileBytes = 0;
  uint32_t Crc = 0;               // CRC-32 of the file's bytes
  uint32_t DictionaryBytes = 0;   // First only
  size_t HeaderBytes() const { return First ? LzmaFirstPieceHeaderBytes : LzmaPieceHeaderBytes; }
};

// The header's bytes, then the caller appends the chunks.
std::string FormatLzmaPieceHeader(const TLzmaPieceHeader &Header);
// Reads a piece's header; ELzmaError "Incorrect format" when it is none.
TLzmaPieceHeader ParseLzmaPieceHeader(const uint8_t *Data, size_t Size);

// Expands the pieces of one package in order, each straight to its sink.
class TLzmaPackageExpander {
public:
  TLzmaPackageExpander();
  ~TLzmaPackageExpander();
  // Expands one piece (Size bytes at Data) into Sink and checks its size and CRC-32;
  // AfterChunk gets the bytes of the piece consumed so far, ending at Size. A piece that
  // does not decode or check raises (ELzmaError from the decoder, ELzmaError "CRC error"
  // for a wrong size or check value); a piece whose file has more than MaxOutput bytes
  // raises EPayloadTooLarge before anything is decoded. The pieces after a failure cannot be expanded. Returns the
  // piece's header.
  TLzmaPieceHeader Expand(const uint8_t *Data, size_t Size, TPayloadSink &Sink,
                          const std::function<void(int64_t Position)> &AfterChunk = {},
                          int64_t MaxOutput = INT64_MAX);
  // The end marker came: every piece is expanded.
  bool Ended() const;

private:
  std::unique_ptr<TLzma2Decoder> Decoder;
  bool Failed = false;
};
