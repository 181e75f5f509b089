// See LzmaCompactPack.h.
#include "tools/pack/LzmaCompactPack.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "codec/common/CRC32.h"
#include "codec/lzma/compress/Bcj2Encoder.h"
#include "rtl/SysUtils.h"
#include "runner/package/CompactIndex.h"
#include "tools/cli/Output.h"
#include "tools/files/ReadFile.h"
#include "tools/pack/LzmaEncoder.h"

#ifndef VESTREL_HAVE_LIBLZMA

TLzmaCompactPack PackLzmaCompact(const std::vector<TPayloadSource> &, const std::vector<int32_t> &,
                                 const std::string &, const TLzmaCompactOptions &) {
  PackLzmaPayloads({}, TLzmaPackOptions());  // says why
  return TLzmaCompactPack();
}

#else

namespace {

// Thrown in a segment's work once another segment has failed.
struct TStopped {};

struct TFile {
  const TPayloadSource *Source;
  int32_t Entry = -1;
  uint64_t Bytes = 0;
  bool Code = false;  // its first bytes are those of a PE image of x86 code
  std::string Kind;   // empty for code, else its name's extension in capitals
  TLzmaSegmentFile Index;  // what the index says of it, once encoded
};

struct TSegmentPlan {
  size_t First = 0, Count = 0;
  uint64_t Bytes = 0, CodeBytes = 0;
  uint32_t Dictionary = 0;
};

// What a segment's encoding made: its three parts, in their order in the stream.
struct TSegmentOut {
  std::vector<uint8_t> Side, Rc, Main;
};

// Read in pieces of this much: a file taken as it is is never held whole.
constexpr size_t ReadPieceBytes = size_t{4} << 20;

std::string FileNameOf(const std::string &path) { return path.substr(path.find_last_of("/\\") + 1); }
std::string ExtensionOf(const std::string &name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

// The order of the files in the stream: code first, then the others by their names'
// extensions, so that files alike sit side by side in the dictionary; within a kind by
// path, which keeps a folder's files (one product's, one machine's) together. By file name
// instead, the 10,000 small files came out 1.0% larger, the 60 MB set 0.2%.
bool StreamsBefore(const TFile &a, const TFile &b) {
  if (a.Code != b.Code) return a.Code;
  if (a.Kind != b.Kind) return a.Kind < b.Kind;
  if (a.Source->Path != b.Source->Path) return a.Source->Path < b.Source->Path;
  return a.Entry < b.Entry;
}

class TCompactJob {
public:
  TCompactJob(const std::vector<TPayloadSource> &Sources, const std::vector<int32_t> &Entries,
              const TLzmaCompactOptions &Options)
      : Options(Options) {
    uint64_t total = 0;
    for (size_t i = 0; i < Sources.size(); ++i) {
      TFile file;
      file.Source = &Sources[i];
      file.Entry = Entries[i];
      file.Bytes = ReadableFileSize(file.Source->Path);
      if (file.Bytes > 0 && Options.X86 != TX86Policy::Never) {
        const size_t head = static_cast<size_t>(std::min<uint64_t>(file.Bytes, 4096));
        const std::vector<uint8_t> first = ReadFileRange(file.Source->Path, 0, head, file.Bytes == head);
        file.Code = TakesX86Filter(first.data(), first.size(), Options.X86);
      }
      if (!file.Code) file.Kind = "." + ExtensionOf(UpperCaseAscii(FileNameOf(file.Source->Path)));
      total += file.Bytes;
      Files.push_back(file);
    }
    std::stable_sort(Files.begin(), Files.end(), StreamsBefore);
    Plan(total);
    Outs.resize(Segments.size());
    Failures.resize(Segments.size());
  }

  void Work() {
    for (;;) {
      const size_t segment = Next++;
      if (segment >= Segments.size() || Failed) return;
      try {
        Outs[segment] = Encode(Segments[segment]);
        ++DoneSegments;
      } catch (const TStopped &) {
        return;
      } catch (...) {
        Failures[segment] = std::current_exception();
        Failed = true;
      }
    }
  }

  void Watch(TProgress &Progress) const {
    const int percent = Total ? static_cast<int>(DoneBytes.load() * 100 / Total) : 100;
    Progress.Overall(DoneSegments.load(), Segments.size(), "", percent);
  }

  TLzmaCompactPack Finish(const std::string &Manifest) {
    for (const std::exception_ptr &failure : Failures)
      if (failure) std::rethrow_exception(failure);
    TLzmaCompactPack pack;
    TCompactIndex index;
    index.Manifest = Manifest;
    for (size_t s = 0; s < Segments.size(); ++s) {
      const TSegmentPlan &plan = Segments[s];
      TSegmentOut &out = Outs[s];
      TCompactIndex::TSegment segment;
      segment.DictionaryBytes = plan.Dictionary;
      segment.FirstFile = plan.First;
      segment.FileCount = plan.Count;
      segment.SideBytes = out.Side.size();
      segment.RcBytes = out.Rc.size();
      segment.MainBytes = out.Main.size();
      index.Segments.push_back(segment);
      for (std::vector<uint8_t> *part : {&out.Side, &out.Rc, &out.Main}) {
        pack.Stream.insert(pack.Stream.end(), part->begin(), part->end());
        std::vector<uint8_t>().swap(*part);
      }
      pack.DictionaryBytes = std::max(pack.DictionaryBytes, plan.Dictionary);
    }
    for (const TFile &file : Files) {
      index.Files.push_back(file.Index);
      index.Entries.push_back(file.Entry);
      FilteredFiles += file.Index.Filter != TLzmaFilter::None;
    }
    const std::string bytes = FormatCompactIndex(index);
    const std::vector<uint8_t> packed = LzmaRawCompress(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                                        EncoderOptions(LzmaDictionaryFor(bytes.size())));
    const std::string header = FormatCompactHeader(bytes, std::string(packed.begin(), packed.end()));
    pack.Header.assign(header.begin(), header.end());
    pack.Segments = Segments.size();
    pack.FilteredFiles = FilteredFiles;
    return pack;
  }

  size_t SegmentCount() const { return Segments.size(); }

private:
  // Segments: a new one where the files' kind changes, once the segment and what follows
  // hold KindSegmentBytes each, so that kinds that share little compress at once; a
  // stretch longer than SegmentBytes cut into parts of about one size, where files end.
  void Plan(uint64_t total) {
    Total = total;
    std::vector<std::pair<size_t, uint64_t>> stretches;  // first file, bytes
    uint64_t rest = total;
    for (size_t f = 0; f < Files.size(); ++f) {
      const bool kindChanges = f != 0 && (Files[f].Code != Files[f - 1].Code || Files[f].Kind != Files[f - 1].Kind);
      if (stretches.empty() || (kindChanges && stretches.back().second >= Options.KindSegmentBytes &&
                                rest >= Options.KindSegmentBytes))
        stretches.push_back({f, 0});
      stretches.back().second += Files[f].Bytes;
      rest -= Files[f].Bytes;
    }
    for (size_t s = 0; s < stretches.size(); ++s) {
      const size_t end = s + 1 < stretches.size() ? stretches[s + 1].first : Files.size();
      const uint64_t bytes = stretches[s].second;
      const uint64_t count = std::max<uint64_t>(1, (bytes + Options.SegmentBytes - 1) / Options.SegmentBytes);
      const uint64_t target = (bytes + count - 1) / count;
      TSegmentPlan plan;
      plan.First = stretches[s].first;
      for (size_t f = plan.First; f < end; ++f) {
        if (plan.Count != 0 && plan.Bytes + Files[f].Bytes > target) {
          Segments.push_back(plan);
          plan = TSegmentPlan();
          plan.First = f;
        }
        plan.Bytes += Files[f].Bytes;
        if (Files[f].Code) plan.CodeBytes += Files[f].Bytes;
        ++plan.Count;
      }
      Segments.push_back(plan);
    }
    const uint32_t most = static_cast<uint32_t>(LzmaCompactSegmentBytes);
    for (TSegmentPlan &s : Segments)
      s.Dictionary = Options.DictionaryBytes ? Options.DictionaryBytes : LzmaDictionaryFor(s.Bytes, most);
  }

  TSegmentOut Encode(const TSegmentPlan &Plan) {
    lzma_options_lzma options = EncoderOptions(Plan.Dictionary, Options.Extreme);
    // Text and the like: a byte's context is the one before it, whatever its position (on
    // the set of 10,000 small files 0.25% smaller than code's settings); code keeps them.
    if (Plan.CodeBytes * 2 < Plan.Bytes) {
      options.lc = 4;
      options.pb = 0;
    }
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    TLzmaStream stream;
    const lzma_ret ret = lzma_raw_encoder(&stream.Stream, filters);
    if (ret != LZMA_OK) LzmaFailed(ret);
    TSegmentOut result;
    std::vector<uint8_t> calls, jumps;
    // The encoder over Count bytes at Data with Action, its output appended to Main.
    auto code = [&](const uint8_t *data, size_t count, lzma_action action) {
      LzmaCode(stream.Stream, data, count, action, result.Main, [&](size_t taken) {
        DoneBytes += taken;
        if (Failed) throw TStopped();
      });
    };
    for (size_t f = Plan.First; f < Plan.First + Plan.Count; ++f) {
      TFile &file = Files[f];
      file.Index.Bytes = static_cast<uint32_t>(file.Bytes);
      if (file.Code) {
        const std::vector<uint8_t> whole = ReadFileRange(file.Source->Path, 0, static_cast<size_t>(file.Bytes), true);
        file.Index.Crc = ~CrcUpdateFast(whole.data(), whole.size(), 0xFFFFFFFFu);
        // The whole file decides, as its first bytes did for its place in the stream.
        if (TakesX86Filter(whole.data(), whole.size(), Options.X86)) {
          const TBcj2Streams streams = Bcj2Encode(whole.data(), whole.size());
          file.Index.Filter = TLzmaFilter::Bcj2;
          file.Index.CallBytes = static_cast<uint32_t>(streams.Call.size());
          file.Index.JumpBytes = static_cast<uint32_t>(streams.Jump.size());
          file.Index.RcBytes = static_cast<uint32_t>(streams.Rc.size());
          calls.insert(calls.end(), streams.Call.begin(), streams.Call.end());
          jumps.insert(jumps.end(), streams.Jump.begin(), streams.Jump.end());
          result.Rc.insert(result.Rc.end(), streams.Rc.begin(), streams.Rc.end());
          DoneBytes += whole.size() - streams.Main.size();
          code(streams.Main.data(), streams.Main.size(), LZMA_RUN);
        } else {
          code(whole.data(), whole.size(), LZMA_RUN);
        }
        continue;
      }
      uint32_t crc = 0xFFFFFFFFu;
      for (uint64_t at = 0; at < file.Bytes; at += ReadPieceBytes) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(ReadPieceBytes, file.Bytes - at));
        const std::vector<uint8_t> piece = ReadFileRange(file.Source->Path, at, n, at + n == file.Bytes);
        crc = CrcUpdateFast(piece.data(), piece.size(), crc);
        code(piece.data(), piece.size(), LZMA_RUN);
      }
      file.Index.Crc = ~crc;
    }
    code(nullptr, 0, LZMA_FINISH);
    // Targets are 32-bit numbers: no literal context, their position in the word instead.
    calls.insert(calls.end(), jumps.begin(), jumps.end());
    if (!calls.empty()) {
      lzma_options_lzma side = EncoderOptions(LzmaDictionaryFor(calls.size()));
      side.lc = 0;
      side.lp = 2;
      result.Side = LzmaRawCompress(calls.data(), calls.size(), side);
    }
    return result;
  }

  const TLzmaCompactOptions &Options;
  std::vector<TFile> Files;  // in the stream's order
  std::vector<TSegmentPlan> Segments;
  uint64_t Total = 0;
  size_t FilteredFiles = 0;
  std::atomic<size_t> Next{0}, DoneSegments{0};
  std::atomic<bool> Failed{false};
  std::atomic<uint64_t> DoneBytes{0};
  std::vector<TSegmentOut> Outs;
  std::vector<std::exception_ptr> Failures;
};

}  // namespace

TLzmaCompactPack PackLzmaCompact(const std::vector<TPayloadSource> &Sources, const std::vector<int32_t> &Entries,
                                 const std::string &Manifest, const TLzmaCompactOptions &Options) {
  TCompactJob job(Sources, Entries, Options);
  TProgress progress("compressing");
  const unsigned count = static_cast<unsigned>(std::min<size_t>(std::max(Options.Jobs, 1u), job.SegmentCount()));
  if (count != 0) RunWatched(count, [&] { job.Work(); }, [&] { job.Watch(progress); });
  return job.Finish(Manifest);
}

#endif
