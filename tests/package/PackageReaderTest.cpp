// The package reader over packages of both codecs, flat and tree: the layout it makes of
// a manifest, what each payload becomes, progress to the last stored byte, the rules for
// a payload named twice, and how a damaged package fails (stopping, or going on as the
// tool's verify does).
#include <gtest/gtest.h>
#include <lzma.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "codec/deflate/compress/LZHCompress.h"
#include "codec/lzma/Lzma.h"
#include "runner/package/PackageReader.h"
#include "tools/pack/LzmaCompactPack.h"
#include "tools/pack/LzmaPack.h"

namespace {

using TBytes = std::vector<uint8_t>;

TBytes BytesOf(const std::string &text) { return TBytes(text.begin(), text.end()); }

// Resources held in memory, found as the loader finds them.
struct TMemorySource final : TPackageSource {
  std::map<std::string, TBytes> Resources;  // payload key -> bytes
  TBytes FormText;
  bool HasForm = false;
  TResourceBytes Payload(const std::string &name) const override {
    const auto it = Resources.find(PayloadKey(name));
    if (it == Resources.end()) return TResourceBytes();
    return {it->second.data(), it->second.size(), true};
  }
  TResourceBytes Form() const override {
    return HasForm ? TResourceBytes{FormText.data(), FormText.size(), true} : TResourceBytes();
  }
};

// Files and folders as the reader hands them out, with every call in order.
struct TMemoryTarget final : TPackageTarget {
  struct TSink final : TPayloadSink {
    void Put(const uint8_t *data, size_t size) override { Bytes.insert(Bytes.end(), data, data + size); }
    TBytes Bytes;
  } Sink;
  std::map<std::string, TBytes> Files;
  std::vector<std::string> Calls;
  void MakeFolder(const std::string &path) override { Calls.push_back("folder " + path); }
  TPayloadSink &OpenFile(const TPackageItem &item) override {
    Calls.push_back("open " + item.FileName);
    Sink.Bytes.clear();
    return Sink;
  }
  void CloseFile(const TPackageItem &item, const TPayloadOutcome &outcome) override {
    Calls.push_back("close " + item.FileName + (outcome.Failure.empty() ? "" : ": " + outcome.Failure));
    if (outcome.Failure.empty()) Files[item.FileName] = Sink.Bytes;
  }
  void CopyFile(const TPackageItem &first, const TPackageItem &item) override {
    Calls.push_back("copy " + first.FileName + " -> " + item.FileName);
    Files[item.FileName] = Files.at(first.FileName);
  }
};

struct TFile {
  std::string Name;
  TBytes Bytes;
};

// A package of files in codec: each payload stored as the tool stores it. A compact
// package's stream takes the files in its own order (by name here), cut into segments of
// segmentBytes.
TMemorySource MakePackage(TPayloadCodec codec, bool tree, const std::string &header, const std::vector<TFile> &files,
                          uint64_t segmentBytes = LzmaCompactSegmentBytes) {
  TMemorySource source;
  TPackageForm form;
  form.Tree = tree;
  form.Codec = codec;
  const std::string text = FormatPackageForm(form);
  source.FormText = BytesOf(text);
  source.HasForm = !text.empty();
  source.Resources[PayloadKey("HEADER")] = BytesOf(header);
  if (codec == TPayloadCodec::Deflate) {
    for (const TFile &file : files)
      source.Resources[PayloadKey(file.Name)] = LZHCompress(file.Bytes.data(), file.Bytes.size(), 1);
    return source;
  }
  // Each file under its payload's name: the name decides its place in a compact stream.
  char dir[] = "/tmp/package-reader-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  std::vector<TPayloadSource> sources;
  for (const TFile &file : files) {
    const std::string path = std::string(dir) + "/" + file.Name;
    FILE *out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (!file.Bytes.empty()) {
      EXPECT_EQ(std::fwrite(file.Bytes.data(), 1, file.Bytes.size(), out), file.Bytes.size());
    }
    std::fclose(out);
    sources.push_back({file.Name, path, true});
  }
  if (codec == TPayloadCodec::LzmaCompact) {
    const auto writing = WritingEntries(header, tree);
    std::vector<int32_t> entries;
    for (const TFile &file : files) entries.push_back(writing.at(PayloadKey(file.Name)));
    TLzmaCompactOptions options;
    options.SegmentBytes = segmentBytes;
    options.Jobs = 2;
    const TLzmaCompactPack pack = PackLzmaCompact(sources, entries, header, options);
    source.Resources[PayloadKey("HEADER")] = pack.Header;
    if (!files.empty()) source.Resources[PayloadKey(CompactStreamName)] = pack.Stream;
  } else {
    const TLzmaPack pack = PackLzmaPayloads(sources, TLzmaPackOptions());
    for (size_t i = 0; i < files.size(); ++i) source.Resources[PayloadKey(files[i].Name)] = pack.Pieces[i];
  }
  for (const TPayloadSource &file : sources) std::remove(file.Path.c_str());
  rmdir(dir);
  return source;
}

TBytes Text(size_t size, char seed) {
  TBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + (i * 7 + i / 13) % 23);
  return bytes;
}

