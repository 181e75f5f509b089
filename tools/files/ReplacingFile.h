// The tool's writes of its output files: through a temporary file beside the target
// that replaces it only once complete, removed on failure and on SIGINT, SIGTERM, SIGHUP.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Writes Size bytes to Path through a new temporary file of a unique name beside it,
// created exclusively, that replaces Path only once every byte is written: a failure,
// SIGINT (Ctrl-C), SIGTERM or SIGHUP never leaves a partial Path behind, and a link
// planted at a predictable name is never followed. A Path that is a symbolic link gets
// the file it names written, as cp does; a directory, device or FIFO is refused. Errors
// name the file and the system's reason.
void WriteFileReplacing(const std::string &Path, const void *Data, size_t Size);

// The same, written piece by piece: the temporary file is made at once, Write appends,
// Commit puts it in place of Path; destroyed without Commit (a failure on the way), it
// removes the temporary file. Write and Commit raise what WriteFileReplacing raises.
// Commit's CheckWritten, when given, gets the complete temporary file's path before it
// replaces Path; what it raises passes on, the file removed and Path untouched.
using TWrittenCheck = std::function<void(const std::string &WrittenPath)>;
class TReplacingFile {
public:
  explicit TReplacingFile(const std::string &Path);
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile &) = delete;
  TReplacingFile &operator=(const TReplacingFile &) = delete;
  void Write(const void *Data, size_t Size);
  void Commit(const TWrittenCheck &CheckWritten = {});

private:
  void Fail(const std::string &Reason);
  std::string target_, partial_;
  std::FILE *file_ = nullptr;
};

// The temporary file of another writer (Path, "" once it is gone), for the handler of
// SIGINT, SIGTERM and SIGHUP to remove as it removes TReplacingFile's; one at a time.
void SetPartialFile(const std::string &Path);

// Takes the next Size bytes of a file being written.
using TFilePut = std::function<void(const void *Data, size_t Size)>;
// The same, the bytes handed over in pieces: Produce gives them all to Put in order. An
// exception from Produce or CheckWritten removes the temporary file and passes on.
void WriteFileReplacing(const std::string &Path, const std::function<void(const TFilePut &Put)> &Produce,
                        const TWrittenCheck &CheckWritten = {});

// The file an output path writes: Path, or through its symbolic links the file they
// name. Raises Exception when that is a directory, a device or a FIFO, or when a link
// is one the system would not follow: another user's link in a sticky folder that all
// may write to (/tmp), unless the folder's owner owns it.
std::string OutputTarget(const std::string &Path);

// Raises Exception when Out would overwrite one of Inputs (compared by file identity,
// not by spelling), or is not a file that can be written.
void CheckOutputIsNoInput(const std::string &Out, const std::vector<std::string> &Inputs);
