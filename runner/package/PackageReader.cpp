#include "runner/package/PackageReader.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_map>

#include "codec/lzma/Lzma.h"
#include "runner/package/PayloadDecoder.h"
#include "rtl/SysUtils.h"

TPackageForm ReadPackageForm(const TPackageSource &source) {
  const TResourceBytes form = source.Form();
  if (!form.Found) return TPackageForm();
  return ParsePackageForm(std::string(reinterpret_cast<const char *>(form.Data), form.Size));
}

std::string PayloadKey(const std::string &name) { return FoldCaseUtf8(name); }

std::unordered_map<std::string, int32_t> WritingEntries(const std::string &manifest, bool tree) {
  TCustomMemoryStream stream(manifest.data(), static_cast<int64_t>(manifest.size()));
  std::string commandLine;
  TEntryList entries;
  ReadManifest(stream, commandLine, entries, [](const std::string &) {});
  std::unordered_map<std::string, int32_t> first;
  for (int32_t i = 0; i < entries.Count(); ++i)
    if (!(tree && IsFolderEntry(entries.Names(i), entries.ValueFromIndex(i))))
      first.emplace(PayloadKey(entries.Names(i)), i);
  return first;
}

TPackage::TPackage(const TPackageSource &source, const TPackageReading &reading)
    : Entries(reading.SameText, reading.TextKey) {
  Form = ReadPackageForm(source);
  Header = source.Payload("HEADER");
  if (!Header.Found) throw EResNotFound("Resource HEADER not found");
  const TPayloadCodecRow &codec = PayloadCodec(Form.Codec);
  TResourceBytes manifest = Header;
  if (codec.Indexed) {
    Compact = std::make_shared<const TCompactIndex>(ReadCompactHeader(Header.Data, Header.Size));
    manifest = {reinterpret_cast<const uint8_t *>(Compact->Manifest.data()), Compact->Manifest.size(), true};
    Stream = source.Payload(CompactStreamName);
  }
  TCustomMemoryStream stream(manifest.Data, static_cast<int64_t>(manifest.Size));
  // A manifest in the code page is read in UTF-8 whatever the form says: the form
  // decides only whether its lines are converted.
  ReadManifest(
      stream, CommandLine, Entries, [](const std::string &) {},
      Form.Utf8Names ? nullptr : reading.ConvertCodePage);

  const bool solid = codec.Solid;
  std::unordered_map<std::string, int32_t> byPayload;  // a solid codec's payload key -> its writing item
  for (int32_t i = 0; i < Entries.Count(); ++i) {
    TPackageItem item;
    item.Entry = i;
    const std::string name = Entries.Names(i), value = Entries.ValueFromIndex(i);
    if (Form.Tree && IsFolderEntry(name, value)) {
      item.Folder = true;
      item.FileName = value;
      Items.push_back(item);
      continue;
    }
    item.Name = name;
    item.FileName = Entries.Values(name);
    if (!Compact) item.Stored = source.Payload(name);
    item.Stored.Found |= Compact != nullptr;
    if (solid) {
      const auto shared = byPayload.emplace(PayloadKey(name), static_cast<int32_t>(Items.size())).first;
      if (shared->second != static_cast<int32_t>(Items.size())) item.CopyOf = shared->second;
    }
    Items.push_back(item);
  }
  if (Compact) CheckCompactFiles();
}

// Every writing item has exactly one file in the stream, and the stream is as long as the
// index says: anything else is a damaged index.
void TPackage::CheckCompactFiles() const {
  std::vector<bool> has(Items.size(), false);
  for (const int32_t entry : Compact->Entries) {
    if (entry >= static_cast<int32_t>(Items.size()) || !Items[static_cast<size_t>(entry)].Writes() ||
        has[static_cast<size_t>(entry)])
      throw ELzmaError(SIncorrectFormat);
    has[static_cast<size_t>(entry)] = true;
  }
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i].Writes() && !has[i]) throw ELzmaError(SIncorrectFormat);
  if (Stream.Found && Stream.Size != Compact->StoredBytes()) throw ELzmaError(SIncorrectFormat);
}

