// See LzmaPack.h.
#include "tools/pack/LzmaPack.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include "codec/common/CRC32.h"
#include "codec/lzma/LzmaPieces.h"
#include "tools/cli/Output.h"
#include "tools/files/ReadFile.h"
#include "tools/pack/LzmaEncoder.h"


// At the top of each round size is a power of two. For 5000 bytes, 4096 is too small and 6144 is
// enough; for 7000 bytes, 6144 is skipped for 8192. An empty package gets 4096, and 100 MiB stops
// at the default Most of 64 MiB.
uint32_t LzmaDictionaryFor(uint64_t PackageBytes, uint32_t Most) {
  uint64_t size = 4096;
  while (size < PackageBytes && size < Most) {
    // 2^n, then 3 x 2^(n-1): the sizes an LZMA2 dictionary is named by.
    const uint64_t between = size + size / 2;
    size = between >= PackageBytes ? between : size * 2;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(size, Most));
}

namespace {

uint32_t Le32(const uint8_t *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint16_t MachineI386 = 0x014C;
constexpr uint16_t MachineAmd64 = 0x8664;
constexpr uint32_t SectionHasCode = 0x00000020;

}  // namespace

bool TakesX86Filter(const uint8_t *Data, size_t Size, TX86Policy Policy) {
  // The 0x40 bytes asked for here cover the four-byte read at 0x3C below.
  if (Policy == TX86Policy::Never || Size < 0x40 || Data[0] != 'M' || Data[1] != 'Z') return false;
  const uint64_t pe = Le32(Data + 0x3C);
  // The signature and the COFF header take 4 + 20 bytes. As pe is 64 bits wide, a huge offset in
  // the file cannot wrap this sum.
  if (pe + 24 > Size || std::memcmp(Data + pe, "PE\0\0", 4) != 0) return false;
  const uint16_t machine = Le16(Data + pe + 4);
  if (machine != MachineI386 && !(machine == MachineAmd64 && Policy == TX86Policy::AllX86)) return false;
  const uint16_t sections = Le16(Data + pe + 6);
  // The section table follows the optional header, whose size is read at pe + 20. With pe at 0x80
  // and an optional header of 0xE0 bytes, it starts at 0x178.
  const uint64_t table = pe + 24 + Le16(Data + pe + 20);
  // Checks each 40-byte row against Size, so a section count larger than the data holds ends the
  // loop early.
  for (uint64_t s = 0; s < sections && table + 40 * (s + 1) <= Size; ++s) {
    const uint8_t *section = Data + table + 40 * s;
    // A code section with no raw bytes in the file does not count.
    if ((Le32(section + 36) & SectionHasCode) != 0 && Le32(section + 16) != 0) return true;
  }
  return false;
}

#ifndef VESTREL_HAVE_LIBLZMA

bool LzmaEncoderAvailable() { return false; }

TLzmaPack PackLzmaPayloads(const std::vector<TPayloadSource> &, const TLzmaPackOptions &) {
  throw Exception("this vestrelpack was built without liblzma and cannot write --codec lzma; build the launcher "
                  "with the Linux vestrelpack, or use the default codec");
}

#else

bool LzmaEncoderAvailable() { return true; }

namespace {

// Thrown in a segment's work once another segment has failed.
struct TStopped {};

// Start and End are a half-open range. The x86 filter keeps a file's length, so the same offsets
// hold for its filtered and its original bytes.
struct TFile {
  const TPayloadSource *Source;
  uint64_t Start = 0, End = 0;  // in the joined input
  bool X86 = false;
  std::vector<uint8_t> Filtered;  // X86 only
  uint32_t Crc = 0;               // X86 only: of the original bytes
};

// What one segment wrote for one file, and the check value of the file's bytes in it.
struct TPart {
  size_t File;
  std::vector<uint8_t> Bytes;
  // A running value, not yet inverted. It stays at this start value in parts of x86 files, whose
  // check value comes from TFile.
  uint32_t Crc = 0xFFFFFFFFu;
  uint64_t Length = 0;
};

// The constructor lays the files end to end and sets the segments, Work encodes them on several
// threads, and Finish joins the results once those threads have ended. Workers share only the
// atomics; each slot of Parts and Failures is written by the one thread that drew its segment, so
// there is no lock. Sources and Options are held by pointer and reference and must outlive the
// job.
class TLzmaJob {
public:
  TLzmaJob(const std::vector<TPayloadSource> &Sources, const TLzmaPackOptions &Options) : Options(Options) {
    for (const TPayloadSource &source : Sources) {
      TFile file;
      file.Source = &source;
      const uint64_t size = ReadableFileSize(source.Path);
      if (size > 0 && size <= uint64_t{SIZE_MAX}) {
        // The first bytes tell; an x86 file is held filtered until the end.
        const std::vector<uint8_t> head = ReadFileRange(source.Path, 0, static_cast<size_t>(std::min<uint64_t>(size, 4096)), size <= 4096);
        // A file is filtered only if its first 4096 bytes already show the PE headers and a code
        // section's row.
        if (TakesX86Filter(head.data(), head.size(), Options.X86)) {
          const std::vector<uint8_t> whole = ReadFileRange(source.Path, 0, static_cast<size_t>(size), true);
          file.X86 = TakesX86Filter(whole.data(), whole.size(), Options.X86);
          if (file.X86) {
            // Taken before filtering, because the piece header carries the check value of the
            // original bytes.
            file.Crc = ~CrcUpdateFast(whole.data(), whole.size(), 0xFFFFFFFFu);
            file.Filtered = X86Filtered(whole);
            ++FilteredFiles;
          }
        }
      }
      file.Start = Total;
      Total += size;
      file.End = Total;
      Files.push_back(std::move(file));
    }
    Dictionary = Options.DictionaryBytes ? Options.DictionaryBytes : LzmaDictionaryFor(Total);
    // Segments of one size, an even number of them once there are two or more, so that
    // two threads end together.
    Segments = Total == 0 ? 1 : static_cast<size_t>((Total + Options.SegmentBytes - 1) / Options.SegmentBytes);
    if (Segments > 1) Segments += Segments % 2;
    SegmentSize = Total == 0 ? 0 : (Total + Segments - 1) / Segments;
    // Sized before any thread starts, so no slot moves while workers write.
    Parts.resize(Segments);
    Failures.resize(Segments);
  }

