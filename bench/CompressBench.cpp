// Compression benchmark: our levels against zlib (6, 9) and libdeflate (6, 12), all
// measured in the same run over the same files.
//
// Usage: compress_bench [--levels 1,6,9] [--repeat N] [FILE...]
// Without files it takes the shared corpus (licence texts and Wine's DLLs, 64 MiB
// budget) minus its tiny synthetic entries. Prints, per compressor, the total output
// size, its ratio to zlib -9 and to libdeflate -12, and MB/s of input (best of N runs).
// Every stream of ours is checked against zlib's raw inflate before it counts.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Corpus.h"
#include "ZlibPeer.h"
#include "codec/deflate/compress/LZHCompress.h"

namespace {

using TClock = std::chrono::steady_clock;

struct TResult {
  std::string Name;
  size_t Bytes = 0;
  double Seconds = 0;
};

size_t ZlibSize(const std::vector<uint8_t> &data, int level) {
  return DeflateRaw(data, level, Z_DEFAULT_STRATEGY, 9).size();
}

size_t LibdeflateSize(const std::vector<uint8_t> &data, int level) {
  libdeflate_compressor *c = libdeflate_alloc_compressor(level);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, data.size()));
  const size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  return n;
}

// Our payload minus what the raw peers do not write (magic number, check value and
// tail), so that the sizes compare DEFLATE bits with DEFLATE bits.
size_t OurSize(const std::vector<uint8_t> &data, int level) {
  const std::vector<uint8_t> stream = LZHCompress(data.data(), data.size(), level);
  const TPeerInflate peer = InflateRawPeer(stream.data() + 2, stream.size() - 2);
  if (!peer.Ok || peer.Output != data) {
    std::fprintf(stderr, "level %d: zlib does not reproduce the input\n", level);
    std::exit(1);
  }
  return (peer.BitLength + 7) / 8;
}

TResult Measure(const std::string &name, const std::vector<TCorpusFile> &files, int repeat,
                const std::function<size_t(const std::vector<uint8_t> &)> &compress) {
  TResult r{name, 0, 1e30};
  for (int run = 0; run < repeat; ++run) {
    size_t bytes = 0;
    double seconds = 0;
    for (const TCorpusFile &f : files) {
      const auto t0 = TClock::now();
      bytes += compress(f.Data);
      seconds += std::chrono::duration<double>(TClock::now() - t0).count();
    }
    r.Bytes = bytes;
    r.Seconds = std::min(r.Seconds, seconds);
  }
  return r;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> levels = {1, 3, 6, 9};
  int repeat = 1;
  std::vector<TCorpusFile> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--levels") && i + 1 < argc) {
      levels.clear();
      for (const char *p = argv[++i]; *p; ++p)
        if (*p >= '1' && *p <= '9') levels.push_back(*p - '0');
    } else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      files.push_back({argv[i], ReadFileBytes(argv[i])});
    }
  }
  if (files.empty())
    for (TCorpusFile &f : LoadCorpus(64u << 20))
      if (f.Data.size() >= 4096) files.push_back(std::move(f));
  size_t input = 0;
  for (const TCorpusFile &f : files) input += f.Data.size();
  std::printf("%zu files, %zu bytes\n", files.size(), input);

  std::vector<TResult> results;
  results.push_back(Measure("zlib -6", files, repeat, [](const auto &d) { return ZlibSize(d, 6); }));
  results.push_back(Measure("zlib -9", files, repeat, [](const auto &d) { return ZlibSize(d, 9); }));
  results.push_back(Measure("libdeflate -6", files, repeat, [](const auto &d) { return LibdeflateSize(d, 6); }));
  results.push_back(Measure("libdeflate -12", files, repeat, [](const auto &d) { return LibdeflateSize(d, 12); }));
  // Timing of ours excludes the zlib check: measured on a second, unchecked run.
  for (int level : levels) {
    TResult checked = Measure("", files, 1, [level](const auto &d) { return OurSize(d, level); });
    TResult timed = Measure("vestrel -" + std::to_string(level), files, repeat, [level](const auto &d) {
      TMemoryStream out;
      LZHCompress(d.data(), d.size(), out, level);
      return static_cast<size_t>(out.Size());
    });
    timed.Bytes = checked.Bytes;
    results.push_back(timed);
  }
  const double z9 = static_cast<double>(results[1].Bytes), ld12 = static_cast<double>(results[3].Bytes);
  std::printf("%-16s %12s %9s %9s %10s\n", "compressor", "bytes", "/zlib-9", "/ld-12", "MB/s");
  for (const TResult &r : results)
    std::printf("%-16s %12zu %9.4f %9.4f %10.1f\n", r.Name.c_str(), r.Bytes, r.Bytes / z9, r.Bytes / ld12,
                input / r.Seconds / 1e6);
  return 0;
}
