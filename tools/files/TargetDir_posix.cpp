// See TargetDir.h. Every name below the folder is reached with openat from the folder
// above it, held open: O_NOFOLLOW | O_DIRECTORY for folders, O_CREAT | O_EXCL |
// O_NOFOLLOW for the temporary files, renameat to put them in place.
#include "tools/files/TargetDir.h"

#include "tools/files/SystemFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "rtl/Exception.h"
#include "tools/files/ReplacingFile.h"
#include "tools/text/Printable.h"
#include "tools/files/TargetPath.h"

// Writes files below a target folder by walking down from one held descriptor to the next, so that
// a folder renamed or swapped meanwhile cannot redirect later steps. TTargetDir holds the root;
// WalkFolders makes and opens each folder below it and hands the last one to TPosixTargetFile,
// which owns it until destroyed. Data goes to a temporary name there, and Commit renames it within
// the same folder. The temporary path is also registered through SetPartialFile, which keeps a
// single path, so one file should be written at a time.
struct TTargetDir::THeld {
  explicit THeld(int Fd) : Fd(Fd) {}
  ~THeld() { close(Fd); }
  THeld(const THeld &) = delete;
  THeld &operator=(const THeld &) = delete;
  const int Fd;
};

namespace {

// Why name (shown as shown) in the folder in did not open as a folder, with the error open gave.
std::string NotAFolder(int in, const std::string &name, const std::string &shown, int error) {
  struct stat st;
  // Looks at the name itself, not at what a link names, and only to word the message; if this
  // fails too, the error from open is given.
  if (fstatat(in, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode))
      return shown + " is a symbolic link, which expand does not follow below the folder it is given";
    if (!S_ISDIR(st.st_mode)) return shown + " is no folder";
  }
  return shown + ": " + std::strerror(error);
}

// The held folder of names[0..count) below root, each made unless it is there.
std::unique_ptr<TTargetDir::THeld> WalkFolders(const TTargetDir::THeld &root, const std::string &rootPath,
                                               const std::vector<std::string> &names, size_t count,
                                               const std::string &what) {
  std::unique_ptr<TTargetDir::THeld> held;
  for (size_t i = 0; i < count; ++i) {
    const int in = held ? held->Fd : root.Fd;
    const std::string shown = ShownTargetPath(rootPath, names, i + 1, '/');
    // EEXIST says only that something has the name; the openat below decides whether it is a
    // folder.
    if (mkdirat(in, names[i].c_str(), 0777) != 0 && errno != EEXIST) {
      const int error = errno;
      throw Exception("Cannot " + what + ": " + Printable(shown) + ": " + std::strerror(error));
    }
    const int fd = openat(in, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // Kept before NotAFolder, whose fstatat may change errno.
      const int error = errno;
      throw Exception("Cannot " + what + ": " + Printable(NotAFolder(in, names[i], shown, error)));
    }
    // Closes the folder above only now, after its descriptor has served to open this one.
    held.reset(new TTargetDir::THeld(fd));
  }
  // Still nullptr when count is 0, which callers take as the root itself.
  return held;
}

class TPosixTargetFile final : public TTargetFile {
public:
  TPosixTargetFile(std::unique_ptr<TTargetDir::THeld> Folder, int FolderFd, std::string Name, std::string Shown)
      : folder_(std::move(Folder)), folderFd_(FolderFd), name_(std::move(Name)), shown_(std::move(Shown)) {
    std::random_device random;
    const TSignalsHeld held;  // the file created and registered at once
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
      char tag[16];
      std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
      partial_ = "." + name_ + "." + tag + ".partial";
      fd_ = openat(folderFd_, partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      // Only a taken name is worth another tag; any other error would come back each time.
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
      const int error = errno;
      throw Exception("Cannot create file " + Printable(shown_) + ": " + std::strerror(error));
    }
    SetPartialFile(PartialShown());
  }

