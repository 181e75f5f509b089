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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "codec/deflate/FastInflate.h"
#include "codec/deflate/compress/LZHCompress.h"
#include "codec/lzma/LzmaPieces.h"
#include "runner/PayloadLimit.h"
#include "runner/package/PackageCheck.h"
#include "runner/package/PackageForm.h"
#include "runner/package/PackageReader.h"
#include "runner/package/PayloadDecoder.h"
#include "runner/package/Manifest.h"
#include "rtl/SysUtils.h"
#include "tools/cli/Options.h"
#include "tools/cli/Output.h"
#include "tools/cli/ProjectFile.h"
#include "tools/cli/Subcommands.h"
#include "tools/files/ReadFile.h"
#include "tools/files/ReplacingFile.h"
#include "tools/files/TargetDir.h"
#include "tools/manifest/ManifestCheck.h"
#include "tools/manifest/ManifestGenerate.h"
#include "tools/pack/LzmaCompactPack.h"
#include "tools/pack/LzmaPack.h"
#include "tools/pack/PackPayloads.h"
#include "tools/pack/RunFolderName.h"
#include "tools/pack/SameContent.h"
#include "tools/pack/StubLocation.h"
#include "tools/pack/SuccessCodes.h"
#include "tools/pe/AppManifest.h"
#include "tools/pe/Branding.h"
#include "tools/pe/LauncherLanguages.h"
#include "tools/pe/PEImage.h"
#include "tools/text/Printable.h"

namespace fs = std::filesystem;

namespace {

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

// -j N: the number of threads that compress, 1 to MaxJobs.
constexpr unsigned MaxJobs = 256;
unsigned ParseJobs(const std::string &value) {
  char *end = nullptr;
  const unsigned long jobs = std::strtoul(value.c_str(), &end, 10);
  if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || jobs == 0 || jobs > MaxJobs)
    throw EUsageError("-j takes a number of threads, 1 to " + std::to_string(MaxJobs));
  return static_cast<unsigned>(jobs);
}

// --codec VALUE: deflate (the default) or lzma.
TPayloadCodec ParseCodec(const std::string &value) {
  if (const TPayloadCodecRow *row = PayloadCodecNamed(value)) return row->Codec;
  throw EUsageError("--codec takes " + PayloadCodecNames() + ", not \"" + value + "\"");
}

// --dictionary MiB: the LZMA dictionary in MiB, 1 to the most the decoder takes.
uint32_t ParseDictionary(const std::string &value) {
  char *end = nullptr;
  const unsigned long mib = std::strtoul(value.c_str(), &end, 10);
  if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || mib == 0 ||
      mib > (MaxLzmaDictionaryBytes >> 20))
    throw EUsageError("--dictionary takes the LZMA dictionary in MiB, 1 to " + std::to_string(MaxLzmaDictionaryBytes >> 20));
  return static_cast<uint32_t>(mib << 20);
}

// --segment MiB: the most input of one segment of a compact package, 1 to the largest.
uint64_t ParseSegment(const std::string &value) {
  char *end = nullptr;
  const unsigned long mib = std::strtoul(value.c_str(), &end, 10);
  if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || mib == 0 ||
      mib > (LzmaCompactSegmentBytes >> 20))
    throw EUsageError("--segment takes a segment's size in MiB, 1 to " + std::to_string(LzmaCompactSegmentBytes >> 20));
  return uint64_t{mib} << 20;
}

struct TBuildOptions {
  std::string Stub, Manifest, Dir, Header, Out;
  TPayloadCodec Codec = TPayloadCodec::Deflate;
  uint32_t Dictionary = 0;  // 0: sized to the package
  uint64_t Segment = LzmaCompactSegmentBytes;  // --segment: lzma-compact's largest segment
  TStubArch Arch = TStubArch::I686;  // the installed stub taken without --stub
  bool FollowLinks = false;          // pack what links out of the folder name
  int Level = LZHDefaultLevel;
  unsigned Jobs = 0;                                                // 0: one per processor
  unsigned CodePage = 0;                                            // 0: the manifest must be ASCII
  bool Utf8Names = false;                                           // --names utf8
  std::vector<std::pair<std::string, std::string>> Payloads, Raws;  // NAME, FILE
  std::vector<std::string> Commands;                                // with --dir: the manifest is made
  std::vector<std::pair<std::string, std::string>> Languages;       // --language TAG=FILE
  TBranding Branding;
  TAppManifestOptions AppManifest;
  std::string RunFolder;         // --run-folder: the form's runfolder=
  bool WaitForChildren = false;  // --wait-for-children: the form's wait=job
  bool NeverChild = false;              // --never-child: the form's child=never
  std::vector<uint32_t> SuccessCodes;   // --success-codes: the form's success=; empty: the default
};

