#include "LzmaPeer.h"

#include <lzma.h>

#include <stdexcept>

std::string TLzmaOptions::Describe() const {
  std::string s = "preset " + std::to_string(Preset) + (Extreme ? "e" : "");
  if (DictionaryBytes != 0) s += " dict " + std::to_string(DictionaryBytes);
  if (Lc >= 0) s += " lc" + std::to_string(Lc) + " lp" + std::to_string(Lp) + " pb" + std::to_string(Pb);
  if (X86) s += " x86";
  return s;
}

namespace {

lzma_options_lzma MakeOptions(const TLzmaOptions &Options) {
  lzma_options_lzma o;
  if (lzma_lzma_preset(&o, Options.Preset | (Options.Extreme ? LZMA_PRESET_EXTREME : 0)))
    throw std::runtime_error("lzma_lzma_preset failed");
  if (Options.DictionaryBytes != 0) o.dict_size = Options.DictionaryBytes;
  if (Options.Lc >= 0) {
    o.lc = static_cast<uint32_t>(Options.Lc);
    o.lp = static_cast<uint32_t>(Options.Lp);
    o.pb = static_cast<uint32_t>(Options.Pb);
  }
  return o;
}

void Run(lzma_stream &s, const uint8_t *In, size_t Size, lzma_action Action, std::vector<uint8_t> &Out) {
  s.next_in = In;
  s.avail_in = Size;
  for (;;) {
    uint8_t buffer[65536];
    s.next_out = buffer;
    s.avail_out = sizeof buffer;
    const lzma_ret r = lzma_code(&s, Action);
    Out.insert(Out.end(), buffer, s.next_out);
    if (r == LZMA_STREAM_END) return;
    if (r != LZMA_OK) throw std::runtime_error("lzma_code failed: " + std::to_string(r));
    if (Action == LZMA_RUN && s.avail_in == 0) return;
  }
}

}  // namespace

TLzmaStream Lzma2RawEncode(const std::vector<std::vector<uint8_t>> &Pieces, const TLzmaOptions &Options,
                           const TLzmaOptions *Later) {
  lzma_options_lzma lzma = MakeOptions(Options);
  lzma_options_bcj bcj{};
  lzma_filter filters[3];
  size_t n = 0;
  if (Options.X86) filters[n++] = {LZMA_FILTER_X86, &bcj};
  filters[n++] = {LZMA_FILTER_LZMA2, &lzma};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder failed");
  TLzmaStream out;
  out.DictionaryBytes = lzma.dict_size;
  lzma_options_lzma later;
  try {
    for (size_t k = 0; k < Pieces.size(); ++k) {
      if (k == 1 && Later != nullptr) {
        later = MakeOptions(*Later);
        later.dict_size = lzma.dict_size;
        filters[n - 1].options = &later;
        if (lzma_filters_update(&s, filters) != LZMA_OK) throw std::runtime_error("lzma_filters_update failed");
      }
      const bool last = k + 1 == Pieces.size();
      Run(s, Pieces[k].data(), Pieces[k].size(), LZMA_RUN, out.Bytes);
      Run(s, nullptr, 0, last ? LZMA_FINISH : LZMA_SYNC_FLUSH, out.Bytes);
      out.PieceEnds.push_back(out.Bytes.size());
    }
    if (Pieces.empty()) {
      Run(s, nullptr, 0, LZMA_FINISH, out.Bytes);
      out.PieceEnds.push_back(out.Bytes.size());
    }
  } catch (...) {
    lzma_end(&s);
    throw;
  }
  lzma_end(&s);
  return out;
}

TPeerLzma Lzma2RawDecodePeer(const uint8_t *Data, size_t Size, uint32_t DictionaryBytes, bool X86, size_t MaxOutput) {
  lzma_options_lzma lzma{};
  lzma.dict_size = DictionaryBytes;
  lzma_options_bcj bcj{};
  lzma_filter filters[3];
  size_t n = 0;
  if (X86) filters[n++] = {LZMA_FILTER_X86, &bcj};
  filters[n++] = {LZMA_FILTER_LZMA2, &lzma};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_decoder failed");
  s.next_in = Data;
  s.avail_in = Size;
  TPeerLzma peer;
  lzma_ret r = LZMA_OK;
  while (r == LZMA_OK && peer.Output.size() <= MaxOutput) {
    uint8_t buffer[65536];
    s.next_out = buffer;
    s.avail_out = sizeof buffer;
    r = lzma_code(&s, LZMA_FINISH);
    peer.Output.insert(peer.Output.end(), buffer, s.next_out);
  }
  peer.Ended = r == LZMA_STREAM_END;
  peer.TooLarge = peer.Output.size() > MaxOutput;
  peer.Consumed = Size - s.avail_in;
  lzma_end(&s);
  return peer;
}
