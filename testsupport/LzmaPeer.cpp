/*
 * Wraps liblzma's raw encoder and decoder, so that callers hand in plain bytes and get back plain
 * bytes. Both directions build a filter chain, start a stream on it, pump it through lzma_code and
 * release it with lzma_end. Encoding throws when liblzma reports an error; decoding throws when it
 * can't start and otherwise reports how far the stream went.
 */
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
  // Lc decides for all three: with Lc set, an Lp or Pb left at -1 would turn into 4294967295 here.
  if (Options.Lc >= 0) {
    o.lc = static_cast<uint32_t>(Options.Lc);
    o.lp = static_cast<uint32_t>(Options.Lp);
    o.pb = static_cast<uint32_t>(Options.Pb);
  }
  return o;
}

// A raw stream's filters: the x86 branch filter first where asked, then LZMA2. The
// chain points into itself, so it stays where it was made.
struct TFilterChain {
  lzma_options_lzma Lzma;
  lzma_options_bcj Bcj{};
  lzma_filter Filters[3];
  TFilterChain(const lzma_options_lzma &Options, bool X86) : Lzma(Options) {
    size_t n = 0;
    if (X86) Filters[n++] = {LZMA_FILTER_X86, &Bcj};
    Filters[n++] = {LZMA_FILTER_LZMA2, &Lzma};
    Filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  }
  TFilterChain(const TFilterChain &) = delete;
  TFilterChain &operator=(const TFilterChain &) = delete;
};

// liblzma copies the chain's options when it starts, so the chain may go after this.
lzma_stream RawDecoder(uint32_t DictionaryBytes, bool X86) {
  lzma_options_lzma lzma{};
  // The dictionary size is enough for decoding, since LZMA2 carries lc, lp and pb in its chunk
  // headers.
  lzma.dict_size = DictionaryBytes;
  const TFilterChain chain(lzma, X86);
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&s, chain.Filters) != LZMA_OK) throw std::runtime_error("lzma_raw_decoder failed");
  return s;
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
    // The encoder reports no end for LZMA_RUN, so used-up input ends it; liblzma may still hold
    // output, which the flush or finish that follows brings out. Those two go on until
    // LZMA_STREAM_END.
    if (Action == LZMA_RUN && s.avail_in == 0) return;
  }
}

}  // namespace

TLzmaStream Lzma2RawEncode(const std::vector<std::vector<uint8_t>> &Pieces, const TLzmaOptions &Options,
                           const TLzmaOptions *Later) {
  TFilterChain chain(MakeOptions(Options), Options.X86);
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, chain.Filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder failed");
  TLzmaStream out;
  out.DictionaryBytes = chain.Lzma.dict_size;
  lzma_options_lzma later;
  try {
    for (size_t k = 0; k < Pieces.size(); ++k) {
      if (k == 1 && Later != nullptr) {
        // The variable lives outside the loop because the chain points at it from here on. The
        // dictionary can't change in mid-stream, so the first one is kept, and the sync flush
        // after piece 0 is what lets the filters be updated.
        later = MakeOptions(*Later);
        later.dict_size = chain.Lzma.dict_size;
        chain.Filters[Options.X86 ? 1 : 0].options = &later;
        if (lzma_filters_update(&s, chain.Filters) != LZMA_OK) throw std::runtime_error("lzma_filters_update failed");
      }
      const bool last = k + 1 == Pieces.size();
      Run(s, Pieces[k].data(), Pieces[k].size(), LZMA_RUN, out.Bytes);
      Run(s, nullptr, 0, last ? LZMA_FINISH : LZMA_SYNC_FLUSH, out.Bytes);
      out.PieceEnds.push_back(out.Bytes.size());
    }
    // Without pieces the loop never finished the stream; doing it here leaves just the end marker.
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
  lzma_stream s = RawDecoder(DictionaryBytes, X86);
  s.next_in = Data;
  s.avail_in = Size;
  TPeerLzma peer;
  lzma_ret r = LZMA_OK;
  // The cap is tested between buffers, so Output may pass it by up to 65536 bytes: with a cap of
  // 100000, two full buffers stop it at 131072.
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

size_t Lzma2RawDecodeInto(const uint8_t *Data, size_t Size, uint32_t DictionaryBytes, bool X86, uint8_t *Out,
                          size_t OutSize, bool &Ended) {
  lzma_stream s = RawDecoder(DictionaryBytes, X86);
  s.next_in = Data;
  s.avail_in = Size;
  s.next_out = Out;
  s.avail_out = OutSize;
  // A single call, with all input and room given at once; Ended stays false when Out is too small
  // for the stream.
  Ended = lzma_code(&s, LZMA_FINISH) == LZMA_STREAM_END;
  lzma_end(&s);
  return OutSize - s.avail_out;
}