// check takes build's arguments; -o is then not needed. at: the option being read, or
// args.size() once the options are checked together.
TBuildOptions ParseBuildArgs(const TArgs &args, bool checkOnly, size_t &at) {
  TBuildOptions o;
  std::set<std::string> given;  // options that take one value: a second one is a mistake
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    at = i;
    if (a == "--follow-links") {
      o.FollowLinks = true;
      continue;
    }
    if (a == "--wait-for-children") {
      o.WaitForChildren = true;
      continue;
    }
    if (a == "--never-child") {
      o.NeverChild = true;
      continue;
    }
    auto value = [&]() -> const std::string & {
      if (i + 1 >= args.size()) throw EUsageError(a + " needs a value");
      if (a != "--payload" && a != "--raw" && a != "--command" && a != "--language" && a != "--splash-logo-scaled" &&
          a != "--splash-title-scaled" && !given.insert(a == "--output" ? "-o"
                        : a == "--jobs" ? "-j"
                                        : a)
               .second)
        throw EUsageError(a + " given twice");
      return args[++i];
    };
    if (a == "--stub")
      o.Stub = value();
    else if (a == "--arch")
      o.Arch = ParseStubArch(value());
    else if (a == "--manifest")
      o.Manifest = value();
    else if (a == "--dir")
      o.Dir = value();
    else if (a == "--header")
      o.Header = value();
    else if (a == "-o" || a == "--output")
      o.Out = value();
    else if (a == "--payload")
      o.Payloads.push_back(SplitNameFile(a, value()));
    else if (a == "--raw")
      o.Raws.push_back(SplitNameFile(a, value()));
    else if (a == "--command")
      o.Commands.push_back(value());
    else if (a == "--language")
      o.Languages.push_back(SplitNameFile(a, value()));
    else if (a == "--level")
      o.Level = ParseLevel(value());
    else if (a == "-j" || a == "--jobs")
      o.Jobs = ParseJobs(value());
    else if (a == "--codepage")
      o.CodePage = ParseCodePage(value());
    else if (a == "--names")
      o.Utf8Names = ParseNames(value());
    else if (a == "--codec")
      o.Codec = ParseCodec(value());
    else if (a == "--dictionary")
      o.Dictionary = ParseDictionary(value());
    else if (a == "--segment")
      o.Segment = ParseSegment(value());
    else if (a == "--run-folder")
      o.RunFolder = ParseRunFolder(value());
    else if (a == "--success-codes")
      o.SuccessCodes = ParseSuccessCodes(value());
    else if (!TakeBrandingOption(a, value, o.Branding) && !TakeAppManifestOption(a, value, o.AppManifest)) {
      throw EUsageError("unknown argument " + a);
    }
  }
  at = args.size();
  // An --arch beside --stub would be ignored, and the launcher silently of the stub's kind.
  if (!o.Stub.empty() && given.count("--arch")) throw EUsageError("--arch picks an installed stub; give it or --stub");
  if (o.Out.empty() && !checkOnly) throw EUsageError("-o OUT.exe is required");
  if (!o.Commands.empty()) {
    if (!o.Manifest.empty() || !o.Header.empty())
      throw EUsageError("--command goes with --dir alone: the manifest is made from the folder's files");
    if (o.Dir.empty()) throw EUsageError("--command needs --dir, the folder whose files are packed");
    CheckCommandOptions(o.Commands);
  } else if (o.Manifest.empty() == o.Header.empty()) {
    throw EUsageError(o.Manifest.empty() && !o.Dir.empty()
                          ? "--dir needs --command (the setup commands) or --manifest"
                          : "give either --manifest or --header (or --dir with --command)");
  }
  if (!o.Manifest.empty() && (!o.Payloads.empty() || !o.Raws.empty()))
    throw EUsageError("--payload and --raw go with --header, not --manifest");
  if (!o.Header.empty() && !o.Dir.empty()) throw EUsageError("--dir goes with --manifest");
  if (!o.Header.empty() && o.CodePage != 0) throw EUsageError("--codepage goes with --manifest");
  CheckNamesOptions(o.Utf8Names, o.CodePage);
  if (!o.Header.empty() && o.FollowLinks) throw EUsageError("--follow-links goes with --manifest or --dir");
  for (const auto &p : o.Payloads)
    if (UpperCaseAscii(p.first) == "HEADER") throw EUsageError("--payload HEADER=...: HEADER is the manifest itself");
  for (const auto &r : o.Raws)
    if (UpperCaseAscii(r.first) == "HEADER") throw EUsageError("--raw HEADER=...: HEADER is the manifest itself");
  if (PayloadCodec(o.Codec).Solid) {
    const std::string codec = PayloadCodec(o.Codec).Name;
    if (!o.Raws.empty()) throw EUsageError("--raw goes with the default codec: an LZMA package compresses every file");
    if (given.count("--level")) throw EUsageError("--level goes with the default codec");
    if (!LzmaEncoderAvailable())
      throw Exception("this vestrelpack was built without liblzma and cannot write --codec " + codec +
                      "; build the launcher with the Linux vestrelpack, or leave out --codec " + codec);
  } else if (o.Dictionary != 0) {
    throw EUsageError("--dictionary goes with --codec lzma or lzma-compact");
  }
  if (given.count("--segment") && !PayloadCodec(o.Codec).Indexed) throw EUsageError("--segment goes with --codec lzma-compact");
  return o;
}

// Build's arguments with the project they name: an option of the file that build
// refuses is refused naming the file's line.
TBuildOptions ParseBuildArgs(const TArgs &commandLine, bool checkOnly) {
  const TProjectArgs in = WithProject(commandLine);
  size_t at = 0;
  try {
    return ParseBuildArgs(in.Args, checkOnly, at);
  } catch (const Exception &e) {
    if (at >= in.Args.size() || in.Origins[at].empty()) throw;
    throw EProjectError(in.Origins[at] + ": " + e.Message());
  }
}

}  // namespace

