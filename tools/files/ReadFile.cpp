// See ReadFile.h.
#include "tools/files/ReadFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "rtl/Exception.h"
#include "tools/files/SystemFile.h"

namespace {

std::string SystemReason() { return std::strerror(errno); }

// A regular file opened for reading, or the exception ReadWholeFile documents. The kind
// of file first: a directory fails late, a device may read for ever, and opening a FIFO
// waits for a writer.
std::FILE *OpenRegularFile(const std::string &Path) {
  std::error_code ec;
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
  return std::ferror(file) ? SystemReason() : "its size changed while it was read";
}

}  // namespace

std::vector<unsigned char> ReadWholeFile(const std::string &Path) {
  if (Path == "-") {
    // Standard input, for a manifest made by another program.
    std::vector<unsigned char> data;
    unsigned char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) data.insert(data.end(), buffer, buffer + n);
    if (std::ferror(stdin)) throw Exception(Format("Cannot read standard input: %s", SystemReason().c_str()));
    return data;
  }
  std::FILE *file = OpenRegularFile(Path);
  std::vector<unsigned char> data;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long long size = ok ? FileTell(file) : -1;
  ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    // One read into memory of the file's size; a file that changes meanwhile reads short.
    data.resize(static_cast<size_t>(size));
    ok = std::fread(data.data(), 1, data.size(), file) == data.size() && std::fgetc(file) == EOF;
  }
  const std::string reason = ok ? "" : ReadFailure(file);
  std::fclose(file);
  if (!ok) throw Exception(Format("Cannot read file %s: %s", Path.c_str(), reason.c_str()));
  return data;
}

uint64_t ReadableFileSize(const std::string &Path) {
  std::FILE *file = OpenRegularFile(Path);
  const bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long long size = ok ? FileTell(file) : -1;
  const std::string reason = size >= 0 ? "" : SystemReason();
  std::fclose(file);
  if (size < 0) throw Exception(Format("Cannot read file %s: %s", Path.c_str(), reason.c_str()));
  return static_cast<uint64_t>(size);
}

std::vector<unsigned char> ReadFileRange(const std::string &Path, uint64_t Offset, size_t Count, bool AtEnd) {
  std::FILE *file = OpenRegularFile(Path);
  std::vector<unsigned char> data(Count);
  const bool ok = FileSeek(file, static_cast<long long>(Offset)) == 0 &&
                  std::fread(data.data(), 1, Count, file) == Count && (!AtEnd || std::fgetc(file) == EOF);
  const std::string reason = ok ? "" : ReadFailure(file);
  std::fclose(file);
  if (!ok) throw Exception(Format("Cannot read file %s: %s", Path.c_str(), reason.c_str()));
  return data;
}
