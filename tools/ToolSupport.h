// What vestrelpack's commands share: the usage error, whole-file reads and
// replace-on-success writes, the --level value, and the progress line.
// Not for: anything the launcher links.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "rtl/Exception.h"

// A wrong command line: exit status 2, with the command's usage.
VESTREL_DECLARE_EXCEPTION(EUsageError, Exception);

// The whole content of a file; raises Exception "Cannot open file %s" or
// "Cannot read file %s".
std::vector<unsigned char> ReadWholeFile(const std::string &Path);

// Writes Size bytes to Path through a temporary file beside it that replaces Path only
// once every byte is written, so that a failure never leaves a partial Path behind.
void WriteFileReplacing(const std::string &Path, const void *Data, size_t Size);

// The compression level of --level VALUE: one digit 1..9; raises EUsageError otherwise.
int ParseLevel(const std::string &Value);

bool StderrIsTerminal();

// One line of progress on standard error, rewritten in place on a terminal and silent
// otherwise; cleared when the object goes.
class TProgress {
public:
  explicit TProgress(const char *Verb);
  ~TProgress();
  TProgress(const TProgress &) = delete;
  TProgress &operator=(const TProgress &) = delete;
  // Item Index of Count, and how far into it (0..100); redrawn only when that changes.
  void Step(size_t Index, size_t Count, const std::string &What, int Percent = 0);

private:
  const char *verb_;
  bool shown_, used_ = false;
  size_t index_ = 0;
  int percent_ = 0;
};