namespace {

// At most the stored size of Size bytes compressed: fixed codes take at most 9 bits a
// byte for literals and for matches alike, the dynamic codes the compressor prefers never
// more, and the block headers and chunk joins fit in the rest.
uint64_t StoredBytesAtMost(uint64_t Size) { return Size + Size / 4 + 4096; }

// The bytes Items payloads add to a launcher beyond their own: each one's alignment in the
// resource section, and the section's alignment in the file.
uint64_t LauncherLayoutSlack(size_t Items) { return 8 * uint64_t{Items} + 2 * 65536; }

// The stored bytes of each source, every content compressed once: sources whose Same
// entry (FindSameContent) names another get that one's bytes, the very same pointer.
// StoredTotal: the bytes the launcher holds, each content once.
std::vector<std::shared_ptr<const std::vector<uint8_t>>> PackOnce(const std::vector<TPayloadSource> &Sources,
                                                                  const std::vector<size_t> &Same, int Level,
                                                                  unsigned Jobs, uint64_t &StoredTotal) {
  std::vector<TPayloadSource> distinct;
  for (size_t i = 0; i < Sources.size(); ++i)
    if (Same[i] == i) distinct.push_back(Sources[i]);
  std::vector<std::vector<uint8_t>> packed = PackPayloads(distinct, Level, Jobs);
  StoredTotal = 0;
  for (const std::vector<uint8_t> &stream : packed) StoredTotal += stream.size();
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> stored(Sources.size());
  for (size_t i = 0, next = 0; i < Sources.size(); ++i)
    stored[i] =
        Same[i] == i ? std::make_shared<const std::vector<uint8_t>>(std::move(packed[next++])) : stored[Same[i]];
  return stored;
}

// name -> bytes to embed, and whether they still need compressing; checked and read
// before the stub is touched.
struct TItem {
  std::string Name, Path;
  bool Compress;
};

// The files of an LZMA package in the order the launcher expands them: the manifest's
// (HEADER's) entries, each resource once, at the first entry that names it. The solid
// stream must follow that order, so with --header a payload HEADER does not name is refused.
std::vector<TItem> InLzmaOrder(const std::vector<TItem> &items, const std::vector<std::string> &headerOrder,
                               const std::string &headerPath) {
  std::vector<TItem> ordered;
  std::unordered_set<std::string> taken;
  if (headerOrder.empty()) {
    for (const TItem &item : items)
      if (taken.insert(PayloadKey(item.Name)).second) ordered.push_back(item);
    return ordered;
  }
  std::map<std::string, const TItem *> byKey;  // the last one given, as the resource would be
  for (const TItem &item : items) byKey[PayloadKey(item.Name)] = &item;
  for (const std::string &key : headerOrder)
    if (taken.insert(key).second) ordered.push_back(*byKey.at(key));
  for (const auto &named : byKey)
    if (taken.count(named.first) == 0)
      throw Exception(Format("--payload %s: %s does not name it, and an LZMA package holds only what the launcher "
                             "expands", Printable(named.second->Name).c_str(), headerPath.c_str()));
  return ordered;
}

// The package form's resource, replaced (or removed, for the default form).
void SetPackageForm(TPEImage &image, const TPackageForm &form) {
  const TResourceKey type = TResourceKey::FromName(PackageFormType);
  image.RemoveResource(type, PackageFormName);
  const std::string text = FormatPackageForm(form);
  if (!text.empty()) image.SetResource(type, TResourceKey::FromName(PackageFormName), {text.begin(), text.end()});
}

// The package's check value over the resources of image as they stand: every RT_RCDATA
// resource and the form, each name by its first language (PackageCheck.h).
uint32_t ImageCheckValue(const TPEImage &image) {
  const auto keyOf = [](const TResourceKey &key) { return key.IsName ? key.Name : ResourceIdKey(key.Id); };
  std::vector<TCheckedResource> covered;
  for (const auto &type : image.Resources()) {
    const bool rcdata = type.first == TResourceKey::FromId(RT_RCDATA_ID);
    if (!rcdata && !(type.first == TResourceKey::FromName(PackageFormType))) continue;
    for (const auto &name : type.second) {
      if (name.second.empty() || (!rcdata && !(name.first == TResourceKey::FromName(PackageFormName)))) continue;
      const std::vector<uint8_t> &bytes = name.second.begin()->second.Contents();
      covered.push_back({keyOf(type.first), keyOf(name.first), bytes.data(), bytes.size()});
    }
  }
  return PackageCheckValue(std::move(covered));
}

// The check resource, written anew over what image holds now: call it after the last
// change to HEADER, the form or a payload.
void SetPackageCheck(TPEImage &image) {
  image.SetResource(TResourceKey::FromName(PackageCheckType), TResourceKey::FromName(PackageCheckName),
                    FormatPackageCheck(ImageCheckValue(image)));
}

// verify's line on the check value; false when it does not match. A launcher without one
// was built before launchers checked themselves, which is no failure.
bool ReportPackageCheck(const TPEImage &image) {
  const TResourceData *check = image.FindResource(TResourceKey::FromName(PackageCheckType), PackageCheckName);
  if (check == nullptr) {
    if (OutputMode != TOutputMode::Quiet) std::printf("check value: none (built before launchers checked themselves)\n");
    return true;
  }
  uint32_t value = 0;
  const bool read = ParsePackageCheck(check->Contents().data(), check->Contents().size(), value);
  const uint32_t computed = ImageCheckValue(image);
  if (read && value == computed) {
    if (OutputMode != TOutputMode::Quiet) std::printf("check value OK (%08X)\n", value);
    return true;
  }
  std::printf("check value FAILED: %s; the launcher file is damaged or incomplete\n",
              read ? Format("its resources give %08X, not %08X", computed, value).c_str()
                   : "its CHECK resource does not read");
  return false;
}

// The stored bytes of every source in the codec of o, and their total (each content
// once); *dictionary gets an LZMA package's. A solid stream's pieces are never alike:
// copies are found only for the default codec (LZMA finds a copy in its dictionary).
std::vector<std::shared_ptr<const std::vector<uint8_t>>> StoredPayloads(const std::vector<TPayloadSource> &sources,
                                                                        const std::vector<size_t> &same,
                                                                        const TBuildOptions &o, uint64_t &storedTotal,
                                                                        uint32_t *dictionary = nullptr) {
  const unsigned jobs = o.Jobs ? o.Jobs : DefaultJobs();
  if (o.Codec == TPayloadCodec::Deflate) return PackOnce(sources, same, o.Level, jobs, storedTotal);
  TLzmaPackOptions lzma;
  lzma.Jobs = jobs;
  lzma.DictionaryBytes = o.Dictionary;
  TLzmaPack pack = PackLzmaPayloads(sources, lzma);
  if (dictionary != nullptr) *dictionary = pack.DictionaryBytes;
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> stored;
  storedTotal = 0;
  for (std::vector<uint8_t> &piece : pack.Pieces) {
    storedTotal += piece.size();
    stored.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(piece)));
  }
  return stored;
}

// A compact package of sources (each payload once, in the order of their first entries):
// its HEADER (the compressed index of manifest) first, then its STREAM when it has files.
// storedTotal: both; dictionary: the largest segment's.
std::vector<std::shared_ptr<const std::vector<uint8_t>>> CompactPayloads(const std::vector<TPayloadSource> &sources,
                                                                         const std::vector<uint8_t> &manifest, bool tree,
                                                                         const TBuildOptions &o, uint64_t &storedTotal,
                                                                         uint32_t &dictionary) {
  // Each source's entry: the first that names its payload, as the package reader lays it out.
  const std::string text(manifest.begin(), manifest.end());
  const std::unordered_map<std::string, int32_t> firstEntry = WritingEntries(text, tree);
  std::vector<int32_t> order;
  for (const TPayloadSource &source : sources) order.push_back(firstEntry.at(PayloadKey(source.Name)));
  TLzmaCompactOptions options;
  options.Jobs = o.Jobs ? o.Jobs : DefaultJobs();
  options.DictionaryBytes = o.Dictionary;
  options.SegmentBytes = o.Segment;
  TLzmaCompactPack pack = PackLzmaCompact(sources, order, text, options);
  dictionary = pack.DictionaryBytes;
  storedTotal = pack.Header.size() + pack.Stream.size();
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> stored;
  stored.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(pack.Header)));
  if (!sources.empty()) stored.push_back(std::make_shared<const std::vector<uint8_t>>(std::move(pack.Stream)));
  return stored;
}

