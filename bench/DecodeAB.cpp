// Two builds of the fast decoder in one process against libdeflate: for steps of a
// percent or two, which separate runs of decode_bench on a shared machine cannot resolve.
//
// Usage: decode_ab [--repeat N] [--streams FILE] [--producers LIST] [ORIGINAL...]
// Built by decode-ab.sh, which compiles FastInflate.cpp of two revisions with their names
// renamed to ...A and ...B and links them here. The streams are decode_bench's producers
// over the same corpus (streams with a stored block left out); with --streams they are
// read from FILE when it exists, else made and written there, so that the two link
// orders the script runs decode the same streams without compressing them twice.
// --producers takes some of them only (comma-separated names; empty: all) where the
// streams are made; a FILE already there keeps those it was made with. ORIGINAL files,
// where given, take the corpus's place (small ones too: a stream's set-up weighs most there).
// Every stream is decoded by libdeflate, A and B in turn (A and B alternating which goes
// first), best of N each; prints per producer, the worst producer of each column and over
// all the ratios A/libdeflate, B/libdeflate and B/A (above 1: B is faster). Both outputs
// are checked before timing.
#define VESTREL_HAVE_LIBDEFLATE 1
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CpuSeconds.h"
#include "Corpus.h"
#include "Payload.h"
#include "Producers.h"
#include "ZlibPeer.h"
#include "rtl/Classes.h"

using TExpand = uint32_t(const uint8_t *, int64_t, TMemoryStream &, const std::function<void(int64_t)> &, int64_t);
TExpand ExpandPayloadA, ExpandPayloadB;

namespace {

struct TStreamCase {
  std::string Producer, Name;
  std::vector<uint8_t> Original, Raw, Payload;
};

[[noreturn]] void Fail(const std::string &what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

void WriteBytes(std::ofstream &f, const void *data, uint64_t n) {
  f.write(reinterpret_cast<const char *>(&n), sizeof n);
  f.write(static_cast<const char *>(data), static_cast<std::streamsize>(n));
}
template <class T>
T ReadBytes(std::ifstream &f) {
  uint64_t n = 0;
  f.read(reinterpret_cast<char *>(&n), sizeof n);
  T v(n, 0);
  f.read(reinterpret_cast<char *>(&v[0]), static_cast<std::streamsize>(n));
  return v;
}

std::vector<TStreamCase> MakeCases(const std::string &only, const std::vector<std::string> &originals) {
  std::vector<TProducer> producers;
  for (TProducer &p : StreamProducers())
    if (only.empty() || Listed(only, p.Name))
      producers.push_back(std::move(p));
  std::vector<TCorpusFile> files;
  for (const std::string &path : originals) files.push_back({path, ReadFileBytes(path)});
  if (originals.empty())
    for (TCorpusFile &f : LoadCorpus(64u << 20))
      if (f.Data.size() >= 4096) files.push_back(std::move(f));
  std::vector<TStreamCase> cases;
  for (const auto &producer : producers)
    for (const TCorpusFile &f : files) {
      TStreamCase c;
      c.Producer = producer.Name;
      c.Name = f.Name;
      c.Raw = producer.Deflate(f.Data);
      const TPeerInflate peer = InflateRawPeer(c.Raw.data(), c.Raw.size());
      if (!peer.Ok || peer.Output != f.Data) Fail(c.Producer + ": zlib does not reproduce " + f.Name);
      if (peer.HasStoredBlock) continue;
      c.Raw.resize((peer.BitLength + 7) / 8);
      c.Payload = FramePayload(c.Raw, peer.BitLength, PayloadCrc(f.Data));
      c.Original = f.Data;
      cases.push_back(std::move(c));
    }
  return cases;
}

std::vector<TStreamCase> LoadOrMakeCases(const std::string &path, const std::string &only,
                                         const std::vector<std::string> &originals) {
  if (!path.empty()) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      uint64_t count = 0;
      in.read(reinterpret_cast<char *>(&count), sizeof count);
      std::vector<TStreamCase> cases(in ? count : 0);
      for (TStreamCase &c : cases) {
        c.Producer = ReadBytes<std::string>(in);
        c.Name = ReadBytes<std::string>(in);
        c.Original = ReadBytes<std::vector<uint8_t>>(in);
        c.Raw = ReadBytes<std::vector<uint8_t>>(in);
        c.Payload = ReadBytes<std::vector<uint8_t>>(in);
      }
      if (!in) Fail(path + ": cannot read the streams");
      return cases;
    }
  }
  std::vector<TStreamCase> cases = MakeCases(only, originals);
  if (!path.empty()) {
    std::ofstream out(path, std::ios::binary);
    const uint64_t count = cases.size();
    out.write(reinterpret_cast<const char *>(&count), sizeof count);
    for (const TStreamCase &c : cases) {
      WriteBytes(out, c.Producer.data(), c.Producer.size());
      WriteBytes(out, c.Name.data(), c.Name.size());
      WriteBytes(out, c.Original.data(), c.Original.size());
      WriteBytes(out, c.Raw.data(), c.Raw.size());
      WriteBytes(out, c.Payload.data(), c.Payload.size());
    }
  }
  return cases;
}

}  // namespace

