// TMemoryStream's growth: the bytes a writer left in the block survive every growth,
// whichever block holds them (heap, reserved address space, the copy past it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rtl/Classes.h"

#if defined(_WIN32)
#include <windows.h>
#endif
#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace {

uint8_t PatternAt(int64_t i) { return static_cast<uint8_t>(i * 131 + (i >> 12) * 7 + 1); }

// First index in [0, end) whose byte is not the pattern's, or -1.
int64_t FirstDifference(const uint8_t *memory, int64_t end) {
  for (int64_t i = 0; i < end; ++i)
    if (memory[i] != PatternAt(i)) return i;
  return -1;
}

// Capacities across the heap's range, the 1 MiB switch to a reservation, and past the
// reservation a 2 MiB stream gets (64 MiB on 64-bit Windows, 16 MiB on 32-bit).
const int64_t kSteps[] = {100, 8192, (1 << 20) - 1, 1 << 20, 2 << 20, 3 << 20, 17 << 20, 40 << 20, 70 << 20};

TEST(TMemoryStream, GrowthKeepsTheWholeOldCapacity) {
  // The decoder's way: bytes go into Memory() past Size() and the size is set later.
  TMemoryStream stream;
  int64_t filled = 0;
  for (const int64_t capacity : kSteps) {
    stream.SetCapacity(capacity);
    ASSERT_EQ(stream.Capacity(), capacity);
    EXPECT_EQ(stream.Size(), 0);
    ASSERT_EQ(FirstDifference(stream.Memory(), filled), -1) << "after growing to " << capacity;
    for (int64_t i = filled; i < capacity; ++i) stream.Memory()[i] = PatternAt(i);
    filled = capacity;
  }
  stream.SetCapacity(filled - 1);  // never shrinks
  EXPECT_EQ(stream.Capacity(), filled);
  stream.SetSize(filled);
  EXPECT_EQ(stream.Position(), filled);
  EXPECT_EQ(FirstDifference(stream.Memory(), filled), -1);
}

TEST(TMemoryStream, WritesReadsAndSavesAcrossGrowth) {
  // Appends of odd lengths through every step, one stream per starting capacity.
  for (const int64_t start : {int64_t{0}, int64_t{1} << 20, int64_t{5} << 20}) {
    TMemoryStream stream;
    stream.SetCapacity(start);
    std::vector<uint8_t> chunk(70001);
    int64_t written = 0;
    while (written < (int64_t{24} << 20)) {
      for (size_t k = 0; k < chunk.size(); ++k) chunk[k] = PatternAt(written + static_cast<int64_t>(k));
      ASSERT_EQ(stream.Write(chunk.data(), static_cast<int32_t>(chunk.size())), static_cast<int32_t>(chunk.size()));
      written += static_cast<int64_t>(chunk.size());
      ASSERT_GE(stream.Capacity(), written);
    }
    EXPECT_EQ(stream.Size(), written);
    EXPECT_EQ(FirstDifference(stream.Memory(), written), -1) << "start " << start;

    stream.SetPosition(written - 5);
    uint8_t tail[8] = {};
    EXPECT_EQ(stream.Read(tail, 8), 5);
    EXPECT_EQ(tail[4], PatternAt(written - 1));

    const std::string path = "memory-stream-test-" + std::to_string(start) + ".bin";
    stream.SaveToFile(path);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    std::remove(path.c_str());
    ASSERT_EQ(static_cast<int64_t>(saved.size()), written);
    EXPECT_EQ(FirstDifference(reinterpret_cast<const uint8_t *>(saved.data()), written), -1);

    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Capacity(), 0);
    EXPECT_EQ(stream.Write("ab", 2), 2);  // usable again after Clear
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(stream.Memory()), 2), "ab");
  }
}

