#include "runner/package/PayloadDecoder.h"

#include "codec/deflate/FastInflate.h"
#include "codec/lzma/LzmaPieces.h"

namespace {

// One stream per payload, through one window kept from payload to payload.
class TDeflateDecoder final : public TPayloadDecoder {
public:
  uint32_t Expand(const uint8_t *Data, size_t Size, TPayloadSink &Sink,
                  const std::function<void(int64_t)> &AfterBlock, int64_t MaxOutput) override {
    return ExpandPayload(Data, static_cast<int64_t>(Size), Sink, Window, AfterBlock, MaxOutput);
  }

private:
  TMemoryStream Window;
};

class TLzmaDecoder final : public TPayloadDecoder {
public:
  uint32_t Expand(const uint8_t *Data, size_t Size, TPayloadSink &Sink,
                  const std::function<void(int64_t)> &AfterBlock, int64_t MaxOutput) override {
    if (Broken) throw Exception("not decoded: an earlier piece of the solid stream failed");
    Broken = true;
    const uint32_t crc = Pieces.Expand(Data, Size, Sink, AfterBlock, MaxOutput).Crc;
    Broken = false;
    Expanded = true;
    return crc;
  }
  void Skip() override { Broken = true; }
  void Finish() override {
    // Every piece was taken: one more would mean a damaged package.
    if (Expanded && !Broken && !Pieces.Ended()) throw ELzmaError(SIncorrectFormat);
  }

private:
  TLzmaPackageExpander Pieces;
  bool Broken = false, Expanded = false;
};

template <class TDecoder>
std::unique_ptr<TPayloadDecoder> Make() {
  return std::unique_ptr<TPayloadDecoder>(new TDecoder);
}

constexpr TPayloadCodecRow Codecs[] = {
    {TPayloadCodec::Deflate, "deflate", false, false, Make<TDeflateDecoder>},
    {TPayloadCodec::Lzma, "lzma", true, false, Make<TLzmaDecoder>},
    {TPayloadCodec::LzmaCompact, "lzma-compact", true, true, nullptr},
};

}  // namespace

const TPayloadCodecRow &PayloadCodec(TPayloadCodec codec) {
  for (const TPayloadCodecRow &row : Codecs)
    if (row.Codec == codec) return row;
  return Codecs[0];
}

const TPayloadCodecRow *PayloadCodecNamed(const std::string &name) {
  for (const TPayloadCodecRow &row : Codecs)
    if (name == row.Name) return &row;
  return nullptr;
}

std::string PayloadCodecNames() {
  std::string names;
  for (const TPayloadCodecRow &row : Codecs) {
    if (!names.empty()) names += &row == &Codecs[sizeof Codecs / sizeof Codecs[0] - 1] ? " or " : ", ";
    names += row.Name;
  }
  return names;
}