  void Work() {
    for (;;) {
      // The atomic increment hands each segment to one thread. Next may run past Segments, which
      // the test below turns into a return.
      const size_t segment = Next++;
      if (segment >= Segments || Failed) return;
      try {
        Parts[segment] = Encode(segment);
      } catch (const TStopped &) {
        // Nothing is recorded here: the failure that caused the stop is in another segment's slot.
        return;
      } catch (...) {
        Failures[segment] = std::current_exception();
        Failed = true;
      }
    }
  }

  TLzmaPack Finish() {
    for (const std::exception_ptr &failure : Failures)
      if (failure) std::rethrow_exception(failure);
    TLzmaPack pack;
    pack.DictionaryBytes = Dictionary;
    pack.FilteredFiles = FilteredFiles;
    std::vector<std::vector<uint8_t>> chunks(Files.size());
    std::vector<uint32_t> crcs(Files.size(), 0xFFFFFFFFu);
    std::vector<bool> crcStarted(Files.size(), false);
    // Going by segment, then by part, appends a file's bytes in stream order even where a cut
    // split it.
    for (std::vector<TPart> &parts : Parts)
      for (TPart &part : parts) {
        std::vector<uint8_t> &to = chunks[part.File];
        to.insert(to.end(), part.Bytes.begin(), part.Bytes.end());
        // A file cut between segments has a check value per part, joined using the later part's
        // length. The flag marks the first part, which is taken as it is.
        crcs[part.File] = crcStarted[part.File] ? CrcCombine(crcs[part.File], part.Crc, part.Length) : part.Crc;
        crcStarted[part.File] = true;
      }
    for (size_t f = 0; f < Files.size(); ++f) {
      TLzmaPieceHeader header;
      header.X86 = Files[f].X86;
      header.First = f == 0;
      header.FileBytes = static_cast<uint32_t>(Files[f].End - Files[f].Start);
      // The x86 value was inverted in the constructor; the others are inverted here.
      header.Crc = Files[f].X86 ? Files[f].Crc : ~crcs[f];
      header.DictionaryBytes = Dictionary;
      const std::string head = FormatLzmaPieceHeader(header);
      std::vector<uint8_t> piece(head.begin(), head.end());
      piece.insert(piece.end(), chunks[f].begin(), chunks[f].end());
      pack.Pieces.push_back(std::move(piece));
    }
    return pack;
  }

  void Watch(TProgress &Progress) {
    const int percent = Total ? static_cast<int>(DoneBytes.load() * 100 / Total) : 100;
    Progress.Overall(DoneSegments.load(), Segments, "", percent);
  }

  size_t SegmentCount() const { return Segments; }
  std::atomic<size_t> DoneSegments{0};

private:
  // The joined input's bytes [From, To): x86 files filtered, the others read as they are.
  std::vector<uint8_t> Joined(uint64_t From, uint64_t To) const {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(To - From));
    for (const TFile &file : Files) {
      // The overlap in joined positions; subtracting file.Start makes it an offset in the file. A
      // file at [100, 300) asked for [250, 400) gives its bytes 150 to 200. Empty files have no
      // overlap and are skipped.
      const uint64_t a = std::max(From, file.Start), b = std::min(To, file.End);
      if (a >= b) continue;
      if (file.X86) {
        bytes.insert(bytes.end(), file.Filtered.begin() + (a - file.Start), file.Filtered.begin() + (b - file.Start));
      } else {
        const std::vector<uint8_t> read =
            ReadFileRange(file.Source->Path, a - file.Start, static_cast<size_t>(b - a), b == file.End);
        bytes.insert(bytes.end(), read.begin(), read.end());
      }
    }
    return bytes;
  }

