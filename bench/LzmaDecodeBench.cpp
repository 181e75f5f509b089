// LZMA2 decoding benchmark: TLzma2Decoder against liblzma's lzma_raw_decoder, measured in
// the same run over the same streams.
//
// Usage: lzma_decode_bench [--repeat N] [--preset P] [--extreme] [--mib M] [--only ours|liblzma]
//                          [--stream NAME] [--save DIR | --load DIR]
// The corpus has several kinds, each one stream of up to M MiB (default 8): text (C
// headers, licences), x86-64 Windows code (Wine's DLLs) with the x86 filter and without,
// i686 Windows code (the WoW64 root's DLLs, filtered), x86-64 ELF libraries, compressible
// binary (a record table) and incompressible bytes. liblzma encodes each stream once
// (preset P, default 6; its dictionary). Each decoder then decodes every stream, best of N
// runs (default 5), the decoders taking turns; both set up afresh per run (the window is
// allocated), and both write into one output buffer. Every output is checked once before
// timing. Prints MB/s of output per stream, the ratio ours/liblzma per stream, the worst
// ratio and the mean (sums of bytes and seconds).
// --only runs one decoder alone, --stream one stream alone, for profilers.
// --save DIR writes every stream (NAME.lzma2, with NAME.x86 beside it when filtered) and
// its original (NAME.orig) into DIR. The Windows builds, which have no liblzma, take such
// a folder (--load DIR) and time ours alone, in wall-clock time, under Wine:
//   lzma_decode_bench --save /tmp/streams && scripts/wine.sh build/win32/bench/lzma_decode_bench.exe --load /tmp/streams
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#if VESTREL_HAVE_LIBLZMA
#include <dirent.h>
#endif
#include <string>
#include <vector>

#include "CpuSeconds.h"
#include "Corpus.h"
#include "LzmaCases.h"
#include "codec/lzma/Lzma.h"
#if VESTREL_HAVE_LIBLZMA
#include "LzmaPeer.h"
#else
struct TLzmaStream {
  std::vector<uint8_t> Bytes;
  std::vector<size_t> PieceEnds;
  uint32_t DictionaryBytes = 0;
};
#endif