int64_t TPackage::StoredBytes() const {
  int64_t total = Compact ? static_cast<int64_t>(Compact->StoredBytes()) : 0;
  for (const TPackageItem &item : Items) total += static_cast<int64_t>(item.Stored.Size);
  return total;
}

std::string TPackage::ManifestText() const {
  if (Compact) return Compact->Manifest;
  return std::string(reinterpret_cast<const char *>(Header.Data), Header.Size);
}

void TPackage::RequirePayloads() const {
  if (Compact && !Compact->Segments.empty() && !Stream.Found)
    throw EResNotFound(Format("Resource %s not found", CompactStreamName));
  for (const TPackageItem &item : Items)
    if (!item.Folder && !item.Stored.Found) throw EResNotFound(Format("Resource %s not found", item.Name.c_str()));
}

void TPackage::CheckFileNames() const {
  std::vector<std::string> fileNames;
  for (const TPackageItem &item : Items) {
    switch (PathNameFault(item.FileName, Form.Tree)) {
      case TFileNameFault::LeavesFolder:
        throw EPackageError(
            Format("The file name %s would leave the folder it is written to", item.FileName.c_str()));
      case TFileNameFault::DeviceName:
        throw EPackageError(Format("The file name %s names a device", item.FileName.c_str()));
      default:
        break;
    }
    fileNames.push_back(item.FileName);
  }
  // Names that Windows takes for one: the second would overwrite the first, or a folder
  // be wanted where a file is.
  if (Form.Tree || Form.Utf8Names) {
    const std::string clash = TreeClash(fileNames);
    if (!clash.empty()) throw EPackageError(clash);
  }
}

namespace {

// The target's sink, counted, and told apart when it is the one that fails.
struct TCountedSink final : TPayloadSink {
  explicit TCountedSink(TPayloadSink &next) : Next(next) {}
  void Put(const uint8_t *data, size_t size) override {
    Failed = true;
    Next.Put(data, size);
    Failed = false;
    Bytes += static_cast<int64_t>(size);
  }
  TPayloadSink &Next;
  int64_t Bytes = 0;
  bool Failed = false;
};

}  // namespace

namespace {

// A tree's folders on the way to item, and a folder item itself, each made once.
class TFolderMaker {
public:
  TFolderMaker(const TPackage &package, TPackageTarget &target) : Package(package), Target(target) {}
  void For(const TPackageItem &item) {
    if (!Package.Form.Tree) return;
    std::vector<std::string> path = ParentFolders(item.FileName);
    if (item.Folder && !item.FileName.empty()) path.push_back(item.FileName.substr(0, item.FileName.size() - 1));
    for (const std::string &folder : path)
      if (Made.emplace(folder, 0).second) Target.MakeFolder(folder);
  }

private:
  const TPackage &Package;
  TPackageTarget &Target;
  // A set as a map, so that it shares the manifest's one instantiation.
  std::unordered_map<std::string, int32_t> Made;  // as spelt (a tree's spellings never clash)
};

// The target's lock, held for a scope when the segments run on threads.
class TLocked {
public:
  explicit TLocked(TExpandThreads *threads) : Threads(threads) {
    if (Threads) Threads->Lock();
  }
  ~TLocked() {
    if (Threads) Threads->Unlock();
  }
  TLocked(const TLocked &) = delete;
  TLocked &operator=(const TLocked &) = delete;

private:
  TExpandThreads *Threads;
};

// Raised in a segment's progress once another segment has failed and nothing goes on.
struct TStopped final : Exception {
  TStopped() : Exception("not decoded: another segment of the package failed") {}
};

// The files of one segment of a compact package, each into its item's sink.
class TSegmentTarget final : public TLzmaSegmentFiles {
public:
  TSegmentTarget(const TPackage &package, TPackageTarget &target, const TExpandOptions &options, size_t segment)
      : Package(package), Target(target), Options(options), Segment(package.Compact->Segments[segment]) {}

