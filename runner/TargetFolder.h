// Where a run writes: its target folder (the temporary folder, or the /X folder) and
// nothing outside it. TTargetFolder holds the folder open, makes the subfolders of a
// tree, creates the payloads' files (TTargetFile, a TPayloadSink), copies one file to
// another name and removes only what it knows to be a plain file inside the folder.
//
// Not for: making the target folder itself. The folder given, and every link or
// junction above it, is the choice of whoever started the launcher and is followed;
// below it nothing is. Everything below is opened one name at a time, relative to the
// folder above it (NtCreateFile with RootDirectory), with reparse points opened as
// themselves, and each object opened is checked to be the one named: no reparse point,
// and its name as the system resolves it (what GetFinalPathNameByHandleW reads) the
// folder's own followed by the name.
// The last check is what sees a Unix link under Wine, which shows as a plain file or
// folder. A link, junction or mount point anywhere below the folder, dangling or not,
// fails the write with ETargetLink naming it: it is neither followed nor removed, since
// removing a Unix link under Wine would remove what it names.
// Handles are void * so that the portable code may include this header.
#pragma once

#include <cstdint>
#include <string>

#include "codec/deflate/FastInflate.h"
#include "rtl/Exception.h"

// "%s is a link: nothing is written through it" (the full path of the link).
VESTREL_DECLARE_EXCEPTION(ETargetLink, EStreamError);
// Any other failure below the folder: "<what failed, of which path>: <the system's reason>",
// with the reason apart too.
class ETargetFault : public EStreamError {
public:
  ETargetFault(const std::string &message, std::string reason) : EStreamError(message), Reason(std::move(reason)) {}
  const char *ClassName() const noexcept override { return "ETargetFault"; }
  const std::string Reason;
};

class TTargetFolder {
public:
  // Opens dir (UTF-8, full path, a backslash at its end or not), following links to it.
  // A folder that cannot be opened fails every write below it. explainWriteFaults: a
  // failed write names the file and the system's reason (runs with switches) instead
  // of "Stream write error".
  TTargetFolder(const std::string &dir, bool explainWriteFaults);
  ~TTargetFolder();
  TTargetFolder(const TTargetFolder &) = delete;
  TTargetFolder &operator=(const TTargetFolder &) = delete;

  // The folder's path as given, with a backslash at its end.
  const std::string &Path() const { return path_; }
  bool ExplainsWriteFaults() const { return explainWriteFaults_; }

  // Makes relative (its folders above made already); true when it was made, false when
  // a plain folder stands there. Anything else there raises ETargetLink or ETargetFault.
  bool MakeFolder(const std::string &relative);
  // Writes a copy of the plain file from under the name to (replaced as TTargetFile
  // replaces); raises as TTargetFile does.
  void Copy(const std::string &from, const std::string &to);
  // relative, created, or opened and emptied when a plain file stands there, for
  // writing with read sharing: the run's log.
  void *OpenToEmpty(const std::string &relative);
  // Deletes the file relative (one the run wrote, or one a setup command left) through a
  // handle to it, when it is a plain file of this folder, or a link (a reparse point)
  // itself, which goes as itself. A Unix link under Wine stays: its handle is what it
  // names. Returns ERROR_SUCCESS, or why it stays (a sharing violation while another
  // process holds it).
  unsigned long Remove(const std::string &relative);

private:
  friend class TTargetFile;
  // The folder that holds relative, opened and checked name by name (the caller closes
  // it unless it is root_); *leaf gets relative's last name. A failure raises with
  // failure (a format of the path) as its message.
  void *OpenParent(const std::string &relative, std::string *leaf, const char *failure);
  // relative made anew, for reading, writing and deleting, no sharing: a plain file
  // that stands there is removed first.
  void *CreateReplacing(const std::string &relative);

  std::string path_;
  void *root_;
  unsigned long rootError_;  // why root_ could not be opened: the first write below it says
  std::string finalPath_;  // the folder's final path, without a backslash at its end
  bool explainWriteFaults_;
};

// A payload's file below a TTargetFolder, made as its first piece comes: a payload that
// fails before the decoder hands anything out leaves no file. What stands at its name
// (an earlier copy in the /X folder) is replaced when it is a plain file.
class TTargetFile : public TPayloadSink {
public:
  TTargetFile(TTargetFolder &folder, const std::string &relative) : folder_(folder), relative_(relative) {}
  ~TTargetFile() override;
  TTargetFile(const TTargetFile &) = delete;
  TTargetFile &operator=(const TTargetFile &) = delete;

  // A write that fails raises EWriteError: "Stream write error", or with the folder's
  // explainWriteFaults "Cannot write the file %s: %s" (the path, the system's reason).
  void Put(const uint8_t *data, size_t size) override;
  // After the last piece; an empty payload makes an empty file.
  void Close();
  // What was written goes, through the file's own handle.
  void Discard();
  int64_t Bytes() const { return bytes_; }

private:
  TTargetFolder &folder_;
  const std::string relative_;
  void *file_ = nullptr;
  int64_t bytes_ = 0;
};
