// vestrelpack build, list and verify: launchers made from a stub executable, and their
// inspection before shipping.
//
// build writes a copy of the stub with the manifest as RT_RCDATA "HEADER" and every
// payload as RT_RCDATA under its name (capital letters, language neutral); every other
// resource of the stub stays. Everything is checked and compressed before anything is
// written, and the output replaces OUT only once complete. The output depends on the
// inputs only: no time is written anywhere (the resource directories carry time stamp
// 0, and the stub's own header time stamp is kept), so SOURCE_DATE_EPOCH has nothing to
// set. Progress goes to standard error when that is a terminal.
#include <cstdio>
#include <filesystem>
#include <map>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "codec/LZH.h"
#include "codec/LZHCompress.h"
#include "runner/Manifest.h"
#include "tools/AppManifest.h"
#include "tools/Branding.h"
#include "tools/Commands.h"
#include "tools/ManifestCheck.h"
#include "tools/PEImage.h"

namespace fs = std::filesystem;

namespace {

// The stub used when --stub is not given. Builds that install the launcher next to the
// tool define VESTREL_DEFAULT_STUB as its path; until then --stub is required.
std::string DefaultStub() {
#if defined(VESTREL_DEFAULT_STUB)
  return VESTREL_DEFAULT_STUB;
#else
  return std::string();
#endif
}

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

// One line of progress, rewritten in place on a terminal and silent otherwise.
class TProgress {
public:
  explicit TProgress(const char *verb) : verb_(verb), shown_(StderrIsTerminal()) {}
  ~TProgress() {
    if (shown_ && used_) std::fprintf(stderr, "\r\033[K");
  }
  // Item index of count, and how far into it (0..100); redrawn only when that changes.
  void Step(size_t index, size_t count, const std::string &what, int percent = 0) {
    if (!shown_ || (used_ && index == index_ && percent == percent_)) return;
    used_ = true;
    index_ = index;
    percent_ = percent;
    std::fprintf(stderr, "\r\033[K%s %zu/%zu %s %d%%", verb_, index + 1, count, what.c_str(), percent);
    std::fflush(stderr);
  }

private:
  const char *verb_;
  bool shown_, used_ = false;
  size_t index_ = 0;
  int percent_ = 0;
};

// The launcher counts in 32-bit signed numbers: a payload's expanded size (one memory
// stream, saved with one write) and the sum of the stored payload sizes (its progress).
constexpr uint64_t kLauncherMaxBytes = 0x7FFFFFFF;

// A memory stream that refuses to grow past what the launcher could hold, so that a
// hostile payload cannot make verify eat the machine's memory.
class TBoundedMemoryStream : public TMemoryStream {
public:
  int32_t Write(const void *buffer, int32_t count) override {
    if (uint64_t(Size()) + uint64_t(count > 0 ? count : 0) > kLauncherMaxBytes)
      throw Exception("expands past 2 GiB, more than the launcher can hold");
    return TMemoryStream::Write(buffer, count);
  }
};

// Opens an executable; its format errors name the file.
TPEImage OpenImage(const std::string &path) {
  try {
    return TPEImage(ReadWholeFile(path));
  } catch (const EPEFormatError &e) {
    throw EPEFormatError(path + ": " + e.Message());
  }
}

// NAME=FILE of --payload and --raw.
std::pair<std::string, std::string> SplitNameFile(const std::string &option, const std::string &value) {
  const size_t eq = value.find('=');
  if (eq == 0 || eq == std::string::npos || eq + 1 == value.size())
    throw EUsageError(option + " takes NAME=FILE, not \"" + value + "\"");
  return {value.substr(0, eq), value.substr(eq + 1)};
}

struct TBuildOptions {
  std::string Stub, Manifest, Dir, Header, Out;
  int Level = LZHDefaultLevel;
  std::vector<std::pair<std::string, std::string>> Payloads, Raws;  // NAME, FILE
  TBranding Branding;
  TAppManifestOptions AppManifest;
};

TBuildOptions ParseBuildArgs(const TArgs &args) {
  TBuildOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    auto value = [&]() -> const std::string & {
      if (i + 1 >= args.size()) throw EUsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--stub") o.Stub = value();
    else if (a == "--manifest") o.Manifest = value();
    else if (a == "--dir") o.Dir = value();
    else if (a == "--header") o.Header = value();
    else if (a == "-o" || a == "--output") o.Out = value();
    else if (a == "--payload") o.Payloads.push_back(SplitNameFile(a, value()));
    else if (a == "--raw") o.Raws.push_back(SplitNameFile(a, value()));
    else if (a == "--level") {
      const std::string &v = value();
      if (v.size() != 1 || v[0] < '1' || v[0] > '9') throw EUsageError("--level takes 1 to 9");
      o.Level = v[0] - '0';
    } else if (!TakeBrandingOption(a, value, o.Branding) && !TakeAppManifestOption(a, value, o.AppManifest)) {
      throw EUsageError("unknown argument " + a);
    }
  }
  if (o.Stub.empty()) o.Stub = DefaultStub();
  if (o.Stub.empty()) throw EUsageError("--stub is required");
  if (o.Out.empty()) throw EUsageError("-o OUT.exe is required");
  if (o.Manifest.empty() == o.Header.empty()) throw EUsageError("give either --manifest or --header");
  if (!o.Manifest.empty() && (!o.Payloads.empty() || !o.Raws.empty()))
    throw EUsageError("--payload and --raw go with --header, not --manifest");
  if (!o.Header.empty() && !o.Dir.empty()) throw EUsageError("--dir goes with --manifest");
  return o;
}

}  // namespace