namespace {

struct TCase {
  std::string Name;
  std::vector<uint8_t> Original;
  TLzmaStream Stream;
  bool X86 = false;
};

[[noreturn]] void Fail(const std::string &What) {
  std::fprintf(stderr, "%s\n", What.c_str());
  std::exit(1);
}

void WriteFile(const std::string &Path, const std::vector<uint8_t> &Data) {
  FILE *f = std::fopen(Path.c_str(), "wb");
  if (f == nullptr || std::fwrite(Data.data(), 1, Data.size(), f) != Data.size() || std::fclose(f) != 0)
    Fail("cannot write " + Path);
}

#if VESTREL_HAVE_LIBLZMA
// Files of Dir whose names end in Suffix, sorted, until Budget bytes.
std::vector<uint8_t> Gather(const std::string &Dir, const std::string &Suffix, size_t Budget) {
  std::vector<std::string> names;
  if (DIR *d = opendir(Dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      if (e->d_type != DT_REG) continue;
      if (n.size() > Suffix.size() && n.compare(n.size() - Suffix.size(), Suffix.size(), Suffix) == 0)
        names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<uint8_t> all;
  for (const std::string &n : names) {
    if (all.size() >= Budget) break;
    const std::vector<uint8_t> data = ReadFileBytes(Dir + "/" + n);
    all.insert(all.end(), data.begin(), data.end());
  }
  if (all.size() > Budget) all.resize(Budget);
  return all;
}
#endif

std::vector<uint8_t> Output;

struct TBufferSink final : TPayloadSink {
  size_t At = 0;
  void Put(const uint8_t *Data, size_t Size) override {
    if (Size > Output.size() - At) Fail("ours: output too long");
    std::memcpy(Output.data() + At, Data, Size);
    At += Size;
  }
};

size_t DecodeOurs(const TCase &c) {
  TBufferSink buffer;
  TX86Sink x86(buffer);
  TLzma2Decoder decoder(c.Stream.DictionaryBytes);
  decoder.Decode(c.Stream.Bytes.data(), c.Stream.Bytes.size(), c.X86 ? static_cast<TPayloadSink &>(x86) : buffer);
  if (c.X86) x86.Finish();
  if (buffer.At != c.Original.size() || !decoder.Ended()) Fail(c.Name + ": ours: wrong size");
  return buffer.At;
}

#if VESTREL_HAVE_LIBLZMA
size_t DecodePeer(const TCase &c) {
  bool ended = false;
  const size_t made = Lzma2RawDecodeInto(c.Stream.Bytes.data(), c.Stream.Bytes.size(), c.Stream.DictionaryBytes, c.X86,
                                         Output.data(), Output.size(), ended);
  if (!ended || made != c.Original.size()) Fail(c.Name + ": liblzma failed");
  return made;
}
#else
size_t DecodePeer(const TCase &) { return 0; }
#endif

const char *const KindNames[] = {"text", "win64-code", "win64-code-x86", "win32-code-x86", "elf64-libs", "records", "random"};

}  // namespace

int main(int argc, char **argv) {
  int repeat = 5;
  uint32_t preset = 6;
  bool extreme = false;
  size_t mib = 8;
  std::string only, stream, save, load;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc) repeat = std::atoi(argv[++i]);
    else if (a == "--preset" && i + 1 < argc) preset = static_cast<uint32_t>(std::atoi(argv[++i]));
    else if (a == "--extreme") extreme = true;
    else if (a == "--mib" && i + 1 < argc) mib = static_cast<size_t>(std::atoi(argv[++i]));
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--stream" && i + 1 < argc) stream = argv[++i];
    else if (a == "--save" && i + 1 < argc) save = argv[++i];
    else if (a == "--load" && i + 1 < argc) load = argv[++i];
    else Fail("usage: lzma_decode_bench [--repeat N] [--preset P] [--extreme] [--mib M] [--only ours|liblzma] [--stream NAME] [--save DIR | --load DIR]");
  }
  std::vector<TCase> cases;
  size_t largest = 0;
#if VESTREL_HAVE_LIBLZMA
  if (!load.empty()) Fail("--load is for the builds without liblzma");
  const size_t budget = mib << 20;
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  struct TKind {
    const char *Name;
    std::vector<uint8_t> Data;
    bool X86;
  };
  std::vector<uint8_t> text = Gather("/usr/share/common-licenses", "", budget / 4);
  const std::vector<uint8_t> headers = Gather("/usr/include", ".h", budget - text.size());
  text.insert(text.end(), headers.begin(), headers.end());
  const std::vector<uint8_t> win64 = Gather("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", ".dll", budget);
  std::vector<uint8_t> records;
  for (const TCorpusFile &f : LoadCorpus(0))
    if (f.Name == "records") records = f.Data;
  while (records.size() < budget / 2) records.insert(records.end(), records.begin(), records.begin() + records.size() / 3);
  std::vector<TKind> kinds = {
      {KindNames[0], text, false},
      {KindNames[1], win64, false},
      {KindNames[2], win64, true},
      {KindNames[3], Gather(home + "/.cache/vestrel-wow64/root/usr/lib/x86_64-linux-gnu/wine/i386-windows", ".dll", budget), true},
      {KindNames[4], Gather("/usr/lib/x86_64-linux-gnu", ".so", budget), false},
      {KindNames[5], records, false},
      {KindNames[6], lzmacases::Random(budget / 4, 7), false},
  };
  for (TKind &k : kinds) {
    if (k.Data.empty() || (!stream.empty() && stream != k.Name)) continue;
    TLzmaOptions o;
    o.Preset = preset;
    o.Extreme = extreme;
    o.X86 = k.X86;
    TCase c{k.Name, k.Data, Lzma2RawEncode(k.Data, o), k.X86};
    largest = std::max(largest, c.Original.size());
    cases.push_back(std::move(c));
  }
#else
  if (load.empty()) Fail("this build has no liblzma: --load DIR of streams saved by the native build");
  (void)preset, (void)extreme, (void)mib;  // the streams were made already
  only = "ours";
  for (const char *name : KindNames) {
    if (!stream.empty() && stream != name) continue;
    TCase c;
    c.Name = name;
    c.Original = ReadFileBytes(load + "/" + name + ".orig");
    c.Stream.Bytes = ReadFileBytes(load + "/" + name + ".lzma2");
    const std::vector<uint8_t> dict = ReadFileBytes(load + "/" + name + ".dict");
    if (c.Original.empty() || c.Stream.Bytes.empty() || dict.size() != 4) continue;
    c.Stream.DictionaryBytes = dict[0] | dict[1] << 8 | dict[2] << 16 | uint32_t{dict[3]} << 24;
    c.X86 = !ReadFileBytes(load + "/" + name + ".x86").empty();
    largest = std::max(largest, c.Original.size());
    cases.push_back(std::move(c));
  }
  if (cases.empty()) Fail("no streams in " + load);
#endif
  for (const TCase &c : cases)
    if (!save.empty()) {
      const uint32_t d = c.Stream.DictionaryBytes;
      WriteFile(save + "/" + c.Name + ".orig", c.Original);
      WriteFile(save + "/" + c.Name + ".lzma2", c.Stream.Bytes);
      WriteFile(save + "/" + c.Name + ".dict", {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)});
      if (c.X86) WriteFile(save + "/" + c.Name + ".x86", {1});
    }
  Output.assign(largest, 0);
  for (const TCase &c : cases) {
    std::fill(Output.begin(), Output.end(), 0);
    DecodeOurs(c);
    if (std::memcmp(Output.data(), c.Original.data(), c.Original.size()) != 0) Fail(c.Name + ": ours: output differs");
  }

  std::vector<double> ours(cases.size(), 1e30), peer(cases.size(), 1e30);
  for (int r = 0; r < repeat; ++r)
    for (size_t i = 0; i < cases.size(); ++i) {
      if (only != "liblzma") {
        const double t0 = CpuSeconds();
        DecodeOurs(cases[i]);
        ours[i] = std::min(ours[i], CpuSeconds() - t0);
      }
      if (only != "ours") {
        const double t0 = CpuSeconds();
        DecodePeer(cases[i]);
        peer[i] = std::min(peer[i], CpuSeconds() - t0);
      }
    }