  TPayloadSink &Open(size_t file) override {
    TLocked locked(Options.Threads);
    Next = file + 1;
    Sink.reset(new TCountedSink(Target.OpenFile(ItemOf(file))));
    Opened = &ItemOf(file);
    const uint32_t bytes = Package.Compact->Files[Segment.FirstFile + file].Bytes;
    if (bytes > Options.MaxPayloadBytes)
      throw EPayloadTooLarge("Payload expands past " + std::to_string(Options.MaxPayloadBytes) + " bytes");
    return *Sink;
  }
  void Close(size_t file, bool checked, uint32_t crc) override {
    TLocked locked(Options.Threads);
    TPayloadOutcome outcome;
    outcome.Check = crc;
    outcome.Bytes = Sink->Bytes;
    if (!checked) outcome.Failure = SCrcError;
    Opened = nullptr;
    Target.CloseFile(ItemOf(file), outcome);
    if (checked) return;
    Failed.push_back(ItemOf(file).Entry);
    if (!Options.GoOn) throw ELzmaError(SCrcError);
  }
  // After a failure in the segment, with the lock held: the open file gets it and, when
  // the reader goes on, every file after it that it was not decoded. Returns whether a
  // file took the failure.
  bool Fail(const std::exception &error) {
    const bool open = Opened != nullptr;
    if (open) {
      TPayloadOutcome outcome;
      outcome.Failure = error.what();
      outcome.SinkFailed = Sink->Failed;
      outcome.Bytes = Sink->Bytes;
      outcome.TooLarge = dynamic_cast<const EPayloadTooLarge *>(&error) != nullptr;
      Failed.push_back(Opened->Entry);
      Target.CloseFile(*Opened, outcome);
      Opened = nullptr;
    }
    for (size_t file = Next; Options.GoOn && file < Segment.FileCount; ++file) {
      TPayloadOutcome outcome;
      outcome.Failure = "not decoded: an earlier piece of the solid stream failed";
      Failed.push_back(ItemOf(file).Entry);
      Target.CloseFile(ItemOf(file), outcome);
    }
    return open;
  }

  std::vector<int32_t> Failed;  // the items whose files failed

private:
  const TPackageItem &ItemOf(size_t file) const {
    return Package.Items[static_cast<size_t>(Package.Compact->Entries[Segment.FirstFile + file])];
  }
  const TPackage &Package;
  TPackageTarget &Target;
  const TExpandOptions &Options;
  const TCompactIndex::TSegment &Segment;
  std::unique_ptr<TCountedSink> Sink;
  const TPackageItem *Opened = nullptr;  // the item whose file is open
  size_t Next = 0;                       // the file after the last one opened
};

// One segment after another, on the caller's thread.
class TInOrder final : public TExpandThreads {
public:
  void Run(size_t count, unsigned, const std::function<void(size_t)> &task) override {
    for (size_t i = 0; i < count; ++i) task(i);
  }
  void Lock() override {}
  void Unlock() override {}
};

// A compact package: its folders, then its files segment by segment in the stream's
// order (segments at once on the options' threads), then the entries that copy a file.
std::string ExpandCompact(const TPackage &package, TPackageTarget &target, const TExpandOptions &options) {
  TFolderMaker folders(package, target);
  for (const TPackageItem &item : package.Items) folders.For(item);
  const TCompactIndex &index = *package.Compact;
  const size_t count = index.Segments.size();
  if (count != 0 && !package.Stream.Found) {
    // Only a reader that goes on gets here: the launcher requires the stream first.
    if (!options.GoOn) package.RequirePayloads();
    for (const TPackageItem &item : package.Items)
      if (item.Writes()) {
        TPayloadOutcome outcome;
        outcome.Failure = Format("Resource %s not found", CompactStreamName);
        target.CloseFile(item, outcome);
      }
    return std::string();
  }
  std::vector<int64_t> starts(count, 0), positions(count, 0);
  for (size_t s = 1; s < count; ++s)
    starts[s] = starts[s - 1] + static_cast<int64_t>(index.Segments[s - 1].StoredBytes());
  std::vector<std::exception_ptr> errors(count);
  std::vector<std::string> failures(count);  // with GoOn: a failure no file took
  std::vector<bool> failed(package.Items.size(), false);
  bool stop = false;
  TInOrder inOrder;
  TExpandThreads &threads = options.Threads ? *options.Threads : inOrder;
  threads.Run(count, ExpandThreadCount(package, options), [&](size_t s) {
    TSegmentTarget files(package, target, options, s);
    try {
      ExpandLzmaSegment(package.Stream.Data + starts[s], index.Segment(s), files, [&](int64_t position) {
        TLocked locked(options.Threads);
        if (stop) throw TStopped();
        positions[s] = position;
        int64_t done = 0;
        for (const int64_t p : positions) done += p;
        if (options.Progress) options.Progress(done);
      });
    } catch (const std::exception &error) {
      TLocked locked(options.Threads);
      try {
        if (!files.Fail(error)) failures[s] = error.what();
      } catch (const std::exception &) {
        // The target's own failure to close, after the segment's: the segment's is told.
      }
      if (dynamic_cast<const TStopped *>(&error) == nullptr) {
        errors[s] = std::current_exception();
        stop |= !options.GoOn;
      }
    }
    TLocked locked(options.Threads);
    for (const int32_t item : files.Failed) failed[static_cast<size_t>(item)] = true;
  });
  for (const std::exception_ptr &error : errors)
    if (error && !options.GoOn) std::rethrow_exception(error);
  for (const TPackageItem &item : package.Items)
    if (item.CopyOf >= 0 && !failed[static_cast<size_t>(item.CopyOf)])
      target.CopyFile(package.Items[static_cast<size_t>(item.CopyOf)], item);
  for (const std::string &failure : failures)
    if (!failure.empty()) return failure;
  return std::string();
}

}  // namespace

