// See ReplacingFile.h.
#include "tools/files/ReplacingFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "rtl/Exception.h"
#include "tools/files/SystemFile.h"

namespace {

namespace fs = std::filesystem;

std::string SystemReason() { return std::strerror(errno); }

// The temporary file being written, for the signal handler to remove: a build cut short
// by Ctrl-C, kill or a closed terminal leaves nothing behind.
char PartialPath[4096];

extern "C" void RemovePartialAndStop(int signal) {
  if (PartialPath[0] != '\0') std::remove(PartialPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// A signal the tool was started ignoring stays ignored: nohup's SIGHUP, a background
// job's SIGINT.
void RemovePartialOn(int signal) {
  if (std::signal(signal, RemovePartialAndStop) == SIG_IGN) std::signal(signal, SIG_IGN);
}

void SetPartial(const std::string &path) {
  static const bool handlers = [] {
    RemovePartialOn(SIGINT);
    RemovePartialOn(SIGTERM);
#if defined(SIGHUP)
    RemovePartialOn(SIGHUP);
#endif
    return true;
  }();
  (void)handlers;
  PartialPath[0] = '\0';
  if (path.size() < sizeof PartialPath) std::memcpy(PartialPath, path.c_str(), path.size() + 1);
}

// A new file of a name no one else uses beside target, created exclusively (so never
// through a link planted there), with the permissions the umask gives.
std::FILE *CreateUnique(const fs::path &target, std::string &path) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
    path = (dir / ("." + target.filename().string() + "." + tag + ".partial")).string();
    bool taken = false;
    std::FILE *file = CreateNewFile(path, taken);
    if (file != nullptr) return file;
    if (taken) continue;
    break;
  }
  throw Exception(Format("Cannot create file %s: %s", path.c_str(), SystemReason().c_str()));
}

}  // namespace

std::string OutputTarget(const std::string &Path) {
  // Through symbolic links to the file they name, as cp writes, where the system would.
  fs::path target = Path;
  std::error_code ec;
  for (int hops = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
    if (hops == 40) throw Exception(Format("Cannot write %s: too many levels of symbolic links", Path.c_str()));
    CheckLinkMayBeFollowed(Path, target);
    const fs::path link = fs::read_symlink(target, ec);
    if (ec) break;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  const fs::file_status status = fs::status(target, ec);
  if (!ec && fs::exists(status) && !fs::is_regular_file(status))
    throw Exception(Format("Cannot write %s: %s", Path.c_str(),
                           fs::is_directory(status) ? "it is a directory" : "not a regular file (a device or a FIFO)"));
  return target.string();
}

void CheckOutputIsNoInput(const std::string &Out, const std::vector<std::string> &Inputs) {
  const std::string target = OutputTarget(Out);
  for (const std::string &input : Inputs) {
    std::error_code ec;
    if (fs::equivalent(target, input, ec) && !ec)
      throw Exception(Format("Cannot write %s: it is the input %s", Out.c_str(), input.c_str()));
  }
}

void SetPartialFile(const std::string &Path) { SetPartial(Path); }

TReplacingFile::TReplacingFile(const std::string &Path) : target_(OutputTarget(Path)) {
  const TSignalsHeld held;  // created and registered at once
  file_ = CreateUnique(target_, partial_);
  SetPartial(partial_);
}

TReplacingFile::~TReplacingFile() {
  if (file_ == nullptr && partial_.empty()) return;
  if (file_ != nullptr) std::fclose(file_);
  std::remove(partial_.c_str());
  SetPartial("");
}

void TReplacingFile::Fail(const std::string &Reason) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  std::remove(partial_.c_str());
  SetPartial("");
  const std::string partial = partial_;
  partial_.clear();
  throw Exception(Format("Cannot write file %s: %s", partial.c_str(), Reason.c_str()));
}

void TReplacingFile::Write(const void *Data, size_t Size) {
  if (Size != 0 && std::fwrite(Data, 1, Size, file_) != Size) Fail(SystemReason());
}

void TReplacingFile::Commit(const TWrittenCheck &CheckWritten) {
  if (std::fflush(file_) != 0) Fail(SystemReason());
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) Fail(SystemReason());
  if (CheckWritten) CheckWritten(partial_);  // on failure the destructor removes the file
  std::error_code ec;
  fs::rename(partial_, target_, ec);
  // The destructor removes the temporary file.
  if (ec) throw Exception(Format("Cannot create file %s: %s", target_.c_str(), ec.message().c_str()));
  SetPartial("");
  partial_.clear();
}

void WriteFileReplacing(const std::string &Path, const void *Data, size_t Size) {
  TReplacingFile file(Path);
  file.Write(Data, Size);
  file.Commit();
}

void WriteFileReplacing(const std::string &Path, const std::function<void(const TFilePut &Put)> &Produce,
                        const TWrittenCheck &CheckWritten) {
  TReplacingFile file(Path);
  Produce([&](const void *Data, size_t Size) { file.Write(Data, Size); });
  file.Commit(CheckWritten);
}
