#include "runner/package/PackageReader.h"

#include <unordered_map>

#include "runner/package/PayloadDecoder.h"
#include "rtl/SysUtils.h"

TPackageForm ReadPackageForm(const TPackageSource &source) {
  const TResourceBytes form = source.Form();
  if (!form.Found) return TPackageForm();
  return ParsePackageForm(std::string(reinterpret_cast<const char *>(form.Data), form.Size));
}

std::string PayloadKey(const std::string &name) { return FoldCaseUtf8(name); }

TPackage::TPackage(const TPackageSource &source, const TPackageReading &reading)
    : Entries(reading.SameText, reading.TextKey) {
  Form = ReadPackageForm(source);
  Header = source.Payload("HEADER");
  if (!Header.Found) throw EResNotFound("Resource HEADER not found");
  TCustomMemoryStream stream(Header.Data, static_cast<int64_t>(Header.Size));
  // A manifest in the code page is read in UTF-8 whatever the form says: the form
  // decides only whether its lines are converted.
  ReadManifest(
      stream, CommandLine, Entries, [](const std::string &) {},
      Form.Utf8Names ? nullptr : reading.ConvertCodePage);

  const bool solid = PayloadCodec(Form.Codec).Solid;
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
    item.Stored = source.Payload(name);
    if (solid) {
      const auto shared = byPayload.emplace(PayloadKey(name), static_cast<int32_t>(Items.size())).first;
      if (shared->second != static_cast<int32_t>(Items.size())) item.CopyOf = shared->second;
    }
    Items.push_back(item);
  }
}

int64_t TPackage::StoredBytes() const {
  int64_t total = 0;
  for (const TPackageItem &item : Items) total += static_cast<int64_t>(item.Stored.Size);
  return total;
}

void TPackage::RequirePayloads() const {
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

std::string ExpandPackage(const TPackage &package, TPackageTarget &target, const TExpandOptions &options) {
  const std::unique_ptr<TPayloadDecoder> decoder = PayloadCodec(package.Form.Codec).Make();
  // Sets as maps, so that they share the manifest's one instantiation.
  std::unordered_map<std::string, int32_t> folders;   // made already, as spelt (a tree's spellings never clash)
  std::unordered_map<std::string, int32_t> expanded;  // with EachPayloadOnce: the payloads' keys
  int64_t done = 0;
  const auto progress = [&](int64_t position) {
    if (options.Progress) options.Progress(done + position);
  };
  for (const TPackageItem &item : package.Items) {
    if (package.Form.Tree) {
      std::vector<std::string> path = ParentFolders(item.FileName);
      if (item.Folder && !item.FileName.empty()) path.push_back(item.FileName.substr(0, item.FileName.size() - 1));
      for (const std::string &folder : path)
        if (folders.emplace(folder, 0).second) target.MakeFolder(folder);
    }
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