// Bytes LZMA cannot shrink, so that each file has chunks of its own.
TBytes Noise(size_t size, uint32_t seed) {
  TBytes bytes(size);
  for (uint8_t &b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 23);
  }
  return bytes;
}

class PackageReader : public testing::TestWithParam<TPayloadCodec> {};

std::string CodecName(const testing::TestParamInfo<TPayloadCodec> &info) {
  return info.param == TPayloadCodec::Lzma ? "Lzma" : info.param == TPayloadCodec::LzmaCompact ? "LzmaCompact" : "Deflate";
}

INSTANTIATE_TEST_SUITE_P(Codecs, PackageReader,
                         testing::Values(TPayloadCodec::Deflate, TPayloadCodec::Lzma, TPayloadCodec::LzmaCompact),
                         CodecName);

TEST_P(PackageReader, ExpandsATreeInManifestOrderWithProgressToTheLastStoredByte) {
  const TBytes a = Text(70000, 'a'), b = Text(300, 'b');
  // A folder entry, a file two folders down, and A named again (its first file name).
  const TMemorySource source = MakePackage(GetParam(), true, "setup.exe\r\nA=bin\\a.exe\r\n=data\\empty\\\r\n"
                                                             "B=data\\x\\b.txt\r\nA=other.exe\r\n",
                                           {{"A", a}, {"B", b}});
  const TPackage package(source);
  ASSERT_EQ(package.Items.size(), 4u);
  EXPECT_TRUE(package.Items[1].Folder);
  EXPECT_EQ(package.Items[3].FileName, "bin\\a.exe") << "a name's file is its first entry's";
  package.RequirePayloads();
  package.CheckFileNames();

  TMemoryTarget target;
  std::vector<int64_t> progress;
  TExpandOptions options;
  options.Progress = [&](int64_t done) { progress.push_back(done); };
  EXPECT_EQ(ExpandPackage(package, target, options), "");
  const bool solid = GetParam() != TPayloadCodec::Deflate;
  const std::vector<std::string> calls = {
      "folder bin", "open bin\\a.exe", "close bin\\a.exe", "folder data", "folder data\\empty", "folder data\\x",
      "open data\\x\\b.txt", "close data\\x\\b.txt",
      // A solid stream's piece decodes once; a stream per payload decodes again.
      solid ? "copy bin\\a.exe -> bin\\a.exe" : "open bin\\a.exe"};
  std::vector<std::string> expected = calls;
  if (!solid) expected.push_back("close bin\\a.exe");
  // A compact package makes its folders first, then its files in the stream's order.
  if (GetParam() == TPayloadCodec::LzmaCompact)
    expected = {"folder bin",         "folder data",        "folder data\\empty", "folder data\\x",
                "open bin\\a.exe",     "close bin\\a.exe",    "open data\\x\\b.txt", "close data\\x\\b.txt",
                "copy bin\\a.exe -> bin\\a.exe"};
  EXPECT_EQ(target.Calls, expected);
  EXPECT_EQ(target.Files.at("bin\\a.exe"), a);
  EXPECT_EQ(target.Files.at("data\\x\\b.txt"), b);
  ASSERT_FALSE(progress.empty());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
  // A DEFLATE payload's position is the reference reader's, which may stop short of the
  // stream's last bytes (its refill rule); a solid piece counts to its end.
  if (solid)
    EXPECT_EQ(progress.back(), package.StoredBytes());
  else
    EXPECT_GE(progress.back(), package.StoredBytes() - 3 * 4);
  EXPECT_LE(progress.back(), package.StoredBytes());
  if (GetParam() == TPayloadCodec::LzmaCompact)
    EXPECT_EQ(package.StoredBytes(), static_cast<int64_t>(source.Payload(CompactStreamName).Size));
  else
    EXPECT_EQ(package.StoredBytes(),
              static_cast<int64_t>(2 * source.Payload("A").Size + source.Payload("B").Size));
}

