// A launcher's package, read the one way the launcher and the tool's list, verify and
// expand all read it: the form, the manifest, the layout of folders and files, the
// checks of its names, and the expansion of every payload in order into the sinks a
// target hands out.
//
// Portable: where the resources come from (the launcher's own image, a launcher file
// the tool opened) is the caller's TPackageSource; what the files become (files below a
// folder, or bytes counted and dropped) is the caller's TPackageTarget.
// Not for writing packages (tools/) or for deciding how a name compares in the manifest:
// the caller passes the entry list's comparer, as the launcher's is the user locale's.
//
// The layout, in manifest order, one item per entry (a compact package expands its
// folders first, then its files in the stream's order, then the copies):
// - a folder entry of a tree ("=data\empty\") is a folder item;
// - a file entry writes the file its name looks up (the first entry of that name),
//   expanding its payload, also when an entry before named the same one; in a solid
//   codec a later entry whose payload was expanded already gets a copy of that file
//   instead (CopyOf, nothing to do when it is the same file), since its piece decodes
//   only once.
// Progress counts stored bytes: every file entry's payload once, repeats included, so
// that the count reaches StoredBytes() exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "codec/deflate/FastInflate.h"
#include "runner/package/CompactIndex.h"
#include "runner/package/Manifest.h"
#include "runner/package/PackageForm.h"

VESTREL_DECLARE_EXCEPTION(EPackageError, Exception);

struct TResourceBytes {
  const uint8_t *Data = nullptr;
  size_t Size = 0;
  bool Found = false;
};

class TPackageSource {
public:
  virtual ~TPackageSource() = default;
  // The RT_RCDATA resource of that name, found as the loader finds it (letter case
  // ignored); Found false when there is none.
  virtual TResourceBytes Payload(const std::string &name) const = 0;
  // The package form's resource (PackageFormType, PackageFormName); Found false when none.
  virtual TResourceBytes Form() const = 0;
};

struct TPackageItem {
  bool Folder = false;
  int32_t Entry = -1;    // the manifest entry it stands for
  std::string Name;      // a file's payload resource
  std::string FileName;  // below the target, UTF-8, '\' between a tree's parts; a folder's ends in '\'
  TResourceBytes Stored;
  int32_t CopyOf = -1;  // an earlier item whose file this one copies (a solid codec's shared piece)
  bool Writes() const { return !Folder && CopyOf < 0; }
};

// How the names of a package's manifest compare, and its lines are converted.
struct TPackageReading {
  TSameTextFunc SameText = SameTextAscii;
  TTextKeyFunc TextKey = TextKeyAscii;
  // A manifest in the system's code page, to UTF-8 (the launcher); nullptr keeps the bytes.
  std::string (*ConvertCodePage)(const std::string &line) = nullptr;
};

// The form a source's package was built in: the default without a form resource. Raises
// EPackageForm for one this reader cannot take.
TPackageForm ReadPackageForm(const TPackageSource &source);

// The key under which the loader takes two payload names for the same resource.
std::string PayloadKey(const std::string &name);

// The entries of a manifest's text that write a file, by their payload's key: the first
// that names each payload (a tree's folder entries name none). What a compact package's
// index names each file by.
std::unordered_map<std::string, int32_t> WritingEntries(const std::string &manifest, bool tree);

class TPackage {
public:
  // Reads the form and HEADER and lays out the items. Raises EPackageForm for a form it
  // cannot take, EResNotFound "Resource HEADER not found" without a manifest.
  TPackage(const TPackageSource &source, const TPackageReading &reading = TPackageReading());

  TPackageForm Form;
  TResourceBytes Header;
  std::string CommandLine;
  TEntryList Entries;
  std::vector<TPackageItem> Items;
  // A compact package's index (HEADER decoded), and its stream (STREAM), where every
  // writing item's file is; its items' Stored hold nothing. Null for the other forms.
  std::shared_ptr<const TCompactIndex> Compact;
  TResourceBytes Stream;

  // Every file entry's stored bytes, repeats included, or a compact package's stream
  // (what progress counts to).
  int64_t StoredBytes() const;
  // The manifest's text: HEADER's, or a compact package's from its index.
  std::string ManifestText() const;
  // Raises EResNotFound "Resource %s not found" for the first file entry whose payload is
  // missing.
  void RequirePayloads() const;
  // Raises EPackageError for the first file name that would leave the folder or names a
  // device, and, in a tree or a package of UTF-8 names, for names that Windows
  // takes for one (TreeClash): the checks every reader makes before anything is written.
  void CheckFileNames() const;

private:
  void CheckCompactFiles() const;
};

// What a payload's expansion came to.
struct TPayloadOutcome {
  std::string Failure;  // empty: expanded and checked
  uint32_t Check = 0;   // the payload's check value
  int64_t Bytes = 0;    // the bytes that reached the sink
  bool SinkFailed = false;  // the failure is the sink's own (a write), not the payload's
  bool TooLarge = false;    // the payload expands past the limit (EPayloadTooLarge)
};

class TPackageTarget {
public:
  virtual ~TPackageTarget() = default;
  // A folder below the target, outermost first, each once: a tree's folders on the way
  // to an item, and a folder item itself.
  virtual void MakeFolder(const std::string &path) = 0;
  // The sink of a writing item's file.
  virtual TPayloadSink &OpenFile(const TPackageItem &item) = 0;
  // After the sink's last piece, or after a failure (outcome.Failure not empty): keep the
  // file, or drop what was written of it.
  virtual void CloseFile(const TPackageItem &item, const TPayloadOutcome &outcome) = 0;
  // A CopyOf item: a copy of first's file (which may be its own).
  virtual void CopyFile(const TPackageItem &first, const TPackageItem &item) = 0;
};

// Threads that a compact package's segments may expand on at once, and the lock that
// keeps the target to one caller at a time: the caller's, as threads are the platform's.
// The target's sinks are written by the threads without the lock, each file by one.
class TExpandThreads {
public:
  virtual ~TExpandThreads() = default;
  // Runs Task(0) to Task(Count - 1), each once, at most Threads at a time, and returns
  // once every one has. Task raises nothing.
  virtual void Run(size_t Count, unsigned Threads, const std::function<void(size_t)> &Task) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

struct TExpandOptions {
  // Stored bytes of the package expanded so far, after every block and every item.
  std::function<void(int64_t StoredDone)> Progress;
  int64_t MaxPayloadBytes = INT64_MAX;
  // Go on after a failed payload (it reaches CloseFile and the next item is expanded);
  // otherwise its error passes on after CloseFile, unchanged.
  bool GoOn = false;
  // Each payload once: an entry that names a payload expanded already is passed over (the
  // tool, whose files are one per payload). The launcher expands it again, as it always has.
  bool EachPayloadOnce = false;
  // A compact package's segments on up to MaxThreads threads, while their dictionaries
  // together stay within DictionaryBudget bytes (at least one runs, whatever it takes);
  // without Threads one after another on this one.
  TExpandThreads *Threads = nullptr;
  unsigned MaxThreads = 1;
  uint64_t DictionaryBudget = UINT64_MAX;
};

// The threads a package's segments expand on under options: one for any other package.
unsigned ExpandThreadCount(const TPackage &package, const TExpandOptions &options);

// Expands every item in order, through the decoder the form's codec gives, each payload
// into the target's sink. Returns "" or, with GoOn, the failure of the package as a whole
// (a solid stream that does not end with its last piece), which otherwise raises.
std::string ExpandPackage(const TPackage &package, TPackageTarget &target, const TExpandOptions &options);
