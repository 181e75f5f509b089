// The LZMA package writer on the files named on the command line (in that order): the
// pieces' bytes and the time to make them, for the shipped settings on 1 and 2 threads
// and for the alternatives they were chosen over (one unsegmented stream; the package
// cut into two segments on 1 and 2 threads; the x86
// filter for no file, for i386 code, for all x86 code; with --preset, segments with and
// without a preset dictionary). lzma-pack-bench.sh runs it beside the xz peers.
//   lzma_pack_bench [--preset] FILE...
#include <chrono>
#include <iterator>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pack/LzmaPack.h"
#include "tools/files/ReadFile.h"

namespace {

uint64_t Bytes(const TLzmaPack &pack) {
  uint64_t total = 0;
  for (const auto &piece : pack.Pieces) total += piece.size();
  return total;
}

}  // namespace

int main(int argc, char **argv) {
  // --preset: also 16 MiB segments with and without an 8 MiB preset dictionary.
  const bool presets = argc > 1 && std::string(argv[1]) == "--preset";
  std::vector<TPayloadSource> sources;
  for (int i = presets ? 2 : 1; i < argc; ++i) sources.push_back({argv[i], argv[i], true});
  struct TVariant {
    const char *name;
    unsigned jobs;
    TX86Policy x86;
    uint64_t segment, preset;
  } variants[] = {
      {"shipped, -j 1", 1, TX86Policy::I386, LzmaSegmentBytes, LzmaPresetBytes},
      {"shipped, -j 2", 2, TX86Policy::I386, LzmaSegmentBytes, LzmaPresetBytes},
      {"one unsegmented stream", 1, TX86Policy::I386, UINT64_MAX / 2, 0},
      {"cut into two, -j 1", 1, TX86Policy::I386, 0, 0},
      {"cut into two, -j 2", 2, TX86Policy::I386, 0, 0},
      {"x86 filter for no file, -j 2", 2, TX86Policy::Never, LzmaSegmentBytes, LzmaPresetBytes},
      {"x86 filter for all x86 code, -j 2", 2, TX86Policy::AllX86, LzmaSegmentBytes, LzmaPresetBytes},
  };
  std::vector<TVariant> chosen(std::begin(variants), std::end(variants));
  if (presets) {
    chosen.push_back({"16 MiB segments, -j 1", 1, TX86Policy::I386, 16 << 20, 0});
    chosen.push_back({"16 MiB segments, 8 MiB preset, -j 1", 1, TX86Policy::I386, 16 << 20, 8 << 20});
  }
  double first = 0;
  uint64_t firstBytes = 0;
  for (const TVariant &v : chosen) {
    TLzmaPackOptions options;
    options.Jobs = v.jobs;
    options.X86 = v.x86;
    uint64_t total = 0;
    for (const TPayloadSource &source : sources) total += ReadableFileSize(source.Path);
    options.SegmentBytes = v.segment ? v.segment : (total + 1) / 2;  // 0: half the package
    options.PresetBytes = v.preset;
    const auto start = std::chrono::steady_clock::now();
    const TLzmaPack pack = PackLzmaPayloads(sources, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (first == 0) first = seconds, firstBytes = Bytes(pack);
    std::printf("%-36s %12llu bytes (%.4fx shipped -j 1)  %7.1f s (%.2fx faster than shipped -j 1)  %zu filtered\n",
                v.name, static_cast<unsigned long long>(Bytes(pack)), double(Bytes(pack)) / firstBytes, seconds,
                first / seconds, pack.FilteredFiles);
    std::fflush(stdout);
  }
  return 0;
}
