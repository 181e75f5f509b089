// Decoding benchmark: TLZHBlock and TFastInflate against zlib's inflate and libdeflate,
// all measured in the same run over the same DEFLATE streams; then the CRC routines.
//
// Usage: decode_bench [--repeat N] [--level L] [--producers LIST] [--only DECODER]
//                     [--reference] [FILE...]
// Without files it takes the shared corpus (licence texts and Wine's DLLs, 64 MiB
// budget) minus its tiny synthetic entries. Every file is compressed once by each
// producer of LIST (comma-separated; default all): those of Producers.h (zlib1, zlib6,
// zlib9, filtered, rle, huffman, libdeflate1, libdeflate6, libdeflate12, isal1, isal2,
// isal3, zopfli, gzip1, gzip6, gzip9, 7zip1, 7zip5, 7zip9, ours1, ours6, ours9), or zlib at level L. Streams with a stored block (which the format has not) are
// left out. Each decoder then expands every stream, best of N runs per stream, the
// decoders taking turns. Prints MB/s of output and the ratios of ours to each peer per
// producer, then TFastInflate's ratios per producer with the worst of them and the mean
// over all (the sums of bytes and seconds). Every output is checked before it counts.
// The reference decoder (TLZHBlock, a tenth of the speed) runs only with --reference.
// --only runs one decoder alone (fast, zlib, libdeflate, reference), for profilers.
//
// The Windows builds (i686 and x86_64, run under Wine) measure the same way against
// MinGW's zlib compiled for the same processor, without libdeflate, in wall-clock time.
#if VESTREL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "CpuSeconds.h"
#include "Corpus.h"
#include "Payload.h"
#include "Producers.h"
#include "ZlibPeer.h"
#include "codec/common/CRC32.h"
#include "codec/deflate/FastInflate.h"
#include "codec/deflate/reference/LZH.h"
#include "codec/deflate/compress/LZHCompress.h"

