// See ToolSupport.h.
#include "tools/ToolSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define ftello_ _ftelli64
#define fseeko_ _fseeki64
#else
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#define ftello_ ftello
#define fseeko_ fseeko
#endif

#include "codec/LZHCompress.h"
#include "rtl/Classes.h"
#include "runner/package/Manifest.h"

namespace {

// Reads errno, so it must be called before another library call, such as fclose, can change it.
std::string SystemReason() { return std::strerror(errno); }

}  // namespace

namespace {

// A regular file opened for reading, or the exception ReadWholeFile documents. The kind
// of file first: a directory fails late, a device may read for ever, and opening a FIFO
// waits for a writer.
std::FILE *OpenRegularFile(const std::string &Path) {
  std::error_code ec;
  // status follows links, so a link to a directory is refused too. A missing or unreachable path
  // passes this test and fails in fopen, which supplies the system's reason.
  const std::filesystem::file_status status = std::filesystem::status(Path, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw Exception(Format("Cannot read file %s: %s", Path.c_str(),
                           std::filesystem::is_directory(status) ? "it is a directory" : "not a regular file"));
  std::FILE *file = std::fopen(Path.c_str(), "rb");
  if (file == nullptr) throw Exception(Format("Cannot open file %s: %s", Path.c_str(), SystemReason().c_str()));
  return file;
}

// The reason a read of file failed, for "Cannot read file": the system's, or a size that
// is not the one the reader found before.
std::string ReadFailure(std::FILE *file) {
  // Needs the stream still open, and errno as the failed read left it, so callers take the reason
  // before fclose.
  return std::ferror(file) ? SystemReason() : "its size changed while it was read";
}

}  // namespace

std::vector<unsigned char> ReadWholeFile(const std::string &Path) {
  if (Path == "-") {
    // Standard input, for a manifest made by another program.
    std::vector<unsigned char> data;
    unsigned char buffer[65536];
    // The size of standard input is not known beforehand, so it is gathered in blocks of up to 64
    // KiB until fread returns 0; ferror then tells an error from the end.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) data.insert(data.end(), buffer, buffer + n);
    if (std::ferror(stdin)) throw Exception(Format("Cannot read standard input: %s", SystemReason().c_str()));
    return data;
  }
  std::FILE *file = OpenRegularFile(Path);
  std::vector<unsigned char> data;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long long size = ok ? static_cast<long long>(ftello_(file)) : -1;
  ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    // One read into memory of the file's size; a file that changes meanwhile reads short.
    data.resize(static_cast<size_t>(size));
    // Both directions of change are caught. If the size found was 10, a file cut to 8 gives a
    // short read, and one grown to 12 still has a byte for fgetc to return.
    ok = std::fread(data.data(), 1, data.size(), file) == data.size() && std::fgetc(file) == EOF;
  }
  const std::string reason = ok ? "" : ReadFailure(file);
  std::fclose(file);
  if (!ok) throw Exception(Format("Cannot read file %s: %s", Path.c_str(), reason.c_str()));
  return data;
}

// Opens the file instead of asking only for its size, so a file that may not be read is reported
// here and not later, when its contents are needed.
uint64_t ReadableFileSize(const std::string &Path) {
  std::FILE *file = OpenRegularFile(Path);
  const bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long long size = ok ? static_cast<long long>(ftello_(file)) : -1;
  const std::string reason = size >= 0 ? "" : SystemReason();
  std::fclose(file);
  if (size < 0) throw Exception(Format("Cannot read file %s: %s", Path.c_str(), reason.c_str()));
  return static_cast<uint64_t>(size);
}

// Reads exactly Count bytes from Offset or raises. AtEnd also requires the file to end there:
// Offset 100 with Count 20 then needs a file of exactly 120 bytes. Seeking beyond the end is no
// error in itself; the short read that follows is what catches it.
std::vector<unsigned char> ReadFileRange(const std::string &Path, uint64_t Offset, size_t Count, bool AtEnd) {
  std::FILE *file = OpenRegularFile(Path);
  std::vector<unsigned char> data(Count);
  const bool ok = fseeko_(file, static_cast<long long>(Offset), SEEK_SET) == 0 &&
                  std::fread(data.data(), 1, Count, file) == Count && (!AtEnd || std::fgetc(file) == EOF);
  const std::string reason = ok ? "" : ReadFailure(file);
  std::fclose(file);
  if (!ok) throw Exception(Format("Cannot read file %s: %s", Path.c_str(), reason.c_str()));
  return data;
}