TEST_P(PackageReader, EachPayloadOnceForTheTool) {
  const TMemorySource source =
      MakePackage(GetParam(), false, "x\r\nA=a.txt\r\nB=b.txt\r\nA=a.txt\r\n", {{"A", Text(5000, 'a')}, {"B", Text(9, 'b')}});
  const TPackage package(source);
  TMemoryTarget target;
  TExpandOptions options;
  int64_t last = 0;
  options.Progress = [&](int64_t done) { last = done; };
  options.EachPayloadOnce = true;
  ExpandPackage(package, target, options);
  std::vector<std::string> expected = {"open a.txt", "close a.txt", "open b.txt", "close b.txt"};
  if (GetParam() != TPayloadCodec::Deflate) expected.push_back("copy a.txt -> a.txt");
  EXPECT_EQ(target.Calls, expected);
  EXPECT_EQ(last, package.StoredBytes());
}

// A damaged payload between two good ones: the launcher stops at it with its own error,
// the tool goes on; a solid stream's later pieces cannot be decoded after it.
TEST_P(PackageReader, ADamagedPayloadStopsTheLauncherAndTheToolGoesOn) {
  TMemorySource source = MakePackage(GetParam(), false, "x\r\nA=a.txt\r\nB=b.txt\r\nC=c.txt\r\n",
                                     {{"A", Text(4000, 'a')}, {"B", Text(4000, 'b')}, {"C", Text(4000, 'c')}});
  if (GetParam() == TPayloadCodec::LzmaCompact) {
    // Files of one stream, damaged where B's bytes are: in the middle of their chunks.
    source = MakePackage(GetParam(), false, "x\r\nA=a.txt\r\nB=b.txt\r\nC=c.txt\r\n",
                         {{"A", Noise(100000, 1)}, {"B", Noise(100000, 2)}, {"C", Noise(100000, 3)}});
    TBytes &stream = source.Resources[PayloadKey(CompactStreamName)];
    stream[stream.size() / 2] ^= 0x10;
  } else {
    TBytes &b = source.Resources[PayloadKey("B")];
    b[b.size() / 2] ^= 0x10;
  }
  const TPackage package(source);
  {
    TMemoryTarget target;
    EXPECT_THROW(ExpandPackage(package, target, TExpandOptions()), Exception);
    ASSERT_EQ(target.Calls.size(), 4u);
    EXPECT_NE(target.Calls[3].find("close b.txt: "), std::string::npos) << target.Calls[3];
    EXPECT_EQ(target.Files.count("b.txt"), 0u);
  }
  TMemoryTarget target;
  TExpandOptions options;
  options.GoOn = true;
  ExpandPackage(package, target, options);
  ASSERT_EQ(target.Calls.size(), 6u);
  // A piece that failed leaves the solid stream's state unknown; a compact stream whose
  // bytes decoded but did not check runs on.
  if (GetParam() == TPayloadCodec::Lzma)
    EXPECT_EQ(target.Calls[5], "close c.txt: not decoded: an earlier piece of the solid stream failed");
  else
    EXPECT_EQ(target.Calls[5], "close c.txt");
}

