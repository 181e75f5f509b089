// TMemoryStream's block and SaveToFile for Windows.
//
// A stream past 1 MiB (a payload being expanded) reserves address space once and commits
// it page by page as it grows: the bytes never move, and no page is written twice by a
// copy. The reservation is generous on 64-bit, modest on 32-bit where address space is
// short, until a 32-bit stream outgrows it and moves once into the largest free region;
// growth past a reservation, or a reservation refused, copies into a new block.
#include "rtl/Classes.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "rtl/Win32Classes.h"

namespace {

constexpr int64_t kReserveFrom = int64_t{1} << 20;  // smaller streams stay on the heap
constexpr int64_t kPage = 4096;
constexpr int64_t kGranule = 65536;  // reservations start and end on this boundary
#if defined(_WIN64)
constexpr int64_t kRoomFactor = 8, kReserveMin = int64_t{64} << 20, kReserveMax = int64_t{8} << 30;
#else
constexpr int64_t kRoomFactor = 2, kReserveMin = int64_t{16} << 20, kReserveMax = int64_t{256} << 20;
#endif

int64_t RoundUp(int64_t value, int64_t unit) { return (value + unit - 1) / unit * unit; }

#if !defined(_WIN64)
// Leave-over for the heap and the system when a stream takes the largest free region.
constexpr int64_t kHeadroom = int64_t{64} << 20;

// The largest free range of the address space, whole granules; its size is 0 when none.
struct TFreeRegion {
  uint8_t *Base = nullptr;
  int64_t Size = 0;
};

TFreeRegion LargestFreeRegion() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  TFreeRegion largest;
  MEMORY_BASIC_INFORMATION info;
  for (auto *at = static_cast<uint8_t *>(system.lpMinimumApplicationAddress);
       at < static_cast<uint8_t *>(system.lpMaximumApplicationAddress) &&
       VirtualQuery(at, &info, sizeof(info)) == sizeof(info);
       at = static_cast<uint8_t *>(info.BaseAddress) + info.RegionSize) {
    if (info.State != MEM_FREE) continue;
    const int64_t start = RoundUp(reinterpret_cast<uintptr_t>(info.BaseAddress), kGranule);
    const int64_t end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    const int64_t size = (end - start) / kGranule * kGranule;
    if (size > largest.Size) largest = {reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(start)), size};
  }
  return largest;
}
#endif

// Where a new block goes: its reservation, and the address to ask for it at (nullptr:
// anywhere).
struct TReservation {
  uint8_t *At = nullptr;
  int64_t Size = 0;
};

// Room for the growth a stream of this capacity usually still has (an expanding payload
// doubles a few times), never less than the capacity itself.
TReservation ReservationFor(int64_t capacity) {
#if !defined(_WIN64)
  // Past the fixed sizes a 32-bit stream moves once into the largest free region (less
  // headroom): every later copy would need the old and the new block at once, which
  // fails long before the address space is used up. The region is asked for at the
  // address the walk found it: an allocator asked for "anywhere" need not search all of
  // it (Wine's WoW64 finds no more than about 1.6 GiB of a 1.9 GiB free range).
  if (capacity >= kReserveMax / kRoomFactor) {
    const TFreeRegion region = LargestFreeRegion();
    const int64_t size = (region.Size - kHeadroom) / kGranule * kGranule;
    if (size > capacity) return {region.Base, size};
  }
#endif
  const int64_t room =
      capacity >= kReserveMax / kRoomFactor ? kReserveMax : std::max(capacity * kRoomFactor, kReserveMin);
  return {nullptr, RoundUp(std::max(capacity, room), kGranule)};
}

bool Commit(uint8_t *from, int64_t bytes) {
  return bytes <= 0 || VirtualAlloc(from, static_cast<SIZE_T>(bytes), MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

}  // namespace

bool TMemoryStream::GrowStorage(int64_t capacity) {
  if (capacity > INT64_MAX - kGranule) return false;  // no rounding past the largest value
  const int64_t pages = RoundUp(capacity, kPage);
  if (reserved_ > 0 && capacity <= reserved_) {
    if (!Commit(memory_ + committed_, pages - committed_)) return false;
    committed_ = std::max(committed_, pages);
    return true;
  }
  if (reserved_ == 0 && capacity < kReserveFrom) {
    void *grown = std::realloc(memory_, static_cast<size_t>(capacity));
    if (grown == nullptr) return false;
    memory_ = static_cast<uint8_t *>(grown);
    return true;
  }
  // A new block: reserved (or, failing that, exactly the capacity), then the old bytes
  // copied in as realloc would.
  const TReservation wanted = ReservationFor(capacity);
  int64_t reserve = wanted.Size;
  void *block = VirtualAlloc(wanted.At, static_cast<SIZE_T>(reserve), MEM_RESERVE, PAGE_NOACCESS);
  // The region may have been taken since the walk (another thread): anywhere, then.
  if (block == nullptr && wanted.At != nullptr)
    block = VirtualAlloc(nullptr, static_cast<SIZE_T>(reserve), MEM_RESERVE, PAGE_NOACCESS);
  if (block == nullptr && reserve > RoundUp(capacity, kGranule)) {
    reserve = RoundUp(capacity, kGranule);
    block = VirtualAlloc(nullptr, static_cast<SIZE_T>(reserve), MEM_RESERVE, PAGE_NOACCESS);
  }
  uint8_t *grown = static_cast<uint8_t *>(block);
  if (grown != nullptr && !Commit(grown, pages)) {
    VirtualFree(grown, 0, MEM_RELEASE);
    grown = nullptr;
  }
  if (grown == nullptr) {
    // No address space to reserve: a heap block.
    reserve = 0;
    grown = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(capacity)));
    if (grown == nullptr) return false;
  }
  if (capacity_ > 0) std::memcpy(grown, memory_, static_cast<size_t>(capacity_));
  FreeStorage();
  memory_ = grown;
  reserved_ = reserve;
  committed_ = reserve > 0 ? pages : 0;
  return true;
}

void TMemoryStream::FreeStorage() {
  if (reserved_ > 0) {
    VirtualFree(memory_, 0, MEM_RELEASE);
  } else {
    std::free(memory_);
  }
}

namespace {

// The stream's bytes in one write to a file just opened (and closed here).
void WriteWhole(HANDLE file, const uint8_t *memory, DWORD size) {
  DWORD written = 0;
  const BOOL ok = size == 0 || WriteFile(file, memory, size, &written, nullptr);
  CloseHandle(file);
  if (!ok || written != size) throw EWriteError("Stream write error");
}

// WriteFile counts in 32 bits: a larger size must fail, not be cut to its low 32 bits.
DWORD OneWriteSize(int64_t size) {
  if (size > static_cast<int64_t>(MAXDWORD)) throw EWriteError("Stream write error");
  return static_cast<DWORD>(size);
}

}  // namespace

// Created or emptied, read/write, no sharing; the stream's own block in one write.
void TMemoryStream::SaveToFile(const std::string &path) const {
  const DWORD size = OneWriteSize(size_);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw EFCreateError(Format("Cannot create file %s", path.c_str()));
  WriteWhole(file, memory_, size);
}

void TMemoryStream::SaveToFile(const wchar_t *path) const {
  const DWORD size = OneWriteSize(size_);
  HANDLE file =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw EFCreateError(Format("Cannot create file %s", AnsiFromWide(path).c_str()));
  WriteWhole(file, memory_, size);
}