#if defined(__linux__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
// Address space too short for the preferred (doubled) capacity but enough for what is
// needed: the stream grows by less instead of failing, as a 32-bit process near its
// limit must. Run in a child process whose address space is capped (native 64-bit runs
// only: under qemu-i386 the cap would apply to the emulator).
TEST(TMemoryStream, GrowsByLessWhenThePreferredStepDoesNotFit) {
  EXPECT_EXIT(
      {
        TMemoryStream stream;
        stream.SetCapacity(int64_t{64} << 20);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        std::ifstream status("/proc/self/statm");
        size_t pages = 0;
        status >> pages;
        limit.rlim_cur = pages * 4096 + (size_t{160} << 20);
        setrlimit(RLIMIT_AS, &limit);
        stream.Grow(int64_t{100} << 20, int64_t{1} << 30);
        const bool grown = stream.Capacity() >= (int64_t{100} << 20) && stream.Capacity() < (int64_t{1} << 30);
        stream.Memory()[(int64_t{100} << 20) - 1] = 1;
        bool refused = false;
        try {
          stream.Grow(int64_t{1} << 30, int64_t{1} << 30);  // more than there is: still an error
        } catch (const EOutOfMemory &) {
          refused = true;
        }
        std::exit(grown && refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

#if defined(_WIN32)
// End of the address space reserved together with the block at memory.
const uint8_t *ReservationEnd(const uint8_t *memory) {
  MEMORY_BASIC_INFORMATION info;
  const uint8_t *at = memory;
  while (VirtualQuery(at, &info, sizeof(info)) == sizeof(info) && info.AllocationBase == memory &&
         info.State != MEM_FREE)
    at = static_cast<const uint8_t *>(info.BaseAddress) + info.RegionSize;
  return at;
}

TEST(TMemoryStream, GrowsInPlaceWithinItsReservation) {
  TMemoryStream stream;
  stream.SetCapacity(2 << 20);
  uint8_t *const block = stream.Memory();
  const int64_t reserved = ReservationEnd(block) - block;
  ASSERT_GE(reserved, int64_t{16} << 20);  // the smallest reservation, 32-bit's
  for (int64_t i = 0; i < (2 << 20); ++i) block[i] = PatternAt(i);

  // Doubling up to the reservation: committed where it stands, nothing copied.
  for (int64_t capacity = 4 << 20; capacity <= reserved; capacity *= 2) {
    stream.SetCapacity(capacity);
    ASSERT_EQ(stream.Memory(), block) << capacity;
    stream.Memory()[capacity - 1] = 0x5A;  // the whole capacity is writable
  }
  stream.SetCapacity(reserved);
  stream.Memory()[reserved - 1] = 0x5A;
  EXPECT_EQ(stream.Memory(), block);
  EXPECT_EQ(FirstDifference(stream.Memory(), 2 << 20), -1);

  // One byte past it: a new block with the bytes copied over.
  stream.SetCapacity(reserved + 1);
  EXPECT_NE(stream.Memory(), block);
  EXPECT_EQ(stream.Capacity(), reserved + 1);
  EXPECT_EQ(FirstDifference(stream.Memory(), 2 << 20), -1);
  EXPECT_EQ(stream.Memory()[reserved - 1], 0x5A);
  stream.Memory()[reserved] = 0xA5;
}

#if !defined(_WIN64)
TEST(TMemoryStream, A32BitStreamPastItsFixedReservationsTakesTheLargestFreeRegion) {
  // Then it grows to the end of that region without another copy.
  TMemoryStream stream;
  stream.SetCapacity(int64_t{200} << 20);
  uint8_t *const block = stream.Memory();
  const int64_t reserved = ReservationEnd(block) - block;
  EXPECT_GT(reserved, int64_t{400} << 20);
  stream.SetCapacity(reserved);
  EXPECT_EQ(stream.Memory(), block);
  stream.Memory()[reserved - 1] = 1;
}
#endif

#if defined(_WIN64)
TEST(TMemoryStream, SavingMoreThanOneWriteTakesFailsAndWritesNothing) {
  // WriteFile counts in 32 bits: cut to them, 4 GiB + 5 bytes would be saved as 5 bytes
  // and reported as done. The pages are committed but never touched.
  TMemoryStream stream;
  try {
    stream.SetSize((int64_t{1} << 32) + 5);
  } catch (const EOutOfMemory &) {
    GTEST_SKIP() << "the system cannot commit 4 GiB here";
  }
  const std::string path = "memory-stream-past-4gib.bin";
  const wchar_t *const widePath = L"memory-stream-past-4gib-\u65E5.bin";
  std::remove(path.c_str());
  EXPECT_THROW(stream.SaveToFile(path), EWriteError);
  EXPECT_THROW(stream.SaveToFile(widePath), EWriteError);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(widePath), INVALID_FILE_ATTRIBUTES);

  // One write's worth still goes in one write.
  stream.SetSize(3);
  stream.SaveToFile(widePath);
  WIN32_FILE_ATTRIBUTE_DATA saved;
  ASSERT_TRUE(GetFileAttributesExW(widePath, GetFileExInfoStandard, &saved));
  EXPECT_EQ(saved.nFileSizeLow, 3u);
  EXPECT_EQ(saved.nFileSizeHigh, 0u);
  DeleteFileW(widePath);
}
#endif
#endif

}  // namespace