// A HEADER that leaves out the last piece: the stream has not ended when every entry is
// expanded, which the launcher refuses, and so must every reader.
TEST(PackageReaderLzma, AStreamThatDoesNotEndIsRefused) {
  const TMemorySource source = MakePackage(TPayloadCodec::Lzma, false, "x\r\nA=a.txt\r\n",
                                           {{"A", Text(3000, 'a')}, {"B", Text(3000, 'b')}});
  const TPackage package(source);
  TMemoryTarget target;
  try {
    ExpandPackage(package, target, TExpandOptions());
    ADD_FAILURE() << "expanded";
  } catch (const ELzmaError &e) {
    EXPECT_EQ(e.Message(), SIncorrectFormat);
  }
  TExpandOptions options;
  options.GoOn = true;
  EXPECT_EQ(ExpandPackage(package, target, options), SIncorrectFormat);
}

// Files in several segments, in the stream's order (by name) and not the manifest's, with
// an empty file among them: each lands in its entry's file, segment by segment, progress rising
// to the stream's last byte.
TEST(PackageReaderCompact, SegmentsInTheStreamsOrder) {
  const TBytes a = Text(9000, 'a'), b = Text(7000, 'b'), d = Text(8000, 'd');
  const TMemorySource source =
      MakePackage(TPayloadCodec::LzmaCompact, false, "x\r\nA=a.txt\r\nB=b.txt\r\nE=e.txt\r\nD=d.txt\r\nA=a.txt\r\n",
                  {{"D", d}, {"E", {}}, {"B", b}, {"A", a}}, 10000);
  const TPackage package(source);
  ASSERT_EQ(package.Compact->Segments.size(), 3u);
  TMemoryTarget target;
  std::vector<int64_t> progress;
  TExpandOptions options;
  options.Progress = [&](int64_t done) { progress.push_back(done); };
  EXPECT_EQ(ExpandPackage(package, target, options), "");
  const std::vector<std::string> expected = {"open a.txt", "close a.txt", "open b.txt", "close b.txt",  "open d.txt",
                                             "close d.txt", "open e.txt", "close e.txt", "copy a.txt -> a.txt"};
  EXPECT_EQ(target.Calls, expected);
  EXPECT_EQ(target.Files.at("a.txt"), a);
  EXPECT_EQ(target.Files.at("b.txt"), b);
  EXPECT_EQ(target.Files.at("d.txt"), d);
  EXPECT_TRUE(target.Files.at("e.txt").empty());
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), package.StoredBytes());

  // A manifest of commands alone: an index and no stream.
  const TMemorySource none = MakePackage(TPayloadCodec::LzmaCompact, false, "setup.exe\r\n", {});
  const TPackage empty(none);
  empty.RequirePayloads();
  TMemoryTarget nothing;
  EXPECT_EQ(ExpandPackage(empty, nothing, TExpandOptions()), "");
  EXPECT_TRUE(nothing.Calls.empty());
  EXPECT_EQ(empty.CommandLine, "setup.exe");
}

// std::thread's, as the tool's; the launcher's are Windows' own.
struct TStdThreads final : TExpandThreads {
  void Run(size_t count, unsigned threads, const std::function<void(size_t)> &task) override {
    Used = threads;
    std::atomic<size_t> next{0};
    std::vector<std::thread> running;
    for (unsigned t = 0; t < threads; ++t)
      running.emplace_back([&] {
        for (size_t i = next++; i < count; i = next++) task(i);
      });
    for (std::thread &t : running) t.join();
  }
  void Lock() override { Mutex.lock(); }
  void Unlock() override { Mutex.unlock(); }
  std::mutex Mutex;
  unsigned Used = 0;
};

// Files of several segments at once: a sink per file.
struct TFilesTarget final : TPackageTarget {
  struct TSink final : TPayloadSink {
    void Put(const uint8_t *data, size_t size) override { Bytes.insert(Bytes.end(), data, data + size); }
    TBytes Bytes;
  };
  std::map<std::string, std::unique_ptr<TSink>> Open;
  std::map<std::string, TBytes> Files;
  std::map<std::string, std::string> Failures;
  void MakeFolder(const std::string &) override {}
  TPayloadSink &OpenFile(const TPackageItem &item) override {
    return *(Open[item.FileName] = std::unique_ptr<TSink>(new TSink));
  }
  void CloseFile(const TPackageItem &item, const TPayloadOutcome &outcome) override {
    if (outcome.Failure.empty())
      Files[item.FileName] = Open.at(item.FileName)->Bytes;
    else
      Failures[item.FileName] = outcome.Failure;
    Open.erase(item.FileName);
  }
  void CopyFile(const TPackageItem &first, const TPackageItem &item) override {
    Files[item.FileName] = Files.at(first.FileName);
  }
};

