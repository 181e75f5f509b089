// See LzmaCompactPack.h.
#include "tools/pack/LzmaCompactPack.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "codec/common/CRC32.h"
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
  uint64_t Bytes = 0;
  TLzmaFilter Filter = TLzmaFilter::None;
  std::vector<uint8_t> Filtered;  // X86: the filter's output, held until encoded
  uint32_t Crc = 0;               // of the file's own bytes
};

struct TSegmentPlan {
  size_t First = 0, Count = 0;
  uint64_t Bytes = 0;
  uint32_t Dictionary = 0;
};

// Read in pieces of this much: a file taken as it is is never held whole.
constexpr size_t ReadPieceBytes = size_t{4} << 20;

class TCompactJob {
public:
  TCompactJob(const std::vector<TPayloadSource> &Sources, const TLzmaCompactOptions &Options) : Options(Options) {
    uint64_t total = 0;
    for (const TPayloadSource &source : Sources) {
      TFile file;
      file.Source = &source;
      file.Bytes = ReadableFileSize(source.Path);
      if (file.Bytes > 0 && file.Bytes <= uint64_t{SIZE_MAX}) {
        // The first bytes tell; an x86 file is held filtered until it is encoded.
        const size_t head = static_cast<size_t>(std::min<uint64_t>(file.Bytes, 4096));
        const std::vector<uint8_t> first = ReadFileRange(source.Path, 0, head, file.Bytes == head);
        if (TakesX86Filter(first.data(), first.size(), Options.X86)) {
          const std::vector<uint8_t> whole = ReadFileRange(source.Path, 0, static_cast<size_t>(file.Bytes), true);
          if (TakesX86Filter(whole.data(), whole.size(), Options.X86)) {
            file.Filter = TLzmaFilter::X86;
            file.Crc = ~CrcUpdateFast(whole.data(), whole.size(), 0xFFFFFFFFu);
            file.Filtered = X86Filtered(whole);
            ++FilteredFiles;
          }
        }
      }
      total += file.Bytes;
      Files.push_back(std::move(file));
    }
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

  TLzmaCompactPack Finish(const std::vector<int32_t> &Entries, const std::string &Manifest) {
    for (const std::exception_ptr &failure : Failures)
      if (failure) std::rethrow_exception(failure);
    TLzmaCompactPack pack;
    TCompactIndex index;
    index.Manifest = Manifest;
    for (size_t s = 0; s < Segments.size(); ++s) {
      const TSegmentPlan &plan = Segments[s];
      std::vector<uint8_t> &main = Outs[s];
      TCompactIndex::TSegment segment;
      segment.DictionaryBytes = plan.Dictionary;
      segment.FirstFile = plan.First;
      segment.FileCount = plan.Count;
      segment.MainBytes = main.size();
      index.Segments.push_back(segment);
      pack.Stream.insert(pack.Stream.end(), main.begin(), main.end());
      std::vector<uint8_t>().swap(main);
      pack.DictionaryBytes = std::max(pack.DictionaryBytes, plan.Dictionary);
    }
    for (const TFile &file : Files) {
      TLzmaSegmentFile entry;
      entry.Bytes = static_cast<uint32_t>(file.Bytes);
      entry.Crc = file.Crc;
      entry.Filter = file.Filter;
      index.Files.push_back(entry);
    }
    index.Entries = Entries;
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
  // Segments of about one size, cut where a file ends; a file larger than a segment is
  // one of its own.
  void Plan(uint64_t total) {
    Total = total;
    if (Files.empty()) return;
    const uint64_t count = std::max<uint64_t>(1, (total + Options.SegmentBytes - 1) / Options.SegmentBytes);
    const uint64_t target = (total + count - 1) / count;
    TSegmentPlan plan;
    for (size_t f = 0; f < Files.size(); ++f) {
      if (plan.Count != 0 && plan.Bytes + Files[f].Bytes > target) {
        Segments.push_back(plan);
        plan = TSegmentPlan();
        plan.First = f;
      }
      plan.Bytes += Files[f].Bytes;
      ++plan.Count;
    }
    Segments.push_back(plan);
    for (TSegmentPlan &s : Segments)
      s.Dictionary = Options.DictionaryBytes ? Options.DictionaryBytes
                                             : LzmaDictionaryFor(s.Bytes, static_cast<uint32_t>(LzmaCompactSegmentBytes));
  }

  std::vector<uint8_t> Encode(const TSegmentPlan &Plan) {
    lzma_options_lzma options = EncoderOptions(Plan.Dictionary, Options.Extreme);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    TLzmaStream stream;
    lzma_ret ret = lzma_raw_encoder(&stream.Stream, filters);
    if (ret != LZMA_OK) LzmaFailed(ret);
    std::vector<uint8_t> main, out(size_t{1} << 16);
    // Runs the encoder over Count bytes at Data with Action, its output appended to main.
    auto code = [&](const uint8_t *data, size_t count, lzma_action action) {
      stream.Stream.next_in = data;
      stream.Stream.avail_in = count;
      for (;;) {
        stream.Stream.next_out = out.data();
        stream.Stream.avail_out = out.size();
        const size_t before = stream.Stream.avail_in;
        ret = lzma_code(&stream.Stream, action);
        main.insert(main.end(), out.data(), out.data() + (out.size() - stream.Stream.avail_out));
        DoneBytes += before - stream.Stream.avail_in;
        if (Failed) throw TStopped();
        if (action == LZMA_RUN ? ret == LZMA_OK && stream.Stream.avail_in == 0 : ret == LZMA_STREAM_END) return;
        if (ret != LZMA_OK) LzmaFailed(ret);
      }
    };
    for (size_t f = Plan.First; f < Plan.First + Plan.Count; ++f) {
      TFile &file = Files[f];
      if (file.Filter == TLzmaFilter::X86) {
        code(file.Filtered.data(), file.Filtered.size(), LZMA_RUN);
        std::vector<uint8_t>().swap(file.Filtered);
        continue;
      }
      uint32_t crc = 0xFFFFFFFFu;
      for (uint64_t at = 0; at < file.Bytes; at += ReadPieceBytes) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(ReadPieceBytes, file.Bytes - at));
        const std::vector<uint8_t> piece = ReadFileRange(file.Source->Path, at, n, at + n == file.Bytes);
        crc = CrcUpdateFast(piece.data(), piece.size(), crc);
        code(piece.data(), piece.size(), LZMA_RUN);
      }
      file.Crc = ~crc;
    }
    code(nullptr, 0, LZMA_FINISH);
    return main;
  }

  const TLzmaCompactOptions &Options;
  std::vector<TFile> Files;
  std::vector<TSegmentPlan> Segments;
  uint64_t Total = 0;
  size_t FilteredFiles = 0;
  std::atomic<size_t> Next{0}, DoneSegments{0};
  std::atomic<bool> Failed{false};
  std::atomic<uint64_t> DoneBytes{0};
  std::vector<std::vector<uint8_t>> Outs;
  std::vector<std::exception_ptr> Failures;
};

}  // namespace

TLzmaCompactPack PackLzmaCompact(const std::vector<TPayloadSource> &Sources, const std::vector<int32_t> &Entries,
                                 const std::string &Manifest, const TLzmaCompactOptions &Options) {
  TCompactJob job(Sources, Options);
  TProgress progress("compressing");
  const unsigned count = static_cast<unsigned>(std::min<size_t>(std::max(Options.Jobs, 1u), job.SegmentCount()));
  if (count != 0) RunWatched(count, [&] { job.Work(); }, [&] { job.Watch(progress); });
  return job.Finish(Entries, Manifest);
}

#endif
