// TMemoryStream's block and SaveToFile for the portable builds (the packaging tool, tests).
#include "rtl/Classes.h"

#include <cstdio>
#include <cstdlib>

bool TMemoryStream::GrowStorage(int64_t capacity) {
  void *grown = std::realloc(memory_, static_cast<size_t>(capacity));
  if (grown == nullptr) return false;
  memory_ = static_cast<uint8_t *>(grown);
  return true;
}

void TMemoryStream::FreeStorage() { std::free(memory_); }

void TMemoryStream::SaveToFile(const std::string &path) const {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw EFCreateError(Format("Cannot create file %s", path.c_str()));
  const size_t written = size_ == 0 ? 0 : std::fwrite(memory_, 1, static_cast<size_t>(size_), file);
  const bool closed = std::fclose(file) == 0;
  if (written != static_cast<size_t>(size_) || !closed) throw EWriteError("Stream write error");
}
