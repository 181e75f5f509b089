// A folder that `vestrelpack expand` writes a launcher's files into, and nothing outside
// it: every folder below it is walked from a held handle of the one above, never through
// a link (POSIX: openat with O_NOFOLLOW; Windows: reparse points refused, each folder held
// open so that it cannot be swapped for one meanwhile). The folder itself, and the path
// above it, are the caller's to choose and are followed.
//
// Rules below the folder, as tar and libarchive extract by default:
//   - a link (or any reparse point) at a folder's name is refused with an Exception that
//     names it; nothing is written through it;
//   - a link at a file's name is replaced by the file, the link itself and never what it
//     names (a rename over a name replaces whatever stands there without following it).
// A file is written as a new temporary name in its folder, created exclusively, and takes
// its name only at Commit: a file that fails on the way replaces nothing.
//
// Not for: outputs named on the command line (-o), which TReplacingFile (ReplacingFile.h)
// writes through a link as cp does.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

// One file being written below a TTargetDir. Destroyed without Commit, it removes its
// temporary file and leaves the name as it was.
class TTargetFile {
public:
  virtual ~TTargetFile() = default;
  // Raise Exception naming the file and the system's reason.
  virtual void Write(const void *Data, size_t Size) = 0;
  virtual void Commit() = 0;
};

class TTargetDir {
public:
  // Makes Path (and the folders above it) unless it is there, and holds it open.
  explicit TTargetDir(const std::string &Path);
  ~TTargetDir();
  TTargetDir(const TTargetDir &) = delete;
  TTargetDir &operator=(const TTargetDir &) = delete;

  // RelativePath's names are separated by '\' or '/'; none is empty, "." or "..", which
  // the caller has refused before. Folders on the way are made as MakeFolder makes them.
  void MakeFolder(const std::string &RelativePath);
  std::unique_ptr<TTargetFile> NewFile(const std::string &RelativePath);

  // The path of RelativePath under the folder as messages show it.
  std::string Shown(const std::string &RelativePath) const;

  struct THeld;

private:
  std::string path_;
  std::unique_ptr<THeld> root_;
};
