// What vestrelpack's commands share: the usage error, whole-file reads and
// replace-on-success writes, the --level value, the progress line and the program's own path.
// Not for: anything the launcher links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "runner/PayloadLimit.h"

// A wrong command line: exit status 2, with the command's usage.
VESTREL_DECLARE_EXCEPTION(EUsageError, Exception);

// The whole content of a file ("-": standard input); raises Exception "Cannot open file
// %s: reason" or "Cannot read file %s: reason", also for a directory, a device or a FIFO.
std::vector<unsigned char> ReadWholeFile(const std::string &Path);

// The size of a file that ReadWholeFile could read (not "-"); raises as it does.
uint64_t ReadableFileSize(const std::string &Path);

// Count bytes of a file from Offset, which with AtEnd must end it; raises as ReadWholeFile
// does, also when the file has changed size so that they are not there.
std::vector<unsigned char> ReadFileRange(const std::string &Path, uint64_t Offset, size_t Count, bool AtEnd);

// Writes Size bytes to Path through a new temporary file of a unique name beside it,
// created exclusively, that replaces Path only once every byte is written: a failure,
// Ctrl-C or SIGTERM never leaves a partial Path behind, and a link planted at a
// predictable name is never followed. A Path that is a symbolic link gets the file it
// names written, as cp does; a directory, device or FIFO is refused. Errors name the
// file and the system's reason.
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

// The compression level of --level VALUE: one digit 1..9; raises EUsageError otherwise.
int ParseLevel(const std::string &Value);
// The Windows code page of --codepage VALUE: a number 1..65535; raises EUsageError otherwise.
unsigned ParseCodePage(const std::string &Value);
// --names VALUE: utf8 (the manifest's text goes into the launcher as UTF-8); true, or
// EUsageError. With --codepage it makes no sense: CheckNamesOptions refuses the pair.
bool ParseNames(const std::string &Value);
void CheckNamesOptions(bool Utf8Names, unsigned CodePage);

bool StderrIsTerminal();

// The full path of the running program's own executable, symbolic links resolved on
// Linux; "" when the system does not tell.
std::string OwnExecutablePath();

// What goes to standard error besides errors: the live progress line on a terminal
// (Normal), plain progress lines for logs (--progress), or nothing (-q).
enum class TOutputMode { Normal, ProgressLines, Quiet };
extern TOutputMode OutputMode;

// "vestrelpack: Text" on standard error, unless -q.
void Note(const std::string &Text);

// Text as it may go to a terminal or into a message: control characters (and DEL)
// written as \xNN, every other byte as it is.
std::string Printable(const std::string &Text);
// A launcher's text as a UTF-8 terminal shows it: UTF-8 text (Utf8) as it is, text in the
// ANSI code page CodePage converted from it; bytes that do not convert, and every byte
// outside ASCII when no code page is known (0), as \xNN, the bytes the launcher holds.
// Control characters as Printable writes them.
std::string ShownText(const std::string &Text, bool Utf8, unsigned CodePage = 0);

// Progress on standard error: one line rewritten in place on a terminal (cleared when
// the object goes), a plain line per item and per tenth of it (of the whole, for items
// worked on together) with --progress, and nothing otherwise.
class TProgress {
public:
  explicit TProgress(const char *Verb);
  ~TProgress();
  TProgress(const TProgress &) = delete;
  TProgress &operator=(const TProgress &) = delete;
  // Item Index of Count, and how far into it (0..100); redrawn only when that changes.
  void Step(size_t Index, size_t Count, const std::string &What, int Percent = 0);
  // Items worked on together: Done of Count finished, LastDone the latest of them, and
  // Percent (0..100) of the whole work; redrawn only when Done or Percent changes.
  void Overall(size_t Done, size_t Count, const std::string &LastDone, int Percent);

private:
  // Whether the line for Key (an item, or a count done) at Percent is new enough to
  // draw; Percent comes back as shown (tenths in a log). Records what is drawn.
  bool Due(size_t Key, int &Percent);
  void Draw(const std::string &Text);

  const char *verb_;
  bool live_, lines_, used_ = false;
  size_t index_ = 0;
  int percent_ = 0;
};

// UTF-8 text in the single- or double-byte Windows code page CodePage (1252, 1251, 932,
// ...). Raises Exception "line %d: ..." (counted from FirstLine) for text that is not
// UTF-8 or that the code page cannot hold (no best-fit substitutes: a name must stay
// the name it is).
std::string ConvertToCodePage(const std::string &Utf8, unsigned CodePage, int FirstLine = 1);