// Segments on several threads: the same files as one after another, progress that never
// goes back and ends at the stream's size, as many threads as the dictionaries' budget
// allows; a damaged segment stops the others, or the reader goes on past it.
TEST(PackageReaderCompact, SegmentsOnSeveralThreads) {
  std::vector<TFile> files;
  std::string header = "x\r\n";
  for (char c = 'a'; c <= 'h'; ++c) {
    files.push_back({std::string(1, c), Noise(60000, static_cast<uint32_t>(c))});
    header += std::string(1, c) + "=" + c + ".bin\r\n";
  }
  TMemorySource source = MakePackage(TPayloadCodec::LzmaCompact, false, header, files, 120000);
  const TPackage package(source);
  ASSERT_EQ(package.Compact->Segments.size(), 4u);
  struct {
    unsigned MaxThreads;
    uint64_t Budget;
    unsigned Used;
  } cases[] = {{4, UINT64_MAX, 4}, {8, UINT64_MAX, 4}, {4, 2 * package.Compact->Segments[0].DictionaryBytes, 2},
               {4, 1, 1}};
  for (const auto &c : cases) {
    TStdThreads threads;
    TFilesTarget target;
    std::vector<int64_t> progress;
    TExpandOptions options;
    options.Threads = &threads;
    options.MaxThreads = c.MaxThreads;
    options.DictionaryBudget = c.Budget;
    options.Progress = [&](int64_t done) { progress.push_back(done); };
    EXPECT_EQ(ExpandPackage(package, target, options), "");
    EXPECT_EQ(threads.Used, c.Used);
    ASSERT_EQ(target.Files.size(), files.size());
    for (const TFile &file : files) EXPECT_EQ(target.Files.at(file.Name + ".bin"), file.Bytes) << file.Name;
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), package.StoredBytes());
  }

  // d.bin's bytes damaged where they are stored as they are.
  TBytes &stream = source.Resources[PayloadKey(CompactStreamName)];
  const TBytes &d = files[3].Bytes;
  const auto at = std::search(stream.begin(), stream.end(), d.begin() + 30000, d.begin() + 30064);
  ASSERT_NE(at, stream.end());
  at[32] ^= 1;
  const TPackage damaged(source);
  TStdThreads threads;
  TExpandOptions options;
  options.Threads = &threads;
  options.MaxThreads = 4;
  TFilesTarget stopped;
  try {
    ExpandPackage(damaged, stopped, options);
    ADD_FAILURE() << "expanded";
  } catch (const ELzmaError &e) {
    EXPECT_EQ(e.Message(), SCrcError);
  }
  EXPECT_EQ(stopped.Failures.at("d.bin"), SCrcError);
  EXPECT_EQ(stopped.Files.count("d.bin"), 0u);
  options.GoOn = true;
  TFilesTarget goesOn;
  EXPECT_EQ(ExpandPackage(damaged, goesOn, options), "");
  EXPECT_EQ(goesOn.Failures, (std::map<std::string, std::string>{{"d.bin", SCrcError}}));
  EXPECT_EQ(goesOn.Files.size(), files.size() - 1);
}