namespace {

namespace fs = std::filesystem;

// The temporary file being written, for the signal handler to remove: a build cut short
// by Ctrl-C leaves nothing behind.
char PartialPath[4096];

// After the removal, the default action is restored and the signal raised again, so the process
// ends by that signal and its parent can see why.
extern "C" void RemovePartialAndStop(int signal) {
  if (PartialPath[0] != '\0') std::remove(PartialPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Records the one file the handler removes; an empty path means none. There is a single slot, so a
// second TReplacingFile alive at the same time would take the place of the first.
void SetPartial(const std::string &path) {
  // A static local is initialised once, so the handlers are installed with the first call and not
  // again.
  static const bool handlers = [] {
    std::signal(SIGINT, RemovePartialAndStop);
    std::signal(SIGTERM, RemovePartialAndStop);
    return true;
  }();
  (void)handlers;
  // Cleared first, so a path that does not fit with its terminator (more than 4095 bytes) is not
  // recorded at all; a cut-off path could name some other file.
  PartialPath[0] = '\0';
  if (path.size() < sizeof PartialPath) std::memcpy(PartialPath, path.c_str(), path.size() + 1);
}

// A new file of a name no one else uses beside target, created exclusively (so never
// through a link planted there), with the permissions the umask gives.
std::FILE *CreateUnique(const fs::path &target, std::string &path) {
  // The target's own folder keeps the later rename within one file system. A bare file name has no
  // parent path and means the current folder.
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char tag[16];
    // Eight hex digits: "dir/out.exe" may get "dir/.out.exe.0012ab9f.partial".
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
    path = (dir / ("." + target.filename().string() + "." + tag + ".partial")).string();
#if defined(_WIN32)
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // Only a name already taken is worth another try; any other error would come back with every
      // name.
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      break;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    std::FILE *file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
#else
    // O_EXCL makes the call fail if the name exists, even as a dangling link. O_CLOEXEC keeps the
    // descriptor out of programs started meanwhile.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    std::FILE *file = fdopen(fd, "wb");
#endif
    if (file != nullptr) return file;
    std::remove(path.c_str());
    break;
  }
  throw Exception(Format("Cannot create file %s: %s", path.c_str(), SystemReason().c_str()));
}

}  // namespace

namespace {

// The kernel's rule for links in shared folders (fs.protected_symlinks): a link in a
// sticky folder that everyone may write to is followed only by its owner, or when the
// folder's owner owns it too. The tool replaces the file a link names by a rename, which
// the kernel does not check, so it applies the rule itself.
void CheckLinkMayBeFollowed(const std::string &Path, const fs::path &link) {
#if !defined(_WIN32)
  struct stat linkStat, folderStat;
  const fs::path folder = link.has_parent_path() ? link.parent_path() : fs::path(".");
  // Without the owners and the mode there is nothing to judge, so the rule is not applied.
  if (lstat(link.c_str(), &linkStat) != 0 || stat(folder.c_str(), &folderStat) != 0) return;
  // Mode 1777 counts as shared; 0777 lacks the sticky bit and 0755 the write bit for others.
  const bool shared = (folderStat.st_mode & S_ISVTX) != 0 && (folderStat.st_mode & S_IWOTH) != 0;
  // In such a folder owned by user 0, user 1000 may follow links owned by 1000 or by 0; one owned
  // by 1001 is refused.
  if (shared && linkStat.st_uid != geteuid() && linkStat.st_uid != folderStat.st_uid)
    throw Exception(
        Format("Cannot write %s: %s is a symbolic link of another user in the shared folder %s (sticky, "
               "writable by all), which the system does not follow; name the file itself",
               Path.c_str(), link.c_str(), folder.c_str()));
#else
  (void)Path, (void)link;
#endif
}

}  // namespace

// Returns the path to replace. A rename onto the link itself would put a file in the link's place
// and leave the file it names unchanged.
std::string OutputTarget(const std::string &Path) {
  // Through symbolic links to the file they name, as cp writes, where the system would.
  fs::path target = Path;
  std::error_code ec;
  // symlink_status looks at the link itself, where status would already follow it. Each turn
  // resolves one link, so each link of a chain passes CheckLinkMayBeFollowed.
  for (int hops = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
    // Ends links that lead back to each other: 40 are followed, and a 41st raises.
    if (hops == 40) throw Exception(Format("Cannot write %s: too many levels of symbolic links", Path.c_str()));
    CheckLinkMayBeFollowed(Path, target);
    const fs::path link = fs::read_symlink(target, ec);
    if (ec) break;
    // A relative link counts from the folder that holds it: "/a/b/out" naming "../c/f" becomes
    // "/a/b/../c/f".
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  // A target that does not exist yet passes and will be created. Anything present must be a
  // regular file, since the rename would replace a device or FIFO instead of writing to it.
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
    // Compares the files themselves, not their names, so another spelling, a link or a hard link
    // to an input is found. A target that does not exist yet matches no input.
    if (fs::equivalent(target, input, ec) && !ec)
      throw Exception(Format("Cannot write %s: it is the input %s", Out.c_str(), input.c_str()));
  }
}

// The target is resolved first, so a refused output raises before any file is created. The
// temporary path is recorded only after its creation, so the signal handler does not remove a file
// that was not made here.
TReplacingFile::TReplacingFile(const std::string &Path) : target_(OutputTarget(Path)) {
  file_ = CreateUnique(target_, partial_);
  SetPartial(partial_);
}

// Removes whatever was not committed. After Commit or Fail both members are empty and nothing is
// left to do; if the check or the rename in Commit raised, the file is closed but partial_ still
// names it.
TReplacingFile::~TReplacingFile() {
  if (file_ == nullptr && partial_.empty()) return;
  // Closed before the removal, because Windows does not delete a file that is open this way.
  if (file_ != nullptr) std::fclose(file_);
  std::remove(partial_.c_str());
  SetPartial("");
}

// Always raises. Reason is already a finished string, so closing and removing here cannot change
// the errno it came from.
void TReplacingFile::Fail(const std::string &Reason) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  std::remove(partial_.c_str());
  SetPartial("");
  // Kept for the message, because partial_ is emptied to tell the destructor that the file is
  // gone.
  const std::string partial = partial_;
  partial_.clear();
  throw Exception(Format("Cannot write file %s: %s", partial.c_str(), Reason.c_str()));
}

