// The two-stream x86 filter's figures: sizes after LZMA2 against no filter and liblzma's
// x86 filter, and the decoder's speed beside the LZMA2 decoder's, over the files named.
//
// Usage: bcj2_bench [--preset P] [--repeat N] [--variants] [--save DIR] FILES...
// Each file is filtered on its own from position 0, as an LZMA package does. Sizes: the
// files joined, LZMA2 preset P extreme (default 9) with a 64 MiB dictionary; the same
// after liblzma's x86 filter; with BCJ2 the joined main streams so, the call and jump
// streams each with lc=0 lp=2 (the targets are 32-bit words), the rc stream stored.
// --variants adds the encoder's choices tried other ways (how far a target may be, inside
// the file or not). Speed: MB/s of output, best of N runs (default 5), of TBcj2Sink over
// the main streams (in memory, the side streams borrowed) and of TLzma2Decoder over the
// compressed main stream, each into one buffer. --save DIR writes the joined streams
// (main, call, jump, rc) into DIR, for other compressors to be tried on them.
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Corpus.h"
#include "LzmaPeer.h"
#include "codec/lzma/Bcj2.h"
#include "codec/lzma/compress/Bcj2Encoder.h"

namespace {

using TBytes = std::vector<uint8_t>;

[[noreturn]] void Fail(const std::string &What) {
  std::fprintf(stderr, "bcj2_bench: %s\n", What.c_str());
  std::exit(1);
}

uint32_t Preset = 9;
constexpr uint32_t MainDictionaryBytes = 64u << 20;

TLzmaStream Compress(const TBytes &Data, bool Words) {
  TLzmaOptions o;
  o.Preset = Preset;
  o.Extreme = true;
  o.DictionaryBytes = MainDictionaryBytes;
  if (Words) o.Lc = 0, o.Lp = 2, o.Pb = 2;
  return Lzma2RawEncode(Data, o);
}

// liblzma's x86 filter over one file from position 0: it runs only in a chain that ends
// in LZMA2, so a fast pass and its plain decoding take the filtered bytes out.
TBytes X86Filtered(const TBytes &Data) {
  lzma_options_lzma fast;
  lzma_lzma_preset(&fast, 0);
  const lzma_filter chain[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &fast}, {LZMA_VLI_UNKNOWN, nullptr}};
  TBytes packed(Data.size() + Data.size() / 16 + 4096);
  size_t packedSize = 0;
  if (lzma_raw_buffer_encode(chain, nullptr, Data.data(), Data.size(), packed.data(), &packedSize, packed.size()) !=
      LZMA_OK)
    Fail("x86 filter failed");
  const lzma_filter plain[] = {{LZMA_FILTER_LZMA2, &fast}, {LZMA_VLI_UNKNOWN, nullptr}};
  TBytes filtered(Data.size());
  size_t inPos = 0, outPos = 0;
  const lzma_ret ret =
      lzma_raw_buffer_decode(plain, nullptr, packed.data(), &inPos, packedSize, filtered.data(), &outPos, filtered.size());
  if ((ret != LZMA_OK && ret != LZMA_STREAM_END) || outPos != filtered.size()) Fail("x86 filter failed");
  return filtered;
}

void Append(TBytes &To, const TBytes &From) { To.insert(To.end(), From.begin(), From.end()); }

struct TSplit {
  std::vector<TBcj2Streams> PerFile;
  TBytes Main, Call, Jump, Rc;
};

TSplit Split(const std::vector<TBytes> &Files, const TBcj2Options &Options) {
  TSplit s;
  for (const TBytes &f : Files) {
    s.PerFile.push_back(Bcj2Encode(f.data(), f.size(), Options));
    const TBcj2Streams &e = s.PerFile.back();
    Append(s.Main, e.Main), Append(s.Call, e.Call), Append(s.Jump, e.Jump), Append(s.Rc, e.Rc);
  }
  return s;
}

struct TSizes {
  size_t Main = 0, Call = 0, Jump = 0, Rc = 0;
  size_t Total() const { return Main + Call + Jump + Rc; }
};

TSizes Sizes(const TSplit &s, TLzmaStream *MainStream = nullptr) {
  TSizes z;
  TLzmaStream main, call, jump;
  std::thread a([&] { main = Compress(s.Main, false); });
  std::thread b([&] { call = Compress(s.Call, true); });
  jump = Compress(s.Jump, true);
  a.join(), b.join();
  z.Main = main.Bytes.size(), z.Call = call.Bytes.size(), z.Jump = jump.Bytes.size(), z.Rc = s.Rc.size();
  if (MainStream) *MainStream = std::move(main);
  return z;
}

struct TBufferSink final : TPayloadSink {
  TBytes &Out;
  size_t At = 0;
  explicit TBufferSink(TBytes &Out) : Out(Out) {}
  void Put(const uint8_t *Data, size_t Size) override {
    if (Size > Out.size() - At) Fail("output too long");
    std::memcpy(Out.data() + At, Data, Size);
    At += Size;
  }
};