unsigned ExpandThreadCount(const TPackage &package, const TExpandOptions &options) {
  if (!package.Compact || !options.Threads) return 1;
  uint64_t largest = 1;
  for (const TCompactIndex::TSegment &segment : package.Compact->Segments)
    largest = std::max<uint64_t>(largest, segment.DictionaryBytes);
  const uint64_t fit = std::max<uint64_t>(1, options.DictionaryBudget / largest);
  return static_cast<unsigned>(
      std::max<uint64_t>(1, std::min<uint64_t>({options.MaxThreads, package.Compact->Segments.size(), fit})));
}

std::string ExpandPackage(const TPackage &package, TPackageTarget &target, const TExpandOptions &options) {
  if (package.Compact) return ExpandCompact(package, target, options);
  const std::unique_ptr<TPayloadDecoder> decoder = PayloadCodec(package.Form.Codec).Make();
  // A set as a map, so that it shares the manifest's one instantiation.
  std::unordered_map<std::string, int32_t> expanded;  // with EachPayloadOnce: the payloads' keys
  TFolderMaker folders(package, target);
  int64_t done = 0;
  const auto progress = [&](int64_t position) {
    if (options.Progress) options.Progress(done + position);
  };
  for (const TPackageItem &item : package.Items) {
    folders.For(item);
    if (item.Folder) continue;
    const int64_t stored = static_cast<int64_t>(item.Stored.Size);
    if (item.CopyOf >= 0) {
      target.CopyFile(package.Items[static_cast<size_t>(item.CopyOf)], item);
      progress(stored);
      done += stored;
      continue;
    }
    if (options.EachPayloadOnce && !expanded.emplace(PayloadKey(item.Name), 0).second) {
      progress(stored);
      done += stored;
      continue;
    }
    TPayloadOutcome outcome;
    if (!item.Stored.Found) {
      // Only a reader that goes on gets here: the launcher requires every payload first.
      decoder->Skip();
      outcome.Failure = Format("Resource %s not found", item.Name.c_str());
      target.CloseFile(item, outcome);
      done += stored;
      continue;
    }
    TCountedSink sink(target.OpenFile(item));
    try {
      try {
        outcome.Check = decoder->Expand(item.Stored.Data, item.Stored.Size, sink, progress, options.MaxPayloadBytes);
        outcome.Bytes = sink.Bytes;
      } catch (const EPayloadTooLarge &) {
        outcome.TooLarge = true;
        throw;
      }
    } catch (const std::exception &error) {
      outcome.Failure = error.what();
      outcome.SinkFailed = sink.Failed;
      outcome.Bytes = sink.Bytes;
      target.CloseFile(item, outcome);
      if (!options.GoOn) throw;
      done += stored;
      continue;
    }
    target.CloseFile(item, outcome);
    done += stored;
  }
  try {
    decoder->Finish();
  } catch (const std::exception &error) {
    if (!options.GoOn) throw;
    return error.what();
  }
  return std::string();
}
