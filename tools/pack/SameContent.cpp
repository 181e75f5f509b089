// See SameContent.h.
#include "tools/pack/SameContent.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "codec/common/CRC32.h"
#include "rtl/Exception.h"
#include "tools/files/ReadFile.h"

namespace {

// Files are read in pieces of this size: memory stays small whatever the files' sizes.
constexpr size_t ComparePieceBytes = size_t{1} << 20;

// A file read from its start, piece by piece; raises Exception when it cannot be read
// or ends before Size bytes.
class TPieceReader {
public:
  TPieceReader(const std::string &Path, uint64_t Size) : path_(Path), left_(Size), buffer_(ComparePieceBytes) {
    file_ = std::fopen(Path.c_str(), "rb");
    if (file_ == nullptr) throw Exception("Cannot open file " + Path);
  }
  ~TPieceReader() { std::fclose(file_); }
  TPieceReader(const TPieceReader &) = delete;
  TPieceReader &operator=(const TPieceReader &) = delete;

  // The next piece (empty at the end).
  std::pair<const unsigned char *, size_t> Next() {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(left_, buffer_.size()));
    if (std::fread(buffer_.data(), 1, count, file_) != count) throw Exception("Cannot read file " + path_);
    left_ -= count;
    return {buffer_.data(), count};
  }

private:
  std::string path_;
  uint64_t left_;
  std::vector<unsigned char> buffer_;
  std::FILE *file_;
};

uint32_t FileCrc(const std::string &Path, uint64_t Size) {
  TPieceReader file(Path, Size);
  uint32_t crc = 0xFFFFFFFFu;
  for (auto piece = file.Next(); piece.second != 0; piece = file.Next())
    crc = CrcUpdateFast(piece.first, piece.second, crc);
  return crc;
}

bool SameBytes(const std::string &A, const std::string &B, uint64_t Size) {
  TPieceReader a(A, Size), b(B, Size);
  for (auto pa = a.Next(); pa.second != 0; pa = a.Next())
    if (std::memcmp(pa.first, b.Next().first, pa.second) != 0) return false;
  return true;
}

}  // namespace

std::vector<size_t> FindSameContent(const std::vector<TPayloadSource> &Sources) {
  std::vector<size_t> first(Sources.size());
  std::map<std::pair<bool, uint64_t>, std::vector<size_t>> bySize;  // kind, size -> sources
  for (size_t i = 0; i < Sources.size(); ++i) {
    first[i] = i;
    try {
      bySize[{Sources[i].Compress, ReadableFileSize(Sources[i].Path)}].push_back(i);
    } catch (const Exception &) {
      // Unlike every other; the compressor names the fault.
    }
  }
  for (const auto &group : bySize) {
    if (group.second.size() < 2) continue;
    const uint64_t size = group.first.second;
    std::map<uint32_t, std::vector<size_t>> distinct;  // CRC -> the first source of each content
    for (size_t i : group.second) {
      try {
        std::vector<size_t> &earlier = distinct[FileCrc(Sources[i].Path, size)];
        const auto same = std::find_if(earlier.begin(), earlier.end(),
                                       [&](size_t e) { return SameBytes(Sources[e].Path, Sources[i].Path, size); });
        if (same != earlier.end())
          first[i] = *same;
        else
          earlier.push_back(i);
      } catch (const Exception &) {
      }
    }
  }
  return first;
}
