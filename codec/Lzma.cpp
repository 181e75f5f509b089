// Stand-in for the LZMA decoder until our own lands (issue24-decoder replaces this file):
// liblzma's raw decoder behind the same interface where the build has liblzma (native
// builds), and an error everywhere else. The launcher never links liblzma.
#include "codec/Lzma.h"

#include <vector>

#ifdef VESTREL_LZMA_STANDIN
#include <lzma.h>

struct TLzma2Decoder::TState {
  lzma_stream Stream = LZMA_STREAM_INIT;
  bool Ended = false;
};

TLzma2Decoder::TLzma2Decoder(uint32_t DictionaryBytes) : State(new TState) {
  lzma_options_lzma options = {};
  options.dict_size = DictionaryBytes < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : DictionaryBytes;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_raw_decoder(&State->Stream, filters) != LZMA_OK) throw ELzmaError("Cannot make the LZMA2 decoder");
}

TLzma2Decoder::~TLzma2Decoder() {
  lzma_end(&State->Stream);
  delete State;
}

int64_t TLzma2Decoder::Decode(const uint8_t *Data, size_t Size, TPayloadSink &Sink,
                              const std::function<void(int64_t Position)> &Progress, int64_t MaxOutput) {
  lzma_stream &s = State->Stream;
  s.next_in = Data;
  s.avail_in = Size;
  std::vector<uint8_t> out(size_t{1} << 16);
  int64_t output = 0;
  while (s.avail_in > 0 && !State->Ended) {
    s.next_out = out.data();
    s.avail_out = out.size();
    const lzma_ret ret = lzma_code(&s, LZMA_RUN);
    const size_t made = out.size() - s.avail_out;
    if (ret == LZMA_STREAM_END) State->Ended = true;
    else if (ret != LZMA_OK) throw ELzmaError("Incorrect format");
    if (made == 0 && ret == LZMA_OK && s.avail_in > 0 && s.avail_out > 0) continue;
    output += static_cast<int64_t>(made);
    if (output > MaxOutput) throw ELzmaError("Incorrect format");
    if (made > 0) Sink.Put(out.data(), made);
    if (Progress) Progress(static_cast<int64_t>(Size - s.avail_in));
  }
  if (s.avail_in > 0) throw ELzmaError("Incorrect format");  // bytes after the end marker
  // What liblzma still holds of the input's last chunk.
  for (;;) {
    s.next_out = out.data();
    s.avail_out = out.size();
    const lzma_ret ret = lzma_code(&s, LZMA_RUN);
    const size_t made = out.size() - s.avail_out;
    if (ret == LZMA_STREAM_END) State->Ended = true;
    else if (ret != LZMA_OK && ret != LZMA_BUF_ERROR) throw ELzmaError("Incorrect format");
    if (made == 0) break;
    output += static_cast<int64_t>(made);
    if (output > MaxOutput) throw ELzmaError("Incorrect format");
    Sink.Put(out.data(), made);
  }
  if (Progress) Progress(static_cast<int64_t>(Size));
  return output;
}

bool TLzma2Decoder::Ended() const { return State->Ended; }

namespace {

// liblzma undoes the filter only in a chain ending in LZMA2: the bytes go through a
// fast LZMA2 encoder first.
std::vector<uint8_t> UndoX86(const std::vector<uint8_t> &filtered) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 0);
  std::vector<uint8_t> packed(filtered.size() + filtered.size() / 8 + 1024);
  size_t packedSize = 0;
  const lzma_filter plain[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_raw_buffer_encode(plain, nullptr, filtered.data(), filtered.size(), packed.data(), &packedSize,
                             packed.size()) != LZMA_OK)
    throw ELzmaError("Cannot undo the x86 filter");
  std::vector<uint8_t> original(filtered.size());
  size_t inPos = 0, outPos = 0;
  const lzma_filter x86[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  const lzma_ret ret =
      lzma_raw_buffer_decode(x86, nullptr, packed.data(), &inPos, packedSize, original.data(), &outPos, original.size());
  if ((ret != LZMA_OK && ret != LZMA_STREAM_END) || outPos != original.size())
    throw ELzmaError("Cannot undo the x86 filter");
  return original;
}

std::vector<std::vector<uint8_t>> &Pending() {
  static thread_local std::vector<std::vector<uint8_t>> pending;
  return pending;
}

}  // namespace

TX86Sink::TX86Sink(TPayloadSink &Next) : Next(Next) {}

// The stand-in holds the whole file (tests only) in Held's place: a buffer per sink.
void TX86Sink::Put(const uint8_t *Data, size_t Size) {
  auto &pending = Pending();
  if (HeldBytes == 0) {
    pending.emplace_back();
    HeldBytes = pending.size();
  }
  pending[HeldBytes - 1].insert(pending[HeldBytes - 1].end(), Data, Data + Size);
}

void TX86Sink::Finish() {
  if (HeldBytes == 0) return;
  auto &pending = Pending();
  const std::vector<uint8_t> original = UndoX86(pending[HeldBytes - 1]);
  pending[HeldBytes - 1].clear();
  if (HeldBytes == pending.size()) pending.pop_back();
  HeldBytes = 0;
  if (!original.empty()) Next.Put(original.data(), original.size());
}

#else

struct TLzma2Decoder::TState {};

TLzma2Decoder::TLzma2Decoder(uint32_t) : State(nullptr) {
  throw ELzmaError("This build cannot expand LZMA packages yet");
}
TLzma2Decoder::~TLzma2Decoder() = default;
int64_t TLzma2Decoder::Decode(const uint8_t *, size_t, TPayloadSink &, const std::function<void(int64_t)> &, int64_t) {
  return 0;
}
bool TLzma2Decoder::Ended() const { return false; }
TX86Sink::TX86Sink(TPayloadSink &Next) : Next(Next) {}
void TX86Sink::Put(const uint8_t *, size_t) {}
void TX86Sink::Finish() {}

#endif
