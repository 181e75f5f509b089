// See ToolSupport.h.
#include "tools/ToolSupport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#define ftello_ _ftelli64
#else
#include <unistd.h>
#define ftello_ ftello
#endif

#include "codec/LZHCompress.h"
#include "rtl/Classes.h"

namespace {

std::string SystemReason() { return std::strerror(errno); }

}  // namespace

std::vector<unsigned char> ReadWholeFile(const std::string &Path) {
  // The kind of file first: a directory fails late, a device may read for ever, and
  // opening a FIFO waits for a writer.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(Path, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw Exception(Format("Cannot read file %s: %s", Path.c_str(),
                           std::filesystem::is_directory(status) ? "it is a directory" : "not a regular file"));
  std::FILE *file = std::fopen(Path.c_str(), "rb");
  if (file == nullptr) throw Exception(Format("Cannot open file %s: %s", Path.c_str(), SystemReason().c_str()));
  std::vector<unsigned char> data;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long long size = ok ? static_cast<long long>(ftello_(file)) : -1;
  ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    // One read into memory of the file's size; a file that changes meanwhile reads short.
    data.resize(static_cast<size_t>(size));
    ok = std::fread(data.data(), 1, data.size(), file) == data.size() && std::fgetc(file) == EOF;
  }
  const std::string reason = ok ? "" : (std::ferror(file) ? SystemReason() : "its size changed while it was read");
  std::fclose(file);
  if (!ok) throw Exception(Format("Cannot read file %s: %s", Path.c_str(), reason.c_str()));
  return data;
}

void WriteFileReplacing(const std::string &Path, const void *Data, size_t Size) {
  namespace fs = std::filesystem;
  const std::string temp = Path + ".partial";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw Exception(Format("Cannot create file %s", temp.c_str()));
    out.write(static_cast<const char *>(Data), static_cast<std::streamsize>(Size));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw Exception(Format("Cannot write file %s", temp.c_str()));
    }
  }
  std::error_code ec;
  fs::rename(temp, Path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw Exception(Format("Cannot create file %s", Path.c_str()));
  }
}

int ParseLevel(const std::string &Value) {
  if (Value.size() != 1 || Value[0] < '0' + LZHMinLevel || Value[0] > '0' + LZHMaxLevel)
    throw EUsageError("--level takes 1 to 9");
  return Value[0] - '0';
}

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

TProgress::TProgress(const char *Verb) : verb_(Verb), shown_(StderrIsTerminal()) {}

TProgress::~TProgress() {
  if (shown_ && used_) std::fprintf(stderr, "\r\033[K");
}

void TProgress::Step(size_t Index, size_t Count, const std::string &What, int Percent) {
  if (!shown_ || (used_ && Index == index_ && Percent == percent_)) return;
  used_ = true;
  index_ = Index;
  percent_ = Percent;
  std::fprintf(stderr, "\r\033[K%s %zu/%zu %s %d%%", verb_, Index + 1, Count, What.c_str(), Percent);
  std::fflush(stderr);
}
