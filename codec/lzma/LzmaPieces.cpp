// See LzmaPieces.h.
#include "codec/lzma/LzmaPieces.h"

#include <cstring>
#include <string>

#include "codec/common/CheckedSink.h"
#include "codec/lzma/Lzma.h"

namespace {

void PutLe32(std::string &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetLe32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// One place that raises it keeps the launcher small.
[[noreturn]] void NotAPiece() { throw ELzmaError(SIncorrectFormat); }

}  // namespace

std::string FormatLzmaPieceHeader(const TLzmaPieceHeader &Header) {
  std::string out(reinterpret_cast<const char *>(LzmaPieceMagic), sizeof(LzmaPieceMagic));
  out += static_cast<char>((Header.X86 ? LzmaPieceX86 : 0) | (Header.First ? LzmaPieceFirst : 0));
  PutLe32(out, Header.FileBytes);
  PutLe32(out, Header.Crc);
  if (Header.First) PutLe32(out, Header.DictionaryBytes);
  return out;
}

TLzmaPieceHeader ParseLzmaPieceHeader(const uint8_t *Data, size_t Size) {
  TLzmaPieceHeader h;
  if (Size < LzmaPieceHeaderBytes || std::memcmp(Data, LzmaPieceMagic, sizeof(LzmaPieceMagic)) != 0 ||
      (Data[4] & ~(LzmaPieceX86 | LzmaPieceFirst)) != 0)
    NotAPiece();
  h.X86 = (Data[4] & LzmaPieceX86) != 0;
  h.First = (Data[4] & LzmaPieceFirst) != 0;
  h.FileBytes = GetLe32(Data + 5);
  h.Crc = GetLe32(Data + 9);
  if (h.First) {
    if (Size < LzmaFirstPieceHeaderBytes) NotAPiece();
    h.DictionaryBytes = GetLe32(Data + 13);
    if (h.DictionaryBytes == 0 || h.DictionaryBytes > MaxLzmaDictionaryBytes) NotAPiece();
  }
  return h;
}

TLzmaPackageExpander::TLzmaPackageExpander() = default;
TLzmaPackageExpander::~TLzmaPackageExpander() = default;

bool TLzmaPackageExpander::Ended() const { return Decoder != nullptr && Decoder->Ended(); }

TLzmaPieceHeader TLzmaPackageExpander::Expand(const uint8_t *Data, size_t Size, TPayloadSink &Sink,
                                              const std::function<void(int64_t Position)> &AfterChunk,
                                              int64_t MaxOutput) {
  // The stream's state after a failure is unknown: nothing after it can be trusted.
  if (Failed) NotAPiece();
  Failed = true;
  const TLzmaPieceHeader header = ParseLzmaPieceHeader(Data, Size);
  // Exactly the first piece starts the stream.
  if (header.First == (Decoder != nullptr) || Ended()) NotAPiece();
  if (header.First) Decoder.reset(new TLzma2Decoder(header.DictionaryBytes));
  // The piece says how much it makes: a file past the limit is refused before it is written.
  if (header.FileBytes > MaxOutput) throw EPayloadTooLarge("Payload expands past " + std::to_string(MaxOutput) + " bytes");
  TCheckedSink checked(&Sink);
  const size_t skip = header.HeaderBytes();
  int64_t reported = -1;
  const auto progress = [&](int64_t position) {
    reported = static_cast<int64_t>(skip) + position;
    if (AfterChunk) AfterChunk(reported);
  };
  // The decoder refuses a chunk that would pass the file's size: damage, found before
  // it is written.
  try {
    if (header.X86) {
      TX86Sink unfiltered(checked);
      Decoder->Decode(Data + skip, Size - skip, unfiltered, progress, header.FileBytes);
      unfiltered.Finish();
    } else {
      Decoder->Decode(Data + skip, Size - skip, checked, progress, header.FileBytes);
    }
  } catch (const EPayloadTooLarge &) {
    throw ELzmaError(SCrcError);
  }
  if (checked.Bytes != header.FileBytes || checked.Check() != header.Crc) throw ELzmaError(SCrcError);
  // A piece without chunks (an empty file) still ends at its size.
  if (reported != static_cast<int64_t>(Size)) progress(static_cast<int64_t>(Size - skip));
  Failed = false;
  return header;
}
