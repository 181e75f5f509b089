// The package reader over packages of both codecs, flat and tree: the layout it makes of
// a manifest, what each payload becomes, progress to the last stored byte, the rules for
// a payload named twice, and how a damaged package fails (stopping, or going on as the
// tool's verify does).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/deflate/compress/LZHCompress.h"
#include "codec/lzma/Lzma.h"
#include "runner/package/PackageReader.h"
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

// A package of files in codec: each payload stored as the tool stores it.
TMemorySource MakePackage(TPayloadCodec codec, bool tree, const std::string &header, const std::vector<TFile> &files) {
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
  std::vector<TPayloadSource> sources;
  for (const TFile &file : files) {
    char path[] = "/tmp/package-reader-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, file.Bytes.data(), file.Bytes.size()), static_cast<ssize_t>(file.Bytes.size()));
    close(fd);
    sources.push_back({file.Name, path, true});
  }
  const TLzmaPack pack = PackLzmaPayloads(sources, TLzmaPackOptions());
  for (size_t i = 0; i < files.size(); ++i) {
    source.Resources[PayloadKey(files[i].Name)] = pack.Pieces[i];
    std::remove(sources[i].Path.c_str());
  }
  return source;
}

TBytes Text(size_t size, char seed) {
  TBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + (i * 7 + i / 13) % 23);
  return bytes;
}

class PackageReader : public testing::TestWithParam<TPayloadCodec> {};

INSTANTIATE_TEST_SUITE_P(Codecs, PackageReader, testing::Values(TPayloadCodec::Deflate, TPayloadCodec::Lzma),
                         [](const testing::TestParamInfo<TPayloadCodec> &info) {
                           return std::string(info.param == TPayloadCodec::Lzma ? "Lzma" : "Deflate");
                         });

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
  const bool solid = GetParam() == TPayloadCodec::Lzma;
  const std::vector<std::string> calls = {
      "folder bin", "open bin\\a.exe", "close bin\\a.exe", "folder data", "folder data\\empty", "folder data\\x",
      "open data\\x\\b.txt", "close data\\x\\b.txt",
      // A solid stream's piece decodes once; a stream per payload decodes again.
      solid ? "copy bin\\a.exe -> bin\\a.exe" : "open bin\\a.exe"};
  std::vector<std::string> expected = calls;
  if (!solid) expected.push_back("close bin\\a.exe");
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
  if (GetParam() == TPayloadCodec::Lzma) expected.push_back("copy a.txt -> a.txt");
  EXPECT_EQ(target.Calls, expected);
  EXPECT_EQ(last, package.StoredBytes());
}

// A damaged payload between two good ones: the launcher stops at it with its own error,
// the tool goes on; a solid stream's later pieces cannot be decoded after it.
TEST_P(PackageReader, ADamagedPayloadStopsTheLauncherAndTheToolGoesOn) {
  TMemorySource source = MakePackage(GetParam(), false, "x\r\nA=a.txt\r\nB=b.txt\r\nC=c.txt\r\n",
                                     {{"A", Text(4000, 'a')}, {"B", Text(4000, 'b')}, {"C", Text(4000, 'c')}});
  TBytes &b = source.Resources[PayloadKey("B")];
  b[b.size() / 2] ^= 0x10;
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
