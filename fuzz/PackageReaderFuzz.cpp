// libFuzzer target: the package reader on damaged packages of every codec, as the
// launcher reads them (every payload required, names checked, expansion stopping at the
// first failure) and as the tool's verify reads them (going on, each payload once). The
// input picks one of four base packages built here (DEFLATE flat, DEFLATE tree with a
// folder entry and a name given twice, LZMA of three pieces with a repeat, the same files
// as a compact package in two segments) and patches its resources: each 4 bytes are a
// resource index, a 16-bit offset and a new byte; resource 0 is HEADER, 1 the form, the
// others the payloads (a compact package's STREAM). Whatever the bytes, the
// reader raises Exception or finishes, progress never goes back or past the stored
// bytes, and no file gets more bytes than the limit; anything else aborts.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "codec/deflate/compress/LZHCompress.h"
#include "codec/lzma/LzmaPieces.h"
#include "runner/package/PackageReader.h"
#include "tools/pack/LzmaCompactPack.h"
#include "tools/pack/LzmaPack.h"
#include "tools/cli/Output.h"

namespace {

using TBytes = std::vector<uint8_t>;

TBytes BytesOf(const std::string &text) { return TBytes(text.begin(), text.end()); }

struct TBase {
  std::vector<std::string> Names;  // HEADER, the form, the payloads
  std::vector<TBytes> Resources;
};

struct TSource final : TPackageSource {
  const TBase &Base;
  std::vector<TBytes> Resources;
  explicit TSource(const TBase &base) : Base(base), Resources(base.Resources) {}
  TResourceBytes Payload(const std::string &name) const override {
    const std::string key = PayloadKey(name);
    for (size_t i = 2; i < Resources.size(); ++i)
      if (PayloadKey(Base.Names[i]) == key) return {Resources[i].data(), Resources[i].size(), true};
    if (key == "HEADER") return {Resources[0].data(), Resources[0].size(), true};
    return TResourceBytes();
  }
  TResourceBytes Form() const override {
    if (Resources[1].empty()) return TResourceBytes();
    return {Resources[1].data(), Resources[1].size(), true};
  }
};

constexpr int64_t MaxFileBytes = int64_t{4} << 20;

struct TCounting final : TPackageTarget, TPayloadSink {
  int64_t Bytes = 0;
  void Put(const uint8_t *, size_t size) override {
    Bytes += static_cast<int64_t>(size);
    if (Bytes > MaxFileBytes) std::abort();
  }
  void MakeFolder(const std::string &) override {}
  TPayloadSink &OpenFile(const TPackageItem &) override {
    Bytes = 0;
    return *this;
  }
  void CloseFile(const TPackageItem &, const TPayloadOutcome &) override {}
  void CopyFile(const TPackageItem &, const TPackageItem &) override {}
};

TBytes Text(size_t size, unsigned seed) {
  std::string text;
  for (unsigned i = 0; text.size() < size; ++i) text += "line " + std::to_string((i * 7919 + seed) % 1000) + "\n";
  return BytesOf(text);
}

TBase Deflate(bool tree) {
  TBase base;
  base.Names = {"HEADER", "FORM", "SETUP", "A"};
  const TBytes setup = BytesOf("MZ setup"), a = Text(40000, 1);
  base.Resources = {BytesOf(tree ? "bin\\setup.exe /Q\r\nSETUP=bin\\setup.exe\r\n=data\\empty\\\r\nA=data\\a.bin\r\n"
                                   "A=data\\a.bin\r\n"
                                 : "setup.exe /Q a.bin\r\nSETUP=setup.exe\r\nA=a.bin\r\n"),
                    BytesOf(tree ? "tree=1\r\n" : ""), LZHCompress(setup.data(), setup.size(), 6),
                    LZHCompress(a.data(), a.size(), 1)};
  return base;
}

// Sources of three text files of growing size, named A, B and C; Remove takes them away.
std::vector<TPayloadSource> TextSources() {
  std::vector<TPayloadSource> sources;
  for (unsigned i = 0; i < 3; ++i) {
    char path[] = "/tmp/package-reader-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    const TBytes text = Text(3000 + 20000 * i, i);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    close(fd);
    sources.push_back({std::string(1, static_cast<char>('A' + i)), path, true});
  }
  return sources;
}

void Remove(const std::vector<TPayloadSource> &sources) {
  for (const TPayloadSource &source : sources) std::remove(source.Path.c_str());
}

// A compact package: its index in HEADER, its files in STREAM, cut into two segments.
TBase Compact() {
  TBase base;
  base.Names = {"HEADER", "FORM", "STREAM"};
  const std::string manifest = "x\r\nA=a.txt\r\nB=b.txt\r\nA=again.txt\r\nC=c.txt\r\n";
  const std::vector<TPayloadSource> sources = TextSources();
  const auto writing = WritingEntries(manifest, false);
  std::vector<int32_t> entries;
  for (const TPayloadSource &source : sources) entries.push_back(writing.at(PayloadKey(source.Name)));
  TLzmaCompactOptions options;
  options.DictionaryBytes = 64 << 10;
  options.SegmentBytes = 30000;
  TLzmaCompactPack pack = PackLzmaCompact(sources, entries, manifest, options);
  Remove(sources);
  base.Resources = {std::move(pack.Header), BytesOf("codec=lzma-compact\r\n"), std::move(pack.Stream)};
  return base;
}

TBase Lzma() {
  TBase base;
  base.Names = {"HEADER", "FORM", "A", "B", "C"};
  base.Resources = {BytesOf("x\r\nA=a.txt\r\nB=b.txt\r\nA=again.txt\r\nC=c.txt\r\n"), BytesOf("codec=lzma\r\n")};
  const std::vector<TPayloadSource> sources = TextSources();
  TLzmaPackOptions options;
  options.DictionaryBytes = 64 << 10;
  TLzmaPack pack = PackLzmaPayloads(sources, options);
  Remove(sources);
  for (TBytes &piece : pack.Pieces) base.Resources.push_back(std::move(piece));
  return base;
}

void Check(const TPackage &package, bool launcher) {
  TCounting target;
  int64_t last = 0;
  TExpandOptions options;
  options.MaxPayloadBytes = MaxFileBytes;
  options.GoOn = !launcher;
  options.EachPayloadOnce = !launcher;
  options.Progress = [&](int64_t done) {
    if (done < last || done > package.StoredBytes()) std::abort();
    last = done;
  };
  try {
    if (launcher) {
      package.RequirePayloads();
      package.CheckFileNames();
    }
    ExpandPackage(package, target, options);
  } catch (const Exception &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  OutputMode = TOutputMode::Quiet;  // the LZMA packer's progress
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const TBase bases[] = {Deflate(false), Deflate(true), Lzma(), Compact()};
  if (size == 0) return 0;
  const TBase &base = bases[data[0] % 4];
  TSource source(base);
  for (size_t i = 1; i + 4 <= size; i += 4) {
    TBytes &resource = source.Resources[data[i] % source.Resources.size()];
    const size_t at = static_cast<size_t>(data[i + 1] | data[i + 2] << 8);
    if (resource.empty()) continue;
    resource[at % resource.size()] = data[i + 3];
  }
  // A first piece that asks for a dictionary this process cannot hold says nothing of
  // the reader.
  if (&base == &bases[2] && source.Resources[2].size() >= LzmaFirstPieceHeaderBytes) {
    uint32_t dictionary;
    std::memcpy(&dictionary, source.Resources[2].data() + LzmaPieceHeaderBytes, 4);
    if (dictionary > (64u << 20)) return 0;
  }
  try {
    const TPackage package(source);
    // A compact index that asks for more memory than this process holds: the same.
    if (package.Compact)
      for (size_t s = 0; s < package.Compact->Segments.size(); ++s) {
        const TLzmaSegment segment = package.Compact->Segment(s);
        uint64_t side = 0;
        for (size_t f = 0; f < segment.FileCount; ++f)
          side += uint64_t{segment.Files[f].CallBytes} + segment.Files[f].JumpBytes;
        if (segment.DictionaryBytes > (64u << 20) || side > (64u << 20)) return 0;
      }
    Check(package, true);
    Check(package, false);
  } catch (const Exception &) {
  }
  return 0;
}