// The i686 launcher holds the dictionary beside its image in a 32-bit address space.
constexpr uint64_t MaxI686Dictionary = uint64_t{256} << 20;
constexpr uint64_t MaxI686ImageAndDictionary = 1800000000;

int BuildOrCheck(const TArgs &Args, bool checkOnly) {
  TBuildOptions o = ParseBuildArgs(Args, checkOnly);
  if (o.Stub.empty()) o.Stub = DefaultStub(o.Arch);

  std::vector<TItem> items;
  std::vector<uint8_t> header;
  TPackageForm form;                // the default unless the names ask for more
  std::vector<std::string> inputs;  // the output must be none of them
  std::vector<std::string> headerOrder;  // --header: the keys of its entries' names, in order
  if (!o.Manifest.empty() || !o.Commands.empty()) {
    const bool made = o.Manifest.empty();
    const std::string dir = made || !o.Dir.empty() ? o.Dir : fs::path(o.Manifest).parent_path().string();
    auto source = [&](const std::string &fileName) { return SourcePath(dir, fileName); };
    std::string text;
    bool utf8Names = o.Utf8Names;
    if (made) {
      const TPackageFolder folder = ListPackageFolder(dir);
      utf8Names = NeedsUtf8Names(folder, o.Commands, o.CodePage, utf8Names);
      text = MakeManifest(o.Commands, folder, utf8Names, false);
    } else {
      const std::vector<uint8_t> bytes = ReadWholeFile(o.Manifest);
      text.assign(bytes.begin(), bytes.end());
      inputs.push_back(o.Manifest);
    }
    auto exists = [&](const std::string &fileName) {
      std::error_code ec;
      return fs::is_regular_file(source(fileName), ec);
    };
    TCheckedManifest manifest;
    try {
      manifest = CheckSourceManifest(text, exists, o.CodePage, utf8Names, SourceFolderShown(dir));
    } catch (const Exception &e) {
      // A made manifest's lines: see them with vestrelpack init.
      throw EManifestError((made ? "the manifest made from " + dir + "," : o.Manifest) + " " + e.Message());
    }
    if (manifest.SkippedBom) Note("note: " + o.Manifest + " begins with a UTF-8 byte-order mark, left out of HEADER");
    for (const std::string &warning : manifest.Warnings) Note("warning: " + o.Manifest + " " + warning);
    header.assign(manifest.Header.begin(), manifest.Header.end());
    form = manifest.Form;
    if (!o.FollowLinks) {
      std::vector<std::string> fileNames;
      for (const TManifestEntry &e : manifest.Entries) fileNames.push_back(e.FileName);
      CheckLinksStayInFolder(dir.empty() ? "." : dir, fileNames);
    }
    for (const TManifestEntry &e : manifest.Entries) items.push_back({e.Name, source(e.FileName), true});
  } else {
    header = ReadWholeFile(o.Header);
    inputs.push_back(o.Header);
    for (const auto &p : o.Payloads) items.push_back({p.first, p.second, true});
    for (const auto &r : o.Raws) items.push_back({r.first, r.second, false});
    // The header goes in verbatim, but every name it lists must be packed.
    TCustomMemoryStream stream(header.data(), static_cast<int64_t>(header.size()));
    std::string commandLine;
    TEntryList entries;
    ReadManifest(stream, commandLine, entries, [](const std::string &) {});
    std::unordered_set<std::string> packed;
    for (const TItem &item : items) packed.insert(PayloadKey(item.Name));
    // Its form, as for a manifest: a tree when a file name holds '\', UTF-8 when asked.
    form.Utf8Names = o.Utf8Names;
    for (int32_t i = 0; i < entries.Count(); ++i)
      form.Tree |= EntryMakesATree(entries.Strings(i));
    std::vector<std::string> fileNames;
    for (int32_t i = 0; i < entries.Count(); ++i) {
      const std::string name = entries.Names(i);
      headerOrder.push_back(PayloadKey(name));
      // The launcher refuses these too, but only once it runs.
      const std::string fileName = entries.ValueFromIndex(i);
      fileNames.push_back(fileName);
      const TFileNameFault fault = PathNameFault(fileName, form.Tree);
      if (fault == TFileNameFault::LeavesFolder || fault == TFileNameFault::DeviceName)
        throw Exception(Format("%s line %d: file name \"%s\" %s", o.Header.c_str(), int(i) + 2,
                               Printable(fileName).c_str(),
                               fault == TFileNameFault::DeviceName ? "is a Windows device name"
                                                                   : "would leave the temporary directory"));
      if (form.Tree && IsFolderEntry(name, fileName)) continue;
      if (packed.count(PayloadKey(name)) == 0)
        throw Exception(Format("%s line %d: names resource \"%s\", which is not packed (--payload or --raw)",
                               o.Header.c_str(), int(i) + 2, Printable(name).c_str()));
    }
    const std::string clash = form.IsDefault() ? std::string() : TreeClash(fileNames);
    if (!clash.empty()) throw Exception(o.Header + ": " + Printable(clash));
  }
  if (PayloadCodec(o.Codec).Solid) items = InLzmaOrder(items, headerOrder, o.Header);
  const bool compact = PayloadCodec(o.Codec).Indexed;
  for (const TItem &item : items) inputs.push_back(item.Path);
  inputs.push_back(o.Stub);
  if (!checkOnly) CheckOutputIsNoInput(o.Out, inputs);
  std::vector<TPayloadSource> sources;
  for (const TItem &item : items) sources.push_back({item.Name, item.Path, item.Compress});

  TPEImage image = OpenImage(o.Stub);
  if (image.Signed())
    Note(o.Stub + " is signed; the signature does not survive the build (sign " + o.Out + " afterwards)");
  if (!o.Out.empty()) DefaultVersionNames(o.Branding, o.Out);
  ApplyBranding(image, o.Branding, ReadWholeFile);
  ApplyLanguages(image, o.Languages, ReadWholeFile);
  ApplyAppManifest(image, o.AppManifest);
  const TResourceKey rcdata = TResourceKey::FromId(RT_RCDATA_ID);
  // A launcher given as the stub: its manifest and payloads would ship again otherwise.
  if (const TResourceData *old = image.FindResource(rcdata, "HEADER")) {
    const std::vector<uint8_t> &was = old->Contents();
    std::string oldManifest(was.begin(), was.end());
    // A compact launcher's HEADER is its index, and its files are all in STREAM.
    if (was.size() >= CompactHeaderBytes && std::memcmp(was.data(), CompactIndexMagic, sizeof CompactIndexMagic) == 0) {
      image.RemoveResource(rcdata, CompactStreamName);
      oldManifest.clear();
    }
    TCustomMemoryStream stream(oldManifest.data(), static_cast<int64_t>(oldManifest.size()));
    std::string commandLine;
    TEntryList entries;
    ReadManifest(stream, commandLine, entries, [](const std::string &) {});
    int dropped = 0;
    for (int32_t i = 0; i < entries.Count(); ++i) dropped += image.RemoveResource(rcdata, entries.Names(i)) ? 1 : 0;
    image.RemoveResource(rcdata, "HEADER");
    Note(Format("%s is a built launcher: its HEADER and %d payload(s) are left out", o.Stub.c_str(), dropped));
  }
  image.SetResource(rcdata, TResourceKey::FromName("HEADER"), header);
  // The form beside it, only when it is not the default: a default package stays as it was.
  form.Codec = o.Codec;
  form.RunFolder = o.RunFolder;
  form.WaitForJob = o.WaitForChildren;
  form.NeverChild = o.NeverChild;
  form.SuccessCodes = o.SuccessCodes;
  SetPackageForm(image, form);
  SetPackageCheck(image);  // its room, for the trial below; its value once the payloads are in
  // The launcher without its payloads' bytes (each at one byte): whether the stub has
  // room for the resources, before anything is compressed, and what the payloads add to.
  uint64_t launcherBase = 0;
  {
    TPEImage trial = image;
    if (compact && !items.empty())
      trial.SetResource(rcdata, TResourceKey::FromName(CompactStreamName), {0});
    else
      for (const TItem &item : items) trial.SetResource(rcdata, TResourceKey::FromName(item.Name), {0});
    try {
      launcherBase = trial.Save().size();
    } catch (const EPEFormatError &e) {
      throw EPEFormatError(o.Stub + ": " + e.Message());
    }
  }
  const TLauncherLimit limit = LauncherLimit(image.Is64());
  // At most what the payloads' bytes make of the launcher, padding included.
  auto launcherBytes = [&](uint64_t storedTotal) {
    return launcherBase + storedTotal + LauncherLayoutSlack(items.size());
  };
  auto refuseTooLarge = [&](uint64_t bytes, const char *how) {
    throw Exception(Format("the launcher would take %s%s bytes, more than the %s launcher can load (%s); %s", how,
                           std::to_string(bytes).c_str(), limit.Arch, std::to_string(limit.MaxLauncherBytes).c_str(),
                           LauncherLimitAdvice));
  };
  // Known before anything is read: the sizes, and at least the files taken as they are,
  // each size once (files of one size may be copies, stored once).
  constexpr uint64_t unknownSize = UINT64_MAX;  // a file that cannot be read fails later
  std::vector<uint64_t> sizes;
  std::set<uint64_t> rawSizes;
  uint64_t storedAtLeast = 0;
  for (const TItem &item : items) {
    std::error_code ec;
    const uint64_t size = fs::file_size(item.Path, ec);
    if (!ec && size > MaxPayloadBytes)
      throw Exception(Format("%s: 2 GiB or more; the launcher expands files of up to %d bytes", item.Path.c_str(),
                             static_cast<int>(MaxPayloadBytes)));
    sizes.push_back(ec ? unknownSize : size);
    if (!ec && !item.Compress && rawSizes.insert(size).second) storedAtLeast += size;
  }
  // Files taken as they are decide it before anything is read; compressed ones may need
  // compressing to tell (check does that too, and only then).
  if (launcherBytes(storedAtLeast) > limit.MaxLauncherBytes) refuseTooLarge(launcherBytes(storedAtLeast), "at least ");
  // Copies are looked for only now: that reads the files of equal sizes. (Not in a solid
  // stream, whose pieces each go through the decoder once, in order.)
  std::vector<size_t> same(sources.size());
  for (size_t i = 0; i < same.size(); ++i) same[i] = i;
  if (o.Codec == TPayloadCodec::Deflate) same = FindSameContent(sources);
  uint64_t storedAtMost = 0;
  size_t copies = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    copies += same[i] != i;
    if (same[i] == i && sizes[i] != unknownSize)
      storedAtMost += items[i].Compress ? StoredBytesAtMost(sizes[i]) : sizes[i];
  }
  if (copies != 0)
    Note("note: " + std::to_string(copies) + " file(s) hold the same bytes as another, stored once (list shows which)");
  const bool fitsSurely = launcherBytes(storedAtMost) <= limit.MaxLauncherBytes;
  if (checkOnly) {
    for (const TItem &item : items) {
      const fs::file_status status = fs::status(item.Path);
      if (!fs::is_regular_file(status)) throw Exception("Cannot read file " + item.Path + ": not a regular file");
    }
    if (!fitsSurely) {
      Note("note: the files may make a launcher too large to load; compressing them to tell");
      uint64_t storedTotal = 0;
      StoredPayloads(sources, same, o, storedTotal);
      if (launcherBytes(storedTotal) > limit.MaxLauncherBytes) refuseTooLarge(launcherBytes(storedTotal), "");
    }
    std::printf("%s: OK, %zu payload(s) for %s\n",
                (!o.Manifest.empty() ? o.Manifest
                 : !o.Header.empty() ? o.Header
                                     : o.Dir)
                    .c_str(),
                items.size(), o.Stub.c_str());
    return 0;
  }
  uint32_t dictionary = 0;
  uint64_t storedTotal = 0;
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> stored =
      compact ? CompactPayloads(sources, header, form.Tree, o, storedTotal, dictionary)
              : StoredPayloads(sources, same, o, storedTotal, &dictionary);
  if (launcherBytes(storedTotal) > limit.MaxLauncherBytes) refuseTooLarge(launcherBytes(storedTotal), "");
  if (!image.Is64() && (dictionary > MaxI686Dictionary ||
                        launcherBytes(storedTotal) + dictionary > MaxI686ImageAndDictionary))
    throw Exception(Format("the i686 launcher cannot hold an LZMA dictionary of %u MiB beside its %s bytes (at most "
                           "%u MiB, and %s bytes together); give a smaller --dictionary, or --arch x86_64",
                           static_cast<unsigned>(dictionary >> 20), std::to_string(launcherBytes(storedTotal)).c_str(),
                           static_cast<unsigned>(MaxI686Dictionary >> 20),
                           std::to_string(MaxI686ImageAndDictionary).c_str()));
  std::map<std::string, std::pair<std::string, size_t>> storedSizes;  // upper-case name -> name, size (the last kept)
  if (compact) {
    header.assign(stored[0]->begin(), stored[0]->end());
    image.SetResource(rcdata, TResourceKey::FromName("HEADER"), header);
    if (stored.size() > 1) {
      storedSizes[CompactStreamName] = {CompactStreamName, stored[1]->size()};
      image.SetSharedResource(rcdata, TResourceKey::FromName(CompactStreamName), std::move(stored[1]));
    }
  } else {
    for (size_t i = 0; i < items.size(); ++i) {
      storedSizes[PayloadKey(items[i].Name)] = {items[i].Name, stored[i]->size()};
      image.SetSharedResource(rcdata, TResourceKey::FromName(items[i].Name), std::move(stored[i]));
    }
  }
  SetPackageCheck(image);
  // Written as it is laid out, each payload freed once written: the launcher is never
  // held whole beside its payloads. It replaces OUT only once it reads back as the
  // launcher it should be.
  WriteFileReplacing(
      o.Out,
      [&](const TFilePut &put) { image.SaveAndRelease([&](const uint8_t *data, size_t size) { put(data, size); }); },
      [&](const std::string &written) {
        try {
          // The resources' sizes only: the launcher is held once, not twice.
          const TPEImage launcher(ReadWholeFile(written), false);
          const TResourceData *readHeader = launcher.FindResource(rcdata, "HEADER");
          if (readHeader == nullptr || readHeader->Size != header.size())
            throw EPEFormatError("its HEADER is not the one written");
          for (const auto &sized : storedSizes) {
            const TResourceData *payload = launcher.FindResource(rcdata, sized.second.first);
            if (payload == nullptr || payload->Size != sized.second.second)
              throw EPEFormatError("its payload " + sized.second.first + " is not the one written");
          }
        } catch (const Exception &e) {
          throw Exception("the launcher written for " + o.Out + " does not read back (" + e.Message() +
                          "); it is not kept");
        }
      });
  return 0;
}

}  // namespace