int main(int argc, char **argv) {
  int repeat = 9;
  std::string streams, only;
  std::vector<std::string> originals;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
      repeat = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--streams") && i + 1 < argc)
      streams = argv[++i];
    else if (!std::strcmp(argv[i], "--producers") && i + 1 < argc)
      only = argv[++i];
    else if (argv[i][0] != '-')
      originals.push_back(argv[i]);
    else
      Fail(std::string("unknown argument ") + argv[i]);
  }
  const std::vector<TStreamCase> cases = LoadOrMakeCases(streams, only, originals);

  libdeflate_decompressor *peer = libdeflate_alloc_decompressor();
  size_t largest = 0;
  for (const TStreamCase &c : cases) largest = std::max(largest, c.Original.size());
  std::vector<uint8_t> buffer(largest + 1);
  // One memory stream per build kept across runs, so that its pages are warm as the
  // peer's buffer is.
  TMemoryStream outputA, outputB;
  auto peerRun = [&](const TStreamCase &c) {
    size_t n = 0;
    if (libdeflate_deflate_decompress(peer, c.Raw.data(), c.Raw.size(), buffer.data(), buffer.size(), &n) !=
            LIBDEFLATE_SUCCESS ||
        n != c.Original.size())
      Fail(c.Producer + " " + c.Name + ": libdeflate failed");
  };
  auto run = [](TExpand *expand, TMemoryStream &output, const TStreamCase &c) {
    output.SetSize(0);
    expand(c.Payload.data(), static_cast<int64_t>(c.Payload.size()), output, {}, INT64_MAX);
  };
  for (const TStreamCase &c : cases)
    for (TMemoryStream *output : {&outputA, &outputB}) {
      run(output == &outputA ? ExpandPayloadA : ExpandPayloadB, *output, c);
      if (output->Size() != static_cast<int64_t>(c.Original.size()) ||
          std::memcmp(output->Memory(), c.Original.data(), c.Original.size()) != 0)
        Fail(c.Producer + " " + c.Name + (output == &outputA ? ": A" : ": B") + " output differs");
    }

  // Best seconds per stream of libdeflate, A and B.
  std::vector<std::array<double, 3>> best(cases.size(), {1e30, 1e30, 1e30});
  for (int r = 0; r < repeat; ++r)
    for (size_t i = 0; i < cases.size(); ++i) {
      const bool aFirst = (r + i) % 2 == 0;
      double t0 = CpuSeconds();
      peerRun(cases[i]);
      double t1 = CpuSeconds();
      best[i][0] = std::min(best[i][0], t1 - t0);
      for (int k = 0; k < 2; ++k) {
        const bool a = (k == 0) == aFirst;
        t0 = CpuSeconds();
        run(a ? ExpandPayloadA : ExpandPayloadB, a ? outputA : outputB, cases[i]);
        t1 = CpuSeconds();
        double &slot = best[i][a ? 1 : 2];
        slot = std::min(slot, t1 - t0);
      }
    }
  libdeflate_free_decompressor(peer);

  std::vector<std::string> producers;
  for (const TStreamCase &c : cases)
    if (std::find(producers.begin(), producers.end(), c.Producer) == producers.end()) producers.push_back(c.Producer);
  producers.push_back("all");
  std::printf("best of %d per stream; X/Y is the speed of X over that of Y\n", repeat);
  std::printf("%-14s %8s %8s %8s\n", "producer", "A/ldefl", "B/ldefl", "B/A");
  double worst[3] = {1e30, 1e30, 1e30};
  for (const std::string &p : producers) {
    double seconds[3] = {0, 0, 0};
    for (size_t i = 0; i < cases.size(); ++i)
      if (p == "all" || cases[i].Producer == p)
        for (int k = 0; k < 3; ++k) seconds[k] += best[i][k];
    const double ratios[3] = {seconds[0] / seconds[1], seconds[0] / seconds[2], seconds[1] / seconds[2]};
    if (p == "all")
      std::printf("%-14s %8.3f %8.3f %8.3f\n", "worst", worst[0], worst[1], worst[2]);
    else
      for (int k = 0; k < 3; ++k) worst[k] = std::min(worst[k], ratios[k]);
    std::printf("%-14s %8.3f %8.3f %8.3f\n", p.c_str(), ratios[0], ratios[1], ratios[2]);
  }
  return 0;
}