// A name made from its file name travels once, and every manifest comes back as it was,
// byte for byte; a list of shortened lines that does not fit the text is no index.
TEST(PackageReaderCompact, NamesMadeFromFileNamesTravelOnce) {
  const char *manifests[] = {
      "setup.exe\r\nSETUP.EXE=setup.exe\r\nDATA_A.TXT=data\\a.txt\r\n=data\\empty\\\r\nB=b.txt\r\n",
      "x\nX_Y=x\\y\nX_Y=x\\y",                       // LF only, no line break at the end
      "x\r\nA=a\r\nÄ.TXT=ä.txt\r\nA.TXT=a.txt=b\r\n=\r\n=x\r\n",  // not ASCII; '=' in a file name; odd lines
      "A=a\r\nA=a\r\n",                                // the command line is never shortened
      "",
  };
  for (const char *text : manifests) {
    SCOPED_TRACE(text);
    TCompactIndex index;
    index.Manifest = text;
    const std::string bytes = FormatCompactIndex(index);
    EXPECT_EQ(ParseCompactIndex(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()).Manifest, text);
  }
  TCompactIndex made;
  made.Manifest = manifests[0];
  // Its text less the two names, and 5 bytes: its length, the count and steps, no segments.
  EXPECT_EQ(FormatCompactIndex(made).size() + std::strlen("SETUP.EXEDATA_A.TXT"), made.Manifest.size() + 5);
  // The manifest "x\r\n=a\r\nA=a\r\n", its shortened lines, no segments.
  const std::string body = std::string("\x0C") + "x\r\n=a\r\nA=a\r\n";
  for (const std::string &lines : {std::string("\x01\x00", 2), std::string("\x01\x02"), std::string("\x02\x01\x00", 3),
                                   std::string("\x01\x05")}) {
    const std::string bad = body + lines + std::string(1, '\0');
    EXPECT_THROW(ParseCompactIndex(reinterpret_cast<const uint8_t *>(bad.data()), bad.size()), ELzmaError)
        << testing::PrintToString(lines);
  }
  const std::string good = body + "\x01\x01" + std::string(1, '\0');
  EXPECT_EQ(ParseCompactIndex(reinterpret_cast<const uint8_t *>(good.data()), good.size()).Manifest,
            "x\r\nA=a\r\nA=a\r\n");
}

TBytes CompressedHeader(const TCompactIndex &index) {
  const std::string bytes = FormatCompactIndex(index);
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  const lzma_filter chain[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  TBytes packed(bytes.size() + 4096);
  size_t size = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(chain, nullptr, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                   packed.data(), &size, packed.size()),
            LZMA_OK);
  const std::string header = FormatCompactHeader(bytes, std::string(packed.begin(), packed.begin() + size));
  return TBytes(header.begin(), header.end());
}