int CmdBuild(const TArgs &Args) { return BuildOrCheck(Args, false); }

void CheckBuildArgs(const TArgs &Args) { ParseBuildArgs(Args, true); }

int CmdCheck(const TArgs &Args) { return BuildOrCheck(Args, true); }

namespace {

// A launcher file's resources, as the package reader asks for them.
class TImageSource final : public TPackageSource {
public:
  explicit TImageSource(const TPEImage &image) : Image(image) {}
  TResourceBytes Payload(const std::string &name) const override {
    return Bytes(Image.FindResource(TResourceKey::FromId(RT_RCDATA_ID), name));
  }
  TResourceBytes Form() const override {
    return Bytes(Image.FindResource(TResourceKey::FromName(PackageFormType), PackageFormName));
  }

private:
  static TResourceBytes Bytes(const TResourceData *data) {
    if (data == nullptr) return TResourceBytes();
    return {data->Contents().data(), data->Contents().size(), true};
  }
  const TPEImage &Image;
};

// The launcher's package, read as the launcher reads it, with each payload's file name
// (the first entry's, as the launcher takes it) indexed once: a hostile HEADER may hold
// a million entries.
struct TLauncherManifest {
  std::unique_ptr<TPackage> Package;
  unsigned CodePage = 0;  // --codepage of list and verify: how to show names of the default form
  std::vector<std::string> Names;                // each payload once, in manifest order
  std::map<std::string, std::string> FileNames;  // payload key -> file name