int CmdBuild(const TArgs &Args) {
  const TBuildOptions o = ParseBuildArgs(Args);

  // name -> bytes to embed, and whether they still need compressing; checked and read
  // before the stub is touched.
  struct TItem {
    std::string Name, Path;
    bool Compress;
  };
  std::vector<TItem> items;
  std::vector<uint8_t> header;
  if (!o.Manifest.empty()) {
    const std::string dir = o.Dir.empty() ? fs::path(o.Manifest).parent_path().string() : o.Dir;
    auto source = [&](const std::string &fileName) { return (fs::path(dir.empty() ? "." : dir) / fileName).string(); };
    const std::vector<uint8_t> text = ReadWholeFile(o.Manifest);
    TCheckedManifest manifest;
    try {
      manifest = CheckManifest(std::string(text.begin(), text.end()), [&](const std::string &fileName) {
        std::error_code ec;
        return fs::is_regular_file(source(fileName), ec);
      });
    } catch (const EManifestError &e) {
      throw EManifestError(o.Manifest + " " + e.Message());
    }
    header.assign(manifest.Header.begin(), manifest.Header.end());
    for (const TManifestEntry &e : manifest.Entries) items.push_back({e.Name, source(e.FileName), true});
  } else {
    header = ReadWholeFile(o.Header);
    for (const auto &p : o.Payloads) items.push_back({p.first, p.second, true});
    for (const auto &r : o.Raws) items.push_back({r.first, r.second, false});
  }

  TPEImage image = OpenImage(o.Stub);
  if (image.Signed())
    std::fprintf(stderr, "vestrelpack: %s is signed; the signature does not survive the build (sign %s afterwards)\n",
                 o.Stub.c_str(), o.Out.c_str());
  ApplyBranding(image, o.Branding, ReadWholeFile);
  ApplyAppManifest(image, o.AppManifest);
  const TResourceKey rcdata = TResourceKey::FromId(RT_RCDATA_ID);
  image.SetResource(rcdata, TResourceKey::FromName("HEADER"), header);
  for (const TItem &item : items) {
    std::error_code ec;
    const uint64_t size = fs::file_size(item.Path, ec);
    if (!ec && size > kLauncherMaxBytes)
      throw Exception(item.Path + ": 2 GiB or more; the launcher expands every file in memory and cannot hold it");
  }
  TProgress progress("compressing");
  uint64_t storedTotal = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    progress.Step(i, items.size(), items[i].Name);
    std::vector<uint8_t> bytes = ReadWholeFile(items[i].Path);
    if (items[i].Compress) {
      TMemoryStream stream;
      LZHCompress(bytes.data(), bytes.size(), stream, o.Level, [&](uint64_t done, uint64_t total) {
        progress.Step(i, items.size(), items[i].Name, total == 0 ? 100 : int(done * 100 / total));
      });
      bytes.assign(stream.Memory(), stream.Memory() + stream.Size());
    }
    storedTotal += bytes.size();
    if (storedTotal > kLauncherMaxBytes)
      throw Exception("the payloads take 2 GiB or more; the launcher counts its progress in 32 bits");
    image.SetResource(rcdata, TResourceKey::FromName(items[i].Name), std::move(bytes));
  }
  const std::vector<uint8_t> out = image.Save();
  WriteFileReplacing(o.Out, out.data(), out.size());
  return 0;
}