#if VESTREL_HAVE_LIBLZMA
  if (!only.empty()) return 0;

  std::printf("preset %u%s, best of %d, MB/s of output\n", preset, extreme ? "e" : "", repeat);
  std::printf("%-16s %10s %10s %9s %9s %7s\n", "stream", "bytes", "packed", "liblzma", "ours", "ratio");
  double worst = 1e30, sumOurs = 0, sumPeer = 0, bytes = 0;
  std::string worstName;
  for (size_t i = 0; i < cases.size(); ++i) {
    const double n = static_cast<double>(cases[i].Original.size());
    const double ratio = peer[i] / ours[i];
    std::printf("%-16s %10zu %10zu %9.1f %9.1f %6.3fx\n", cases[i].Name.c_str(), cases[i].Original.size(),
                cases[i].Stream.Bytes.size(), n / peer[i] / 1e6, n / ours[i] / 1e6, ratio);
    if (ratio < worst) worst = ratio, worstName = cases[i].Name;
    sumOurs += ours[i];
    sumPeer += peer[i];
    bytes += n;
  }
  std::printf("ours/liblzma: mean %.3fx (%.1f vs %.1f MB/s), worst %.3fx (%s)\n", sumPeer / sumOurs,
              bytes / sumOurs / 1e6, bytes / sumPeer / 1e6, worst, worstName.c_str());
#else
  std::printf("ours alone (no liblzma in this build), best of %d, MB/s of output (wall clock)\n", repeat);
  double sumOurs = 0, bytes = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::printf("%-16s %10zu %10zu %9.1f\n", cases[i].Name.c_str(), cases[i].Original.size(),
                cases[i].Stream.Bytes.size(), cases[i].Original.size() / ours[i] / 1e6);
    sumOurs += ours[i];
    bytes += static_cast<double>(cases[i].Original.size());
  }
  std::printf("ours: mean %.1f MB/s\n", bytes / sumOurs / 1e6);
#endif
  return 0;
}