void TReplacingFile::Write(const void *Data, size_t Size) {
  // A Size of 0 skips fwrite, so Data may then be null.
  if (Size != 0 && std::fwrite(Data, 1, Size, file_) != Size) Fail(SystemReason());
}

// The order matters: all bytes are flushed and the file closed before CheckWritten sees it, and
// only a file that passed is renamed over the target. Until the rename, the old target stays
// untouched.
void TReplacingFile::Commit(const TWrittenCheck &CheckWritten) {
  if (std::fflush(file_) != 0) Fail(SystemReason());
  const bool closed = std::fclose(file_) == 0;
  // The stream is gone even when fclose reports an error; without this, Fail would close it a
  // second time.
  file_ = nullptr;
  if (!closed) Fail(SystemReason());
  if (CheckWritten) CheckWritten(partial_);  // on failure the destructor removes the file
  std::error_code ec;
  fs::rename(partial_, target_, ec);
  // The destructor removes the temporary file.
  if (ec) throw Exception(Format("Cannot create file %s: %s", target_.c_str(), ec.message().c_str()));
  // The temporary name no longer exists, so both the signal handler and the destructor must forget
  // it.
  SetPartial("");
  partial_.clear();
}

void WriteFileReplacing(const std::string &Path, const void *Data, size_t Size) {
  TReplacingFile file(Path);
  file.Write(Data, Size);
  file.Commit();
}

// Produce may call Put any number of times, and the pieces are written in that order. If it
// raises, the file object is destroyed on the way out, which removes the temporary file.
void WriteFileReplacing(const std::string &Path, const std::function<void(const TFilePut &Put)> &Produce,
                        const TWrittenCheck &CheckWritten) {
  TReplacingFile file(Path);
  Produce([&](const void *Data, size_t Size) { file.Write(Data, Size); });
  file.Commit(CheckWritten);
}

int ParseLevel(const std::string &Value) {
  // The length test comes first, so "" and "10" are refused before the digit is compared.
  if (Value.size() != 1 || Value[0] < '0' + LZHMinLevel || Value[0] > '0' + LZHMaxLevel)
    throw EUsageError("--level takes 1 to 9");
  return Value[0] - '0';
}

// 0 is refused because elsewhere it stands for no code page, as in CheckNamesOptions and
// ShownText.
unsigned ParseCodePage(const std::string &Value) {
  char *end = nullptr;
  const unsigned long cp = std::strtoul(Value.c_str(), &end, 10);
  // strtoul alone would accept leading spaces and a sign, hence the test of the first character;
  // *end refuses trailing text as in "1252x". A number too large for strtoul comes back as its
  // maximum and fails the upper bound.
  if (Value.empty() || Value[0] < '0' || Value[0] > '9' || *end != '\0' || cp == 0 || cp > 65535)
    throw EUsageError("--codepage takes a Windows code page number");
  return static_cast<unsigned>(cp);
}

bool ParseNames(const std::string &Value) {
  if (Value != "utf8") throw EUsageError("--names takes utf8 (names in the ANSI code page need --codepage N instead)");
  return true;
}

