// See SystemFile.h.
#include "tools/files/SystemFile.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rtl/Exception.h"

long long FileTell(std::FILE *File) { return static_cast<long long>(ftello(File)); }

int FileSeek(std::FILE *File, long long Offset) { return fseeko(File, Offset, SEEK_SET); }

std::FILE *CreateNewFile(const std::string &Path, bool &NameTaken) {
  NameTaken = false;
  const int fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    NameTaken = errno == EEXIST;
    return nullptr;
  }
  std::FILE *file = fdopen(fd, "wb");
  if (file == nullptr) std::remove(Path.c_str());
  return file;
}

// The kernel's rule for links in shared folders (fs.protected_symlinks): a link in a
// sticky folder that everyone may write to is followed only by its owner, or when the
// folder's owner owns it too. The tool replaces the file a link names by a rename, which
// the kernel does not check, so it applies the rule itself.
void CheckLinkMayBeFollowed(const std::string &Path, const std::filesystem::path &Link) {
  struct stat linkStat, folderStat;
  const std::filesystem::path folder = Link.has_parent_path() ? Link.parent_path() : std::filesystem::path(".");
  if (lstat(Link.c_str(), &linkStat) != 0 || stat(folder.c_str(), &folderStat) != 0) return;
  const bool shared = (folderStat.st_mode & S_ISVTX) != 0 && (folderStat.st_mode & S_IWOTH) != 0;
  if (shared && linkStat.st_uid != geteuid() && linkStat.st_uid != folderStat.st_uid)
    throw Exception(
        Format("Cannot write %s: %s is a symbolic link of another user in the shared folder %s (sticky, "
               "writable by all), which the system does not follow; name the file itself",
               Path.c_str(), Link.c_str(), folder.c_str()));
}

TSignalsHeld::TSignalsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof saved_, "room for the saved mask");
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &held, reinterpret_cast<sigset_t *>(saved_));
}

TSignalsHeld::~TSignalsHeld() { pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t *>(saved_), nullptr); }