namespace {

// The launcher's manifest and entry list, read as the launcher reads them, with each
// name's file name (the first entry's, as the launcher takes it) indexed once: a hostile
// HEADER may hold a million entries.
struct TLauncherManifest {
  const TResourceData *Header = nullptr;
  std::string CommandLine;
  TEntryList Entries;
  std::vector<std::string> Names;                  // each name once, in manifest order
  std::map<std::string, std::string> FileNames;  // upper-case name -> file name

  std::string FileName(const std::string &name) const {
    const auto it = FileNames.find(UpperAscii(name));
    return it == FileNames.end() ? std::string() : it->second;
  }
  static std::string UpperAscii(std::string s) {
    for (char &c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
  }
};

void ReadLauncherManifest(const TPEImage &image, const std::string &path, TLauncherManifest &m) {
  m.Header = image.FindResource(TResourceKey::FromId(RT_RCDATA_ID), "HEADER");
  if (m.Header == nullptr) throw Exception(path + ": no HEADER resource; not a launcher");
  TCustomMemoryStream stream(m.Header->Bytes.data(), static_cast<int64_t>(m.Header->Bytes.size()));
  ReadManifest(stream, m.CommandLine, m.Entries, [](const std::string &) {});
  for (int32_t i = 0; i < m.Entries.Count(); ++i) {
    const std::string &line = m.Entries.Strings(i);
    const size_t eq = line.find('=');
    const std::string name = m.Entries.Names(i);
    if (m.FileNames.emplace(TLauncherManifest::UpperAscii(name), eq == std::string::npos ? "" : line.substr(eq + 1)).second)
      m.Names.push_back(name);
  }
}

}  // namespace

int CmdList(const TArgs &Args) {
  if (Args.size() != 1) throw EUsageError("list takes LAUNCHER.exe");
  const TPEImage image = OpenImage(Args[0]);
  TLauncherManifest m;
  ReadLauncherManifest(image, Args[0], m);
  std::printf("manifest (HEADER, %zu bytes):\n  %s\n", m.Header->Bytes.size(), m.CommandLine.c_str());
  for (int32_t i = 0; i < m.Entries.Count(); ++i) std::printf("  %s\n", m.Entries.Strings(i).c_str());
  std::printf("payload resources (RT_RCDATA):\n");
  const auto &types = image.Resources();
  const auto rcdata = types.find(TResourceKey::FromId(RT_RCDATA_ID));
  if (rcdata != types.end())
    for (const auto &n : rcdata->second) {
      const std::string name = n.first.ToString();
      if (name == "HEADER") continue;
      for (const auto &l : n.second) {
        const std::string fileName = m.FileName(name);
        std::printf("  %-24s %10zu bytes  %s\n", name.c_str(), l.second.Bytes.size(),
                    fileName.empty() ? "(not named by the manifest)" : ("-> " + fileName).c_str());
      }
    }
  for (const std::string &name : m.Names)
    if (image.FindResource(TResourceKey::FromId(RT_RCDATA_ID), name) == nullptr)
      std::printf("  %-24s    missing        -> %s\n", name.c_str(), m.FileName(name).c_str());
  return 0;
}

int CmdVerify(const TArgs &Args) {
  if (Args.size() != 1) throw EUsageError("verify takes LAUNCHER.exe");
  const TPEImage image = OpenImage(Args[0]);
  TLauncherManifest m;
  ReadLauncherManifest(image, Args[0], m);
  int failures = 0;
  TProgress progress("verifying");
  for (size_t i = 0; i < m.Names.size(); ++i) {
    const std::string &name = m.Names[i];
    progress.Step(i, m.Names.size(), name);
    const TResourceData *payload = image.FindResource(TResourceKey::FromId(RT_RCDATA_ID), name);
    if (payload == nullptr) {
      std::printf("%-24s FAILED: Resource %s not found\n", name.c_str(), name.c_str());
      ++failures;
      continue;
    }
    try {
      TCustomMemoryStream source(payload->Bytes.data(), static_cast<int64_t>(payload->Bytes.size()));
      TBitsStream bits(&source);
      TLZHBlock decoder(&bits);
      TBoundedMemoryStream output;
      do decoder.ReadBlock(output);
      while (!decoder.Last);
      std::printf("%-24s OK  check %08X  %lld bytes from %zu stored  -> %s\n", name.c_str(), decoder.Crc,
                  static_cast<long long>(output.Size()), payload->Bytes.size(), m.FileName(name).c_str());
    } catch (const Exception &e) {
      std::printf("%-24s FAILED: %s\n", name.c_str(), e.Message().c_str());
      ++failures;
    }
  }
  std::printf("%zu payload(s), %d failed\n", m.Names.size(), failures);
  return failures == 0 ? 0 : 1;
}