  std::string FileName(const std::string &name) const {
    const auto it = FileNames.find(PayloadKey(name));
    return it == FileNames.end() ? std::string() : it->second;
  }
  // A name or line of the manifest for the terminal.
  std::string Shown(const std::string &text) const { return ShownText(text, Form().Utf8Names, CodePage); }
  const TPackageForm &Form() const { return Package->Form; }
};

// LAUNCHER.exe [--codepage N]: the arguments of list and verify.
std::string LauncherArgs(const TArgs &Args, const char *command, unsigned &codePage) {
  std::string launcher;
  for (size_t i = 0; i < Args.size(); ++i) {
    if (Args[i] == "--codepage" && i + 1 < Args.size() && codePage == 0)
      codePage = ParseCodePage(Args[++i]);
    else if (launcher.empty() && Args[i].compare(0, 2, "--") != 0)
      launcher = Args[i];
    else
      throw EUsageError(std::string(command) + " takes LAUNCHER.exe [--codepage N]");
  }
  if (launcher.empty()) throw EUsageError(std::string(command) + " takes LAUNCHER.exe [--codepage N]");
  return launcher;
}

void ReadLauncherManifest(const TPEImage &image, const std::string &path, TLauncherManifest &m) {
  const TImageSource source(image);
  try {
    m.Package.reset(new TPackage(source));
  } catch (const EPackageForm &e) {
    throw Exception(path + ": " + Printable(e.Message()) + " (a launcher of a newer vestrelpack)");
  } catch (const EResNotFound &) {
    throw Exception(path + ": no HEADER resource; not a launcher");
  }
  for (const TPackageItem &item : m.Package->Items)
    if (item.Writes() && m.FileNames.emplace(PayloadKey(item.Name), item.FileName).second)
      m.Names.push_back(item.Name);
}

// One payload as the launcher expands it.
struct TPayloadResult {
  const TResourceData *Payload = nullptr;  // nullptr: missing
  std::string Failure;                     // empty: expanded and checked
  uint32_t Check = 0;                      // the stream's check value (LZMA: the file's CRC-32)
  int64_t Bytes = 0;
};

// Expands every payload m names, each once, in manifest order, as the launcher does (the
// package reader's order and rules, going on after a failure): each into the sink Open
// gives for its name, then Done gets the outcome. Returns the failure of the package as
// a whole (a solid stream that does not end with its last piece), or "".
std::string ExpandPayloads(const TPEImage &image, const TLauncherManifest &m,
                           const std::function<TPayloadSink &(const std::string &Name)> &Open,
                           const std::function<void(const std::string &Name, const TPayloadResult &Result)> &Done) {
  struct TTarget final : TPackageTarget {
    void MakeFolder(const std::string &) override {}
    TPayloadSink &OpenFile(const TPackageItem &item) override { return Open(item.Name); }
    void CloseFile(const TPackageItem &item, const TPayloadOutcome &outcome) override {
      TPayloadResult result;
      result.Payload = Image.FindResource(TResourceKey::FromId(RT_RCDATA_ID), item.Name);
      result.Failure = outcome.TooLarge ? "expands past 2 GiB, more than the launcher expands" : outcome.Failure;
      result.Check = outcome.Check;
      result.Bytes = outcome.Bytes;
      Done(item.Name, result);
    }
    // Each payload's file is written once; its other entries name the same file.
    void CopyFile(const TPackageItem &, const TPackageItem &) override {}
    TTarget(const TPEImage &image, const std::function<TPayloadSink &(const std::string &)> &open,
            const std::function<void(const std::string &, const TPayloadResult &)> &done)
        : Image(image), Open(open), Done(done) {}
    const TPEImage &Image;
    const std::function<TPayloadSink &(const std::string &)> &Open;
    const std::function<void(const std::string &, const TPayloadResult &)> &Done;
  } target(image, Open, Done);
  TExpandOptions options;
  options.MaxPayloadBytes = MaxPayloadBytes;
  options.GoOn = true;
  options.EachPayloadOnce = true;
  return ExpandPackage(*m.Package, target, options);
}

}  // namespace