template <typename F> double BestSeconds(int Repeat, F &&Run) {
  double best = 1e30;
  for (int r = 0; r < Repeat; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    Run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  int repeat = 5;
  bool variants = false;
  std::string save;
  std::vector<TBytes> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--preset" && i + 1 < argc) Preset = static_cast<uint32_t>(std::atoi(argv[++i]));
    else if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
    else if (a == "--variants") variants = true;
    else if (a == "--save" && i + 1 < argc) save = argv[++i];
    else {
      files.push_back(ReadFileBytes(a));
      if (files.back().empty()) Fail("cannot read " + a);
    }
  }
  if (files.empty()) Fail("usage: bcj2_bench [--preset P] [--repeat N] [--variants] [--save DIR] FILES...");
  TBytes joined, x86;
  for (const TBytes &f : files) Append(joined, f), Append(x86, X86Filtered(f));
  std::printf("%zu files, %zu bytes; LZMA2 preset %ue, main dictionary 64 MiB\n", files.size(), joined.size(), Preset);

  size_t plain = 0, filtered = 0;
  std::thread a([&] { plain = Compress(joined, false).Bytes.size(); });
  std::thread b([&] { filtered = Compress(x86, false).Bytes.size(); });
  const TSplit split = Split(files, TBcj2Options());
  TLzmaStream mainStream;
  const TSizes z = Sizes(split, &mainStream);
  a.join(), b.join();
  std::printf("no filter   %10zu\n", plain);
  std::printf("x86 filter  %10zu  %.4fx no filter\n", filtered, double(filtered) / plain);
  std::printf("bcj2        %10zu  %.4fx no filter, %.4fx x86  (main %zu, call %zu, jump %zu, rc %zu)\n", z.Total(),
              double(z.Total()) / plain, double(z.Total()) / filtered, z.Main, z.Call, z.Jump, z.Rc);
  std::printf("  raw streams: main %zu, call %zu, jump %zu, rc %zu\n", split.Main.size(), split.Call.size(),
              split.Jump.size(), split.Rc.size());

  if (!save.empty()) {
    for (const auto &[name, stream] : {std::pair<const char *, const TBytes *>{"main", &split.Main}, {"call", &split.Call},
                                       {"jump", &split.Jump}, {"rc", &split.Rc}}) {
      const std::string path = save + "/" + name;
      FILE *f = std::fopen(path.c_str(), "wb");
      if (f == nullptr || std::fwrite(stream->data(), 1, stream->size(), f) != stream->size() || std::fclose(f) != 0)
        Fail("cannot write " + path);
    }
  }

  if (variants) {
    struct TVariant {
      const char *Name;
      TBcj2Options Options;
    };
    const TVariant tried[] = {
        {"inside the file, any distance", {0, true}},
        {"inside the file, |target| < 2^20", {1u << 20, true}},
        {"inside the file, |target| < 2^24", {1u << 24, true}},
        {"|target| < 2^16, anywhere", {1u << 16, false}},
        {"|target| < 2^24, anywhere", {1u << 24, false}},
        {"every candidate", {0, false}},
    };
    for (const TVariant &v : tried) {
      const TSizes s = Sizes(Split(files, v.Options));
      std::printf("  variant %-34s %10zu  %.4fx default  (main %zu, call %zu, jump %zu, rc %zu)\n", v.Name, s.Total(),
                  double(s.Total()) / z.Total(), s.Main, s.Call, s.Jump, s.Rc);
    }
  }

  // Speed: every byte checked once, then the best of the runs.
  TBytes out(joined.size());
  auto unfilter = [&] {
    TBufferSink buffer(out);
    TBcj2Sink sink(buffer);
    for (const TBcj2Streams &e : split.PerFile) {
      sink.Start({e.Call.data(), e.Call.size(), e.Jump.data(), e.Jump.size(), e.Rc.data(), e.Rc.size()});
      sink.Put(e.Main.data(), e.Main.size());
      sink.Finish();
    }
    if (buffer.At != joined.size()) Fail("bcj2: wrong size");
  };
  unfilter();
  if (out != joined) Fail("bcj2: wrong bytes");
  const double bcj2Seconds = BestSeconds(repeat, unfilter);
  TBytes decodedMain(split.Main.size());
  auto decode = [&] {
    TBufferSink buffer(decodedMain);
    TLzma2Decoder decoder(mainStream.DictionaryBytes);
    decoder.Decode(mainStream.Bytes.data(), mainStream.Bytes.size(), buffer);
    if (buffer.At != split.Main.size() || !decoder.Ended()) Fail("lzma2: wrong size");
  };
  decode();
  if (decodedMain != split.Main) Fail("lzma2: wrong bytes");
  const double lzmaSeconds = BestSeconds(std::min(repeat, 3), decode);
  std::printf("speed (MB/s of output, best of %d): TBcj2Sink %.0f, TLzma2Decoder over the main stream %.1f\n", repeat,
              joined.size() / bcj2Seconds / 1e6, split.Main.size() / lzmaSeconds / 1e6);
  return 0;
}