  std::vector<TPart> Encode(size_t Segment) {
    // Rounding can leave the last segment empty: 5 bytes in 4 segments of 2 start at 0, 2, 4 and
    // 6, the last capped to 5. It then writes just the end marker.
    const uint64_t from = std::min(Total, Segment * SegmentSize);
    const uint64_t to = std::min(Total, from + SegmentSize);
    const bool last = Segment + 1 == Segments;
    // Reaches back no further than the input's start, PresetBytes or the dictionary; the first
    // segment has no preset.
    const uint64_t presetFrom = from - std::min<uint64_t>({from, Options.PresetBytes, Dictionary});
    const std::vector<uint8_t> preset = Joined(presetFrom, from);
    const std::vector<uint8_t> input = Joined(from, to);
    lzma_options_lzma options = EncoderOptions(Dictionary);
    if (!preset.empty()) {
      options.preset_dict = preset.data();
      options.preset_dict_size = static_cast<uint32_t>(preset.size());
    }
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    TLzmaStream stream;
    const lzma_ret ret = lzma_raw_encoder(&stream.Stream, filters);
    if (ret != LZMA_OK) LzmaFailed(ret);

    std::vector<TPart> parts;
    // The encoder over Count bytes at Data with Action, its output appended to Part.
    auto code = [&](const uint8_t *data, size_t count, lzma_action action, TPart &part) {
      LzmaCode(stream.Stream, data, count, action, part.Bytes, [&](size_t taken) {
        DoneBytes += taken;
        // Unwinds out of LzmaCode to Work; TLzmaStream ends the encoder on the way.
        if (Failed) throw TStopped();
      });
    };
    for (size_t f = 0; f < Files.size(); ++f) {
      const TFile &file = Files[f];
      const uint64_t a = std::max(from, file.Start), b = std::min(to, file.End);
      // A file ending exactly at a cut belongs to the segment before it, so it is flushed once.
      // Empty files at the very start have End 0, which no segment's range takes in, so segment 0
      // takes them.
      const bool endsHere = (file.End > from && file.End <= to) || (file.End == 0 && Segment == 0);
      if (a >= b && !endsHere) continue;
      parts.push_back({f, {}, 0xFFFFFFFFu, 0});
      TPart &part = parts.back();
      if (a < b) {
        const uint8_t *data = input.data() + (a - from);
        part.Length = b - a;
        // The input holds an x86 file's filtered bytes, so no check value is taken from them.
        if (!file.X86) part.Crc = CrcUpdateFast(data, static_cast<size_t>(b - a), part.Crc);
        code(data, static_cast<size_t>(b - a), LZMA_RUN, part);
      }
      // Brings out what the encoder still holds, so that none of this file's output lands in the
      // next file's part. A file that goes on in the next segment is not flushed here; LZMA_FINISH
      // brings out its rest.
      if (endsHere) code(nullptr, 0, LZMA_SYNC_FLUSH, part);
    }
    // The stream's end: the marker ends the last piece; a segment before the last drops
    // it, so that the next one's chunks follow on.
    TPart end{Files.empty() ? 0 : Files.size() - 1, {}, 0xFFFFFFFFu, 0};
    code(nullptr, 0, LZMA_FINISH, end);
    if (last) {
      parts.push_back(std::move(end));
    } else {
      // LZMA2 ends with a single 0x00 control byte. Left in, it would end decoding at the cut.
      if (end.Bytes.empty() || end.Bytes.back() != 0x00) throw Exception("liblzma: no end marker where expected");
      end.Bytes.pop_back();
      // Bytes before the marker (a file cut by the segment's end) belong to that file.
      if (!end.Bytes.empty()) {
        if (parts.empty()) throw Exception("liblzma: output without input");
        parts.back().Bytes.insert(parts.back().Bytes.end(), end.Bytes.begin(), end.Bytes.end());
      }
    }
    ++DoneSegments;
    return parts;
  }

  const TLzmaPackOptions &Options;
  std::vector<TFile> Files;
  uint64_t Total = 0;
  uint32_t Dictionary = 0;
  size_t Segments = 0;
  uint64_t SegmentSize = 0;
  size_t FilteredFiles = 0;
  std::atomic<size_t> Next{0};
  std::atomic<bool> Failed{false};
  std::atomic<uint64_t> DoneBytes{0};
  std::vector<std::vector<TPart>> Parts;
  std::vector<std::exception_ptr> Failures;
};

}  // namespace

TLzmaPack PackLzmaPayloads(const std::vector<TPayloadSource> &Sources, const TLzmaPackOptions &Options) {
  // A job without files would still make one part for file 0, which Finish could not place.
  if (Sources.empty()) return TLzmaPack();  // a manifest of commands alone: no stream at all
  TLzmaJob job(Sources, Options);
  TProgress progress("compressing");
  progress.Overall(0, job.SegmentCount(), "", 0);
  // Threads beyond the number of segments would find no work.
  const unsigned count = static_cast<unsigned>(std::min<size_t>(std::max(Options.Jobs, 1u), job.SegmentCount()));
  RunWatched(count, [&] { job.Work(); }, [&] { job.Watch(progress); });
  return job.Finish();
}

#endif