namespace {

// A compact package's files, in the stream's order, segment by segment.
void ListCompactFiles(const TPackage &package, const TLauncherManifest &m) {
  const TCompactIndex &index = *package.Compact;
  std::printf("files in STREAM (%zu bytes, %zu segment(s), each one LZMA2 stream):\n", package.Stream.Size,
              index.Segments.size());
  static const char *const filters[] = {"", "  x86", "  BCJ2"};
  for (size_t s = 0; s < index.Segments.size(); ++s) {
    const TCompactIndex::TSegment &segment = index.Segments[s];
    std::printf("  segment %zu: %zu file(s), %s stored bytes, dictionary %u KiB\n", s + 1, segment.FileCount,
                std::to_string(segment.StoredBytes()).c_str(),
                static_cast<unsigned>(segment.DictionaryBytes >> 10));
    for (size_t f = segment.FirstFile; f < segment.FirstFile + segment.FileCount; ++f) {
      const TPackageItem &item = package.Items[static_cast<size_t>(index.Entries[f])];
      std::printf("  %-24s %10u bytes  -> %s%s\n", m.Shown(item.Name).c_str(), index.Files[f].Bytes,
                  m.Shown(item.FileName).c_str(), filters[static_cast<size_t>(index.Files[f].Filter)]);
    }
  }
}

}  // namespace

int CmdList(const TArgs &Args) {
  TLauncherManifest m;
  const std::string path = LauncherArgs(Args, "list", m.CodePage);
  const TPEImage image = OpenImage(path);
  ReadLauncherManifest(image, path, m);
  // A hostile HEADER's control characters and escape sequences are shown, not obeyed.
  const TCompactIndex *compact = m.Package->Compact.get();
  const std::string compressed =
      compact ? Format(" compressed, %zu as text", compact->Manifest.size()) : std::string();
  std::printf("manifest (HEADER, %zu bytes%s%s%s%s):\n  %s\n", m.Package->Header.Size, compressed.c_str(),
              m.Form().Utf8Names ? ", UTF-8 names" : "", m.Form().Tree ? ", a tree" : "",
              m.Form().Codec == TPayloadCodec::Lzma ? ", one solid LZMA stream" : "",
              m.Shown(m.Package->CommandLine).c_str());
  const TEntryList &entries = m.Package->Entries;
  for (int32_t i = 0; i < entries.Count(); ++i) std::printf("  %s\n", m.Shown(entries.Strings(i)).c_str());
  if (compact) {
    ListCompactFiles(*m.Package, m);
    return 0;
  }
  std::printf("payload resources (RT_RCDATA):\n");
  const auto &types = image.Resources();
  const auto rcdata = types.find(TResourceKey::FromId(RT_RCDATA_ID));
  std::map<const void *, std::string> holders;  // shared bytes -> the first name that has them
  if (rcdata != types.end())
    for (const auto &n : rcdata->second) {
      const std::string name = n.first.ToString();
      if (name == "HEADER") continue;
      for (const auto &l : n.second) {
        const std::string fileName = m.FileName(name);
        std::string shared;
        if (l.second.Shared) {
          const auto first = holders.emplace(l.second.Shared.get(), name).first;
          if (first->second != name) shared = "  (the bytes of " + Printable(first->second) + ", stored once)";
        }
        std::printf("  %-24s %10zu bytes  %s%s\n", Printable(name).c_str(), l.second.Contents().size(),
                    fileName.empty() ? "(not named by the manifest)" : ("-> " + m.Shown(fileName)).c_str(),
                    shared.c_str());
      }
    }
  for (const std::string &name : m.Names)
    if (image.FindResource(TResourceKey::FromId(RT_RCDATA_ID), name) == nullptr)
      std::printf("  %-24s    missing        -> %s\n", m.Shown(name).c_str(), m.Shown(m.FileName(name)).c_str());
  return 0;
}

