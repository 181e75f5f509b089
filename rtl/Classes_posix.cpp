// TMemoryStream's block and SaveToFile for the portable builds (the packaging tool, tests).
#include "rtl/Classes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// A large stream asks for transparent huge pages where the system hands them out on
// request: first touches of its memory (page faults) dominate the time of filling it,
// and each huge page replaces 512 of them.
void AdviseHugePages(void *memory, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (size < 2 * kHuge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)memory;
  (void)size;
#endif
}

}  // namespace

bool TMemoryStream::GrowStorage(int64_t capacity) {
  void *grown = std::realloc(memory_, static_cast<size_t>(capacity));
  if (grown == nullptr) return false;
  memory_ = static_cast<uint8_t *>(grown);
  AdviseHugePages(memory_, static_cast<size_t>(capacity));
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