// An index that does not fit its package: refused when the package is read, or when the
// stream does not make what it says; never a file with other bytes than it should have.
TEST(PackageReaderCompact, AnIndexThatDoesNotFitItsPackageIsRefused) {
  const TMemorySource good = MakePackage(TPayloadCodec::LzmaCompact, true, "x\r\n=d\\\r\nA=d\\a.txt\r\nB=b.txt\r\n",
                                         {{"A", Text(3000, 'a')}, {"B", Text(2000, 'b')}});
  const TCompactIndex index = *TPackage(good).Compact;
  struct {
    const char *What;
    void (*Change)(TCompactIndex &);
    bool WhenRead;
    const char *Error;
  } cases[] = {
      {"a file for a folder entry", [](TCompactIndex &i) { i.Entries[0] = 0; }, true, SIncorrectFormat},
      {"one entry written twice", [](TCompactIndex &i) { i.Entries[1] = i.Entries[0]; }, true, SIncorrectFormat},
      {"an entry past the manifest", [](TCompactIndex &i) { i.Entries[1] = 9; }, true, SIncorrectFormat},
      {"a file left out", [](TCompactIndex &i) {
         i.Files.pop_back();
         i.Entries.pop_back();
         --i.Segments[0].FileCount;
       }, true, SIncorrectFormat},
      {"a stream longer than STREAM", [](TCompactIndex &i) { ++i.Segments[0].MainBytes; }, true, SIncorrectFormat},
      {"a file larger than its bytes", [](TCompactIndex &i) { ++i.Files[1].Bytes; }, false, SIncorrectFormat},
      {"a file smaller than its bytes", [](TCompactIndex &i) { --i.Files[0].Bytes; }, false, SIncorrectFormat},
      {"another check value", [](TCompactIndex &i) { i.Files[1].Crc ^= 1; }, false, SCrcError},
      {"side streams that are not there", [](TCompactIndex &i) { i.Segments[0].SideBytes = 1; }, true, SIncorrectFormat},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    TCompactIndex changed = index;
    c.Change(changed);
    TMemorySource source = good;
    source.Resources[PayloadKey("HEADER")] = CompressedHeader(changed);
    try {
      const TPackage package(source);
      EXPECT_FALSE(c.WhenRead) << "read";
      TMemoryTarget target;
      ExpandPackage(package, target, TExpandOptions());
      ADD_FAILURE() << "expanded";
    } catch (const ELzmaError &e) {
      EXPECT_EQ(e.Message(), c.Error);
    }
  }
  // No STREAM: required by the launcher; a reader that goes on fails every file.
  {
    TMemorySource source = good;
    source.Resources.erase(PayloadKey(CompactStreamName));
    const TPackage package(source);
    EXPECT_THROW(package.RequirePayloads(), EResNotFound);
    TMemoryTarget target;
    EXPECT_THROW(ExpandPackage(package, target, TExpandOptions()), EResNotFound);
    TExpandOptions options;
    options.GoOn = true;
    TMemoryTarget goesOn;
    EXPECT_EQ(ExpandPackage(package, goesOn, options), "");
    EXPECT_EQ(goesOn.Calls, (std::vector<std::string>{"folder d", "close d\\a.txt: Resource STREAM not found",
                                                      "close b.txt: Resource STREAM not found"}));
  }
  // HEADER cut short anywhere, or with a byte more: never an index.
  const TBytes header = good.Resources.at(PayloadKey("HEADER"));
  for (size_t size = 0; size <= header.size(); ++size) {
    TMemorySource source = good;
    TBytes &cut = source.Resources[PayloadKey("HEADER")];
    cut.resize(size);
    if (size == header.size()) cut.push_back(0);
    EXPECT_THROW(TPackage{source}, ELzmaError) << size << " bytes";
  }
}

TEST(PackageReaderNames, RefusedBeforeAnythingIsWritten) {
  struct {
    bool Tree;
    const char *Entries, *Error;
  } cases[] = {
      {false, "A=..\\a.txt\r\n", "The file name ..\\a.txt would leave the folder it is written to"},
      {false, "A=a.txt\r\nB=nul.txt\r\n", "The file name nul.txt names a device"},
      {true, "A=d\\..\\..\\a.txt\r\n", "The file name d\\..\\..\\a.txt would leave the folder it is written to"},
      {true, "A=Data\\a.txt\r\nB=data\\b.txt\r\n",
       "The names Data and data differ only in letter case, which Windows does not tell apart"},
      {true, "=d\\\r\nA=d\r\n", "The name d is both a file and a folder"},
      {false, "A=a.txt\r\nB=A.TXT\r\n", nullptr},  // the default form keeps the launcher's rule: no clash check
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Entries);
    const TMemorySource source =
        MakePackage(TPayloadCodec::Deflate, c.Tree, std::string("x\r\n") + c.Entries, {{"A", {1}}, {"B", {2}}});
    const TPackage package(source);
    try {
      package.CheckFileNames();
      EXPECT_EQ(c.Error, nullptr);
    } catch (const EPackageError &e) {
      EXPECT_EQ(e.Message(), c.Error == nullptr ? "" : c.Error);
    }
  }
}

TEST(PackageReaderErrors, MissingPiecesOfAPackage) {
  TMemorySource source = MakePackage(TPayloadCodec::Deflate, false, "x\r\nA=a.txt\r\nNOPE=n.txt\r\n", {{"A", {1}}});
  const TPackage package(source);
  try {
    package.RequirePayloads();
    ADD_FAILURE() << "no error";
  } catch (const EResNotFound &e) {
    EXPECT_EQ(e.Message(), "Resource NOPE not found");
  }
  source.Resources.erase(PayloadKey("HEADER"));
  EXPECT_THROW(TPackage{source}, EResNotFound);
  source.FormText = BytesOf("codec=zstd\r\n");
  source.HasForm = true;
  EXPECT_THROW(TPackage{source}, EPackageForm);
}

}  // namespace