int CmdVerify(const TArgs &Args) {
  TLauncherManifest m;
  const std::string path = LauncherArgs(Args, "verify", m.CodePage);
  const TPEImage image = OpenImage(path);
  const bool intact = ReportPackageCheck(image);  // first, as the launcher: a damaged form may not read
  ReadLauncherManifest(image, path, m);
  const bool quiet = OutputMode == TOutputMode::Quiet;
  // What fails of the launcher as a whole, and of its payloads, counted apart.
  int launcherFailures = intact ? 0 : 1, payloadFailures = 0;
  // Every check of build on its HEADER, then the launcher's own checks of its names.
  try {
    const std::string text = m.Package->ManifestText();
    CheckManifest(
        text, [](const std::string &) { return true; }, true, m.Form());
    m.Package->CheckFileNames();
  } catch (const Exception &e) {
    std::printf("HEADER FAILED: %s\n", e.Message().c_str());
    ++launcherFailures;
  }
  if (image.StoredCheckSum() != 0 && image.StoredCheckSum() != image.ComputedCheckSum()) {
    std::printf("PE checksum FAILED: the header says %08X, the file gives %08X (changed after it was built)\n",
                image.StoredCheckSum(), image.ComputedCheckSum());
    ++launcherFailures;
  }
  TProgress progress("verifying");
  size_t index = 0;
  // Counted, not kept: the decoder's window (or dictionary) is all the memory a payload takes.
  struct TDiscard final : TPayloadSink {
    void Put(const uint8_t *, size_t) override {}
  } discard;
  const std::string streamFailure = ExpandPayloads(
      image, m,
      [&](const std::string &name) -> TPayloadSink & {
        progress.Step(index++, m.Names.size(), name);
        return discard;
      },
      [&](const std::string &name, const TPayloadResult &result) {
        if (!result.Failure.empty()) {
          std::printf("%-24s FAILED: %s\n", m.Shown(name).c_str(), result.Failure.c_str());
          ++payloadFailures;
          return;
        }
        if (!quiet)
          std::printf("%-24s OK  check %08X  %s bytes from %s  -> %s\n", m.Shown(name).c_str(), result.Check,
                      std::to_string(result.Bytes).c_str(),
                      result.Payload ? (std::to_string(result.Payload->Contents().size()) + " stored").c_str()
                                     : "the stream",
                      m.Shown(m.FileName(name)).c_str());
      });
  if (!streamFailure.empty()) {
    std::printf("solid stream FAILED: %s (it does not end with its last piece)\n", streamFailure.c_str());
    ++launcherFailures;
  }
  if (!quiet || launcherFailures + payloadFailures > 0)
    std::printf("%zu payload(s), %d failed\n", m.Names.size(), payloadFailures);
  return launcherFailures + payloadFailures == 0 ? 0 : 1;
}

int ExpandLauncher(const std::string &Launcher, const std::string &Dir) {
  const TPEImage image = OpenImage(Launcher);
  TLauncherManifest m;
  ReadLauncherManifest(image, Launcher, m);
  const TPackage &package = *m.Package;
  // Refused as the launcher refuses it, before anything is written: a hostile HEADER's
  // names, and a payload it names that is not there; an empty name has no file either.
  try {
    package.RequirePayloads();
    package.CheckFileNames();
    for (const TPackageItem &item : package.Items)
      if (item.FileName.empty()) throw EPackageError("The file name of " + item.Name + " is empty");
  } catch (const Exception &e) {
    throw Exception(Launcher + ": " + Printable(e.Message()));
  }
  // Below Dir nothing is reached through a link, so a link planted there cannot send a
  // file outside it; Dir itself, and the path to it, are the user's and may be links.
  // Each file replaces its path only once its payload has expanded and checked.
  struct TTarget final : TPackageTarget, TPayloadSink {
    TTarget(const std::string &dir, size_t files) : Dir(dir), Progress("expanding"), Files(files) {}
    void MakeFolder(const std::string &path) override {
      Writing([&] { Dir.MakeFolder(path); });
    }
    TPayloadSink &OpenFile(const TPackageItem &item) override {
      Progress.Step(Index++, Files, item.Name);
      Name = item.Name;
      Writing([&] { File = Dir.NewFile(item.FileName); });
      return *this;
    }
    void Put(const uint8_t *data, size_t size) override {
      Writing([&] { File->Write(data, size); });
    }
    void CloseFile(const TPackageItem &, const TPayloadOutcome &outcome) override {
      if (outcome.Failure.empty()) Writing([&] { File->Commit(); });
      File.reset();
      if (outcome.Failure.empty()) Name.clear();  // a failure after it is not this payload's
    }
    void CopyFile(const TPackageItem &, const TPackageItem &) override {}  // each payload's file once
    // A failure of the folder's own names its path and cause and passes as it is; any
    // other is the launcher's, and is told with its name.
    void Writing(const std::function<void()> &write) {
      try {
        write();
      } catch (...) {
        WriteFailed = true;
        throw;
      }
    }
    TTargetDir Dir;
    TProgress Progress;
    const size_t Files;
    size_t Index = 0;
    std::string Name;  // the payload being expanded
    std::unique_ptr<TTargetFile> File;
    bool WriteFailed = false;
  } target(Dir, m.Names.size());
  TExpandOptions options;
  options.MaxPayloadBytes = MaxPayloadBytes;
  options.EachPayloadOnce = true;
  try {
    ExpandPackage(package, target, options);
  } catch (const EPayloadTooLarge &) {
    throw Exception(Launcher + ": " + Printable(target.Name) + ": expands past 2 GiB, more than the launcher expands");
  } catch (const Exception &e) {
    if (target.WriteFailed) throw;
    throw Exception(Launcher + ": " + (target.Name.empty() ? "" : Printable(target.Name) + ": ") + e.Message());
  }
  return 0;
}