namespace {

struct TStreamCase {
  std::string Name;
  std::vector<uint8_t> Original;
  std::vector<uint8_t> Raw;      // raw DEFLATE, for the peers
  std::vector<uint8_t> Payload;  // framed, for TLZHBlock
};

[[noreturn]] void Fail(const std::string &what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

size_t DecodeOurs(const TStreamCase &c, std::vector<uint8_t> &) {
  if (ExpandReference(c.Payload).Output != c.Original) Fail(c.Name + ": TLZHBlock output differs");
  return c.Original.size();
}

// Into one memory stream kept across runs, so its pages are warm as the peers' buffer is
// (a fresh stream per payload is the launcher's way; its first touch is not the decoder's).
// The bytes are compared once before timing (CheckFast), as the peers' are not compared.
TMemoryStream FastOutput;

size_t DecodeFast(const TStreamCase &c, std::vector<uint8_t> &) {
  FastOutput.SetSize(0);
  ExpandPayload(c.Payload.data(), static_cast<int64_t>(c.Payload.size()), FastOutput);
  if (FastOutput.Size() != static_cast<int64_t>(c.Original.size())) Fail(c.Name + ": TFastInflate size differs");
  return c.Original.size();
}

void CheckFast(const std::vector<TStreamCase> &cases) {
  std::vector<uint8_t> unused;
  for (const TStreamCase &c : cases)
    if (DecodeFast(c, unused), std::memcmp(FastOutput.Memory(), c.Original.data(), c.Original.size()) != 0)
      Fail(c.Name + ": TFastInflate output differs");
}

size_t DecodeZlib(const TStreamCase &c, std::vector<uint8_t> &out) {
  z_stream s;
  std::memset(&s, 0, sizeof s);
  inflateInit2(&s, -15);
  s.next_in = const_cast<Bytef *>(c.Raw.data());
  s.avail_in = static_cast<uInt>(c.Raw.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const int ret = inflate(&s, Z_FINISH);
  const size_t n = s.total_out;
  inflateEnd(&s);
  if (ret != Z_STREAM_END || n != c.Original.size()) Fail(c.Name + ": zlib failed");
  return n;
}

#if VESTREL_HAVE_LIBDEFLATE
size_t DecodeLibdeflate(const TStreamCase &c, std::vector<uint8_t> &out) {
  static libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  size_t n = 0;
  if (libdeflate_deflate_decompress(d, c.Raw.data(), c.Raw.size(), out.data(), out.size(), &n) != LIBDEFLATE_SUCCESS ||
      n != c.Original.size())
    Fail(c.Name + ": libdeflate failed");
  return n;
}

// libdeflate with a check value over what it wrote, the work a payload block asks for.
volatile uint32_t CrcSink;

size_t DecodeLibdeflateCrc(const TStreamCase &c, std::vector<uint8_t> &out) {
  const size_t n = DecodeLibdeflate(c, out);
  CrcSink = libdeflate_crc32(0, out.data(), n);
  return n;
}
#endif

using TDecode = std::function<size_t(const TStreamCase &, std::vector<uint8_t> &)>;

// Best seconds of each decoder on each stream: every stream timed with every decoder in
// turn, repeat rounds. Interleaving keeps a noisy spell of a shared machine from landing
// on one decoder only.
std::vector<double> BestSeconds(const std::vector<TStreamCase> &cases, int repeat,
                                const std::vector<TDecode> &decoders) {
  // Each decoder writes into a buffer of its own, so that none finds its output's lines
  // warmed by the decoder before it.
  size_t longest = 0;
  for (const TStreamCase &c : cases) longest = std::max(longest, c.Original.size() + 1);
  std::vector<std::vector<uint8_t>> buffers(decoders.size(), std::vector<uint8_t>(longest));
  std::vector<std::vector<double>> best(decoders.size(), std::vector<double>(cases.size(), 1e30));
  for (int run = 0; run < repeat; ++run)
    for (size_t i = 0; i < cases.size(); ++i)
      for (size_t d = 0; d < decoders.size(); ++d) {
        const double t0 = CpuSeconds();
        decoders[d](cases[i], buffers[d]);
        best[d][i] = std::min(best[d][i], CpuSeconds() - t0);
      }
  std::vector<double> seconds;
  for (const std::vector<double> &times : best) {
    double total = 0;
    for (double t : times) total += t;
    seconds.push_back(total);
  }
  return seconds;
}

std::vector<TProducer> Producers(int zlibLevel) {
  std::vector<TProducer> producers = StreamProducers();
  producers.push_back(
      {"zlib", [zlibLevel](const std::vector<uint8_t> &d) { return DeflateRaw(d, zlibLevel, Z_DEFAULT_STRATEGY); }});
  return producers;
}

std::vector<TStreamCase> MakeCases(const std::vector<TCorpusFile> &files, const TProducer &producer,
                                   size_t &compressed) {
  std::vector<TStreamCase> cases;
  compressed = 0;
  for (const TCorpusFile &f : files) {
    TStreamCase c;
    c.Name = f.Name;
    c.Raw = producer.Deflate(f.Data);
    const TPeerInflate peer = InflateRawPeer(c.Raw.data(), c.Raw.size());
    if (!peer.Ok || peer.Output != f.Data) Fail(std::string(producer.Name) + ": zlib does not reproduce " + f.Name);
    if (peer.HasStoredBlock) {
      std::printf("skipped %s (stored block)\n", f.Name.c_str());
      continue;
    }
    c.Raw.resize((peer.BitLength + 7) / 8);  // what the peers read: no frame, no tail
    c.Payload = FramePayload(c.Raw, peer.BitLength, PayloadCrc(f.Data));
    c.Original = f.Data;
    compressed += c.Raw.size();
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace

int main(int argc, char **argv) {
  int repeat = 3, level = 6;
  bool reference = false;
  std::string producerList = "all", only;
  std::vector<TCorpusFile> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--reference"))
      reference = true;
    else if (!std::strcmp(argv[i], "--no-reference"))
      reference = false;
    else if (!std::strcmp(argv[i], "--level") && i + 1 < argc)
      level = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--producers") && i + 1 < argc)
      producerList = argv[++i];
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      only = argv[++i];
    else
      files.push_back({argv[i], ReadFileBytes(argv[i])});
  }
  if (files.empty())
    for (TCorpusFile &f : LoadCorpus(64u << 20))
      if (f.Data.size() >= 4096) files.push_back(std::move(f));

  std::vector<TProducer> producers;
  for (const TProducer &p : Producers(level))
    if (producerList == "all" ? std::strcmp(p.Name, "zlib") != 0 : Listed(producerList, p.Name))
      producers.push_back(p);
  if (producers.empty()) Fail("unknown producer in " + producerList);

  struct TDecoder {
    const char *Name;
    const char *Key;  // for --only
    TDecode Decode;
  };
  std::vector<TDecoder> decoders = {
    {"zlib", "zlib", DecodeZlib},
#if VESTREL_HAVE_LIBDEFLATE
    {"libdeflate", "libdeflate", DecodeLibdeflate},
    {"  +crc32", "", DecodeLibdeflateCrc},
#endif
    {"TFastInflate", "fast", DecodeFast}
  };
  if (reference || only == "reference") decoders.push_back({"TLZHBlock", "reference", DecodeOurs});
  if (!only.empty()) {
    decoders.erase(std::remove_if(decoders.begin(), decoders.end(), [&](const TDecoder &d) { return only != d.Key; }),
                   decoders.end());
    if (decoders.empty()) Fail("unknown decoder " + only);
  }
  std::vector<TDecode> runs;
  for (const TDecoder &d : decoders) runs.push_back(d.Decode);

  // One table per producer; with several, the sums over all of them last.
  std::printf("%u-bit code, best of %d per stream\n", static_cast<unsigned>(8 * sizeof(void *)), repeat);
  std::vector<double> allSeconds(decoders.size(), 0);
  size_t allBytes = 0;
  std::vector<TStreamCase> lastCases;
  std::vector<std::pair<std::string, std::vector<double>>> byProducer;  // seconds per decoder
  auto indexOf = [&](const char *name) {
    for (size_t d = 0; d < decoders.size(); ++d)
      if (!std::strcmp(decoders[d].Name, name)) return static_cast<int>(d);
    return -1;
  };
  auto report = [&](const char *title, size_t bytes, const std::vector<double> &seconds) {
    std::printf("%-14s %10s %10s", title, "MB/s", "/zlib");
#if VESTREL_HAVE_LIBDEFLATE
    std::printf(" %12s %12s", "/libdeflate", "/+crc32");
#endif
    std::printf("\n");
    auto rateOf = [&](const char *name) {
      for (size_t d = 0; d < decoders.size(); ++d)
        if (!std::strcmp(decoders[d].Name, name)) return static_cast<double>(bytes) / seconds[d] / 1e6;
      return 0.0;
    };
    for (size_t d = 0; d < decoders.size(); ++d) {
      const double rate = static_cast<double>(bytes) / seconds[d] / 1e6;
      std::printf("  %-12s %10.1f %10.3f", decoders[d].Name, rate, rate / rateOf("zlib"));
#if VESTREL_HAVE_LIBDEFLATE
      std::printf(" %12.3f %12.3f", rate / rateOf("libdeflate"), rate / rateOf("  +crc32"));
#endif
      std::printf("\n");
    }
  };
  for (const TProducer &producer : producers) {
    size_t compressed = 0;
    std::vector<TStreamCase> cases = MakeCases(files, producer, compressed);
    size_t bytes = 0;
    for (const TStreamCase &c : cases) bytes += c.Original.size();
    const std::string name = !std::strcmp(producer.Name, "zlib") ? "zlib -" + std::to_string(level) : producer.Name;
    std::printf("%s: %zu streams, %zu bytes out of %zu compressed\n", name.c_str(), cases.size(), bytes, compressed);
    CheckFast(cases);
    const std::vector<double> seconds = BestSeconds(cases, repeat, runs);
    report(name.c_str(), bytes, seconds);
    for (size_t d = 0; d < decoders.size(); ++d) allSeconds[d] += seconds[d];
    allBytes += bytes;
    byProducer.push_back({name, seconds});
    lastCases = std::move(cases);
  }
  if (producers.size() > 1) report("all producers", allBytes, allSeconds);
  // The fast decoder's figure: its ratio to each peer per producer, the worst of them, and
  // the mean over all producers (the sums).
  const int fast = indexOf("TFastInflate");
  std::vector<std::pair<const char *, int>> peers;
  for (const char *peer : {"zlib", "libdeflate"})
    if (indexOf(peer) >= 0) peers.push_back({peer, indexOf(peer)});
  if (producers.size() > 1 && fast >= 0 && !peers.empty()) {
    std::printf("%-14s", "TFastInflate");
    for (const auto &peer : peers) std::printf(" %24s", (std::string("/") + peer.first).c_str());
    std::printf("\n");
    std::vector<std::pair<double, std::string>> worst(peers.size(), {1e30, ""});
    for (const auto &p : byProducer) {
      std::printf("  %-12s", p.first.c_str());
      for (size_t k = 0; k < peers.size(); ++k) {
        const double ratio = p.second[peers[k].second] / p.second[fast];
        std::printf(" %24.3f", ratio);
        worst[k] = std::min(worst[k], {ratio, p.first});
      }
      std::printf("\n");
    }
    std::printf("  %-12s", "worst");
    for (const auto &w : worst) std::printf(" %24s", (Format("%.3f", w.first) + " (" + w.second + ")").c_str());
    std::printf("\n  %-12s", "all");
    for (const auto &peer : peers) std::printf(" %24.3f", allSeconds[peer.second] / allSeconds[fast]);
    std::printf("\n");
  }
  if (!only.empty()) return 0;
  const std::vector<TStreamCase> &cases = lastCases;

  // The check value over all outputs: bit by bit, each path forced where the processor
  // has it, the dispatched path, zlib's crc32.
  auto crcRate = [&](uint32_t (*crc)(const void *, size_t, uint32_t), int runs) {
    double best = 1e30;
    size_t bytes = 0;
    volatile uint32_t sink = 0;
    for (int run = 0; run < runs; ++run) {
      bytes = 0;
      const double t0 = CpuSeconds();
      for (const TStreamCase &c : cases) {
        sink = sink + crc(c.Original.data(), c.Original.size(), 0xFFFFFFFFu);
        bytes += c.Original.size();
      }
      best = std::min(best, CpuSeconds() - t0);
    }
    return static_cast<double>(bytes) / best / 1e6;
  };
  const double bitwise =
      crcRate([](const void *d, size_t n, uint32_t crc) { return CrcUpdate(d, static_cast<int32_t>(n), crc); }, 1);
  const double zcrc = crcRate(
      [](const void *d, size_t n, uint32_t crc) {
        return ~static_cast<uint32_t>(crc32(~crc, static_cast<const Bytef *>(d), static_cast<uInt>(n)));
      },
      repeat);
  const struct {
    const char *Name;
    uint32_t (*Update)(const void *, size_t, uint32_t);
    bool Available;
  } paths[] = {{"CrcUpdateBySlices", CrcUpdateBySlices, true},
               {"CrcUpdateByFolding", CrcUpdateByFolding, CrcFoldingAvailable()},
               {"CrcUpdateBy256Folding", CrcUpdateBy256Folding, Crc256FoldingAvailable()},
               {"CrcUpdateByWideFolding", CrcUpdateByWideFolding, CrcWideFoldingAvailable()},
               {"CrcUpdateFast", CrcUpdateFast, true}};
  std::printf("%-24s %10s %10s %10s\n", "CRC", "MB/s", "/bitwise", "/zlib");
  std::printf("%-24s %10.1f %10.3f %10.3f\n", "CrcUpdate", bitwise, 1.0, bitwise / zcrc);
  for (const auto &path : paths) {
    if (!path.Available) continue;
    const double rate = crcRate(path.Update, repeat);
    std::printf("%-24s %10.1f %10.3f %10.3f\n", path.Name, rate, rate / bitwise, rate / zcrc);
  }
  std::printf("%-24s %10.1f %10.3f %10.3f\n", "zlib crc32", zcrc, zcrc / bitwise, 1.0);
  return 0;
}