  ~TPosixTargetFile() override { Abandon(); }

  void Write(const void *Data, size_t Size) override {
    const char *data = static_cast<const char *>(Data);
    // write may take fewer bytes than asked: with Size 10 and a return of 4, data moves on by 4
    // and the remaining 6 go in the next round.
    while (Size > 0) {
      const ssize_t n = write(fd_, data, Size);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = ENOSPC;  // nothing written, and no reason given
      if (n <= 0) Fail();
      data += n;
      Size -= static_cast<size_t>(n);
    }
  }

  void Commit() override {
    const int fd = fd_;
    // Cleared before close, so that Abandon, reached through Fail, does not close the same
    // descriptor twice.
    fd_ = -1;
    if (close(fd) != 0) Fail();
    // Whatever stands at the name, a link too, is replaced; nothing it names is touched.
    if (renameat(folderFd_, partial_.c_str(), folderFd_, name_.c_str()) != 0) Fail();
    // An empty partial_ tells Abandon that there is no temporary file left to remove.
    partial_.clear();
    SetPartialFile("");
  }

private:
  // Needs shown_ to end in name_: "out/a.txt" with the name "a.txt" gives "out/" followed by
  // partial_. The signal handler removes by path, not by descriptor.
  std::string PartialShown() const { return shown_.substr(0, shown_.size() - name_.size()) + partial_; }
  void Abandon() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!partial_.empty()) {
      unlinkat(folderFd_, partial_.c_str(), 0);
      partial_.clear();
      SetPartialFile("");
    }
  }
  [[noreturn]] void Fail() {
    // Read first, since close and unlinkat in Abandon may overwrite errno.
    const std::string reason = std::strerror(errno);
    Abandon();
    throw Exception("Cannot write file " + Printable(shown_) + ": " + reason);
  }

  std::unique_ptr<TTargetDir::THeld> folder_;  // nullptr: the target folder itself
  const int folderFd_;
  const std::string name_, shown_;
  std::string partial_;
  int fd_ = -1;
};

}  // namespace

TTargetDir::TTargetDir(const std::string &Path) : path_(Path) {
  std::error_code ec;
  // The result in ec is not looked at: the open below fails if there is no folder to use, and its
  // errno gives the reason.
  std::filesystem::create_directories(Path, ec);
  const int fd = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw Exception("Cannot create the directory " + Path + ": " + std::strerror(error));
  }
  root_.reset(new THeld(fd));
}

TTargetDir::~TTargetDir() = default;

void TTargetDir::MakeFolder(const std::string &RelativePath) {
  const std::vector<std::string> names = TargetNames(RelativePath);
  // The returned handle is dropped at once, which closes the last folder.
  WalkFolders(*root_, path_, names, names.size(), "make folder " + Printable(Shown(RelativePath)));
}

std::unique_ptr<TTargetFile> TTargetDir::NewFile(const std::string &RelativePath) {
  const std::vector<std::string> names = TargetNames(RelativePath);
  const std::string shown = Shown(RelativePath);
  // Also keeps names.size() - 1 below from wrapping round to a huge count.
  if (names.empty()) throw Exception("Cannot create file " + Printable(shown) + ": it has no name");
  std::unique_ptr<THeld> folder =
      WalkFolders(*root_, path_, names, names.size() - 1, "create file " + Printable(shown));
  // Taken before folder is moved from in the next statement. For a file directly in the target
  // folder this is the root's descriptor, which the file does not own, so the TTargetDir must
  // outlive it.
  const int folderFd = folder ? folder->Fd : root_->Fd;
  return std::unique_ptr<TTargetFile>(new TPosixTargetFile(std::move(folder), folderFd, names.back(), shown));
}

std::string TTargetDir::Shown(const std::string &RelativePath) const {
  const std::vector<std::string> names = TargetNames(RelativePath);
  return ShownTargetPath(path_, names, names.size(), '/');
}