void CheckNamesOptions(bool Utf8Names, unsigned CodePage) {
  if (Utf8Names && CodePage != 0) throw EUsageError("--names utf8 and --codepage exclude each other");
}

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

std::string OwnExecutablePath() {
#if defined(_WIN32)
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path too long for the buffer is cut and reported with the buffer's full size, so only a
  // smaller length is a whole path. An empty result makes InstalledStubPath return no candidate.
  return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
#else
  std::error_code ec;
  // On Linux this link names the running executable, whatever the command line called it.
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
#endif
}

TOutputMode OutputMode = TOutputMode::Normal;

void Note(const std::string &Text) {
  if (OutputMode != TOutputMode::Quiet) std::fprintf(stderr, "vestrelpack: %s\n", Text.c_str());
}

// The mode is read once here, so a later change of OutputMode does not affect an existing object.
// In Quiet mode both flags are false and Due refuses every call.
TProgress::TProgress(const char *Verb)
    : verb_(Verb),
      live_(OutputMode == TOutputMode::Normal && StderrIsTerminal()),
      lines_(OutputMode == TOutputMode::ProgressLines) {}

TProgress::~TProgress() {
  // Wipes the live line so that the next message starts on an empty one; nothing was drawn if
  // used_ is unset.
  if (live_ && used_) std::fprintf(stderr, "\r\033[K");
}

// Decides whether a call is worth drawing and may round Percent for the caller. With lines, 47
// becomes 40 and is drawn; 49 for the same key also becomes 40 and is dropped, and 50 is drawn
// next.
bool TProgress::Due(size_t Key, int &Percent) {
  if (!live_ && !lines_) return false;
  // A log gets a line per item and per tenth; the terminal's line follows every percent.
  if (lines_) Percent = Percent / 10 * 10;
  // used_ is set by Draw, so the first call passes whatever the starting values of index_ and
  // percent_.
  if (used_ && Key == index_ && Percent == percent_) return false;
  index_ = Key;
  percent_ = Percent;
  return true;
}

// Index counts from 0 and is shown from 1: verb "pack", Index 0, Count 3, "a.txt" and 40 give
// "pack 1/3 a.txt 40%".
void TProgress::Step(size_t Index, size_t Count, const std::string &What, int Percent) {
  int shown = Percent;
  if (!Due(Index, shown)) return;
  Draw(std::string(verb_) + " " + std::to_string(Index + 1) + "/" + std::to_string(Count) + " " + Printable(What) +
       " " + std::to_string(shown) + "%");
}

// The number of finished items is the key for Due, so a line also appears when an item finishes
// without a change in the percentage. Done 2 of 5 gives "pack 40% (2/5 done, last a.txt)"; with
// Done 0 the last name is left out.
void TProgress::Overall(size_t Done, size_t Count, const std::string &LastDone, int Percent) {
  int shown = Percent;
  if (!Due(Done, shown)) return;
  Draw(std::string(verb_) + " " + std::to_string(shown) + "% (" + std::to_string(Done) + "/" + std::to_string(Count) +
       " done" + (Done ? ", last " + Printable(LastDone) : "") + ")");
}

// The live line returns to the first column and erases to the end, so a shorter text leaves no
// remains of a longer one. Without a newline, the flush makes sure it appears at once.
void TProgress::Draw(const std::string &Text) {
  used_ = true;
  if (lines_)
    std::fprintf(stderr, "%s\n", Text.c_str());
  else
    std::fprintf(stderr, "\r\033[K%s", Text.c_str());
  std::fflush(stderr);
}

namespace {

// One byte as \xNN.
std::string EscapedByte(unsigned char c) {
  // Backslash, x, two digits and the terminator: five bytes.
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
  return escaped;
}

}  // namespace

// Keeps a line break or terminal control sequence in a file name from breaking the progress line:
// a newline between a and b shows as a\x0Ab. Bytes from 0x80 up pass unchanged, so UTF-8 names
// stay readable.
std::string Printable(const std::string &Text) {
  std::string out;
  for (unsigned char c : Text) {
    if (c < 0x20 || c == 0x7F) {
      out += EscapedByte(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

#if !defined(_WIN32)
// In converted as a whole into Out, given Room bytes; false when a byte does not convert.
// Known is false where iconv has no such conversion.
bool ConvertByIconv(const char *To, const char *From, const std::string &In, size_t Room, std::string &Out,
                    bool &Known) {
  iconv_t cd = iconv_open(To, From);
  Known = cd != reinterpret_cast<iconv_t>(-1);
  if (!Known) return false;
  // iconv takes a pointer to non-const input, so it works on a copy. In must not be empty; both
  // callers return early for empty text.
  std::string in = In;
  char *inPtr = &in[0];
  size_t inLeft = in.size();
  Out.assign(Room, '\0');
  char *outPtr = &Out[0];
  size_t outLeft = Out.size();
  // Too little Room fails in the same way as a byte that does not convert, so callers must allow
  // enough.
  const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  // Cuts the zero filling down to the bytes written.
  Out.resize(Out.size() - outLeft);
  return ok;
}
#endif

// Text in code page into UTF-8; false when a byte does not convert.
bool FromCodePage(const std::string &text, unsigned codePage, std::string &utf8) {
  utf8.clear();
  // Empty text counts as converted; the Windows call would report a length of 0 as an error.
  if (text.empty()) return true;
#if defined(_WIN32)
  // The first call only measures, the second fills the buffer. The flag makes invalid bytes an
  // error instead of replacing them.
  const int wide = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (wide <= 0) return false;
  std::wstring units(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), &units[0], wide);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, nullptr, 0, nullptr, nullptr);
  utf8.assign(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, units.data(), wide, &utf8[0], bytes, nullptr, nullptr);
  return bytes > 0;
#else
  bool known = false;
  // Room is four output bytes per input byte and four spare: 10 bytes get 44. A code page iconv
  // does not know simply gives false here, where ConvertLine raises.
  return ConvertByIconv("UTF-8", ("CP" + std::to_string(codePage)).c_str(), text, text.size() * 4 + 4, utf8, known);
#endif
}

}  // namespace

// Makes text fit to show and does not fail over a bad conversion: if FromCodePage cannot convert
// it, the original bytes are used. Byte 0xE9 in code page 1252 becomes the UTF-8 bytes C3 A9 and
// is shown as a letter; with neither Utf8 nor a code page it is shown as \xE9.
std::string ShownText(const std::string &Text, bool Utf8, unsigned CodePage) {
  std::string text = Text, converted;
  if (!Utf8 && CodePage != 0 && FromCodePage(Text, CodePage, converted)) text = converted;
  std::u32string chars;
  // One answer for the whole text: if it does not decode, every byte from 0x80 up is escaped,
  // including those of valid characters. chars itself is not used further.
  const bool utf8 = (Utf8 || CodePage != 0) && DecodeUtf8(text, chars);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && !utf8))
      out += EscapedByte(c);
    else
      out += static_cast<char>(c);
  }
  return out;
}

namespace {

// One line of UTF-8 in the code page; false when it cannot be converted exactly.
bool ConvertLine(const std::string &utf8, unsigned codePage, std::string &out) {
  out.clear();
  if (utf8.empty()) return true;
#if defined(_WIN32)
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  if (wide <= 0) return false;
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), &text[0], wide);
  BOOL usedDefault = FALSE;
  // Without the no-best-fit flag Windows would put a similar character in place of one the code
  // page lacks. usedDefault reports a substituted default character, which counts as failure.
  const int bytes =
      WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), wide, nullptr, 0, nullptr, &usedDefault);
  if (bytes <= 0 || usedDefault) return false;
  out.assign(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), wide, &out[0], bytes, nullptr, &usedDefault);
  return !usedDefault;
#else
  const std::string name = "CP" + std::to_string(codePage);
  bool known = false;
  const bool ok = ConvertByIconv(name.c_str(), "UTF-8", utf8, utf8.size() * 2 + 4, out, known);
  // Raised separately, because returning false would make ConvertToCodePage blame the line for a
  // code page that iconv lacks.
  if (!known) throw Exception(Format("code page %u is not known here", codePage));
  return ok;
#endif
}

}  // namespace

// Converts line by line only so that the message can name the faulty one; FirstLine is the number
// of Utf8's first line in the caller's text.
std::string ConvertToCodePage(const std::string &Utf8, unsigned CodePage, int FirstLine) {
  std::string result, converted;
  size_t start = 0;
  // Start may equal the size: "a\n" has an empty last line at 2, which converts to nothing, and
  // the next start of 3 ends the loop.
  for (int line = FirstLine; start <= Utf8.size(); ++line) {
    size_t end = Utf8.find('\n', start);
    if (end == std::string::npos) end = Utf8.size();
    if (!ConvertLine(Utf8.substr(start, end - start), CodePage, converted))
      throw Exception(Format("line %d: not UTF-8, or holds characters that code page %u cannot hold", line, CodePage));
    result += converted;
    // Put back only where the input had one, so a last line without a newline stays without.
    if (end < Utf8.size()) result += '\n';
    start = end + 1;
  }
  return result;
}
