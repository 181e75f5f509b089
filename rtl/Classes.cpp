/*
 * Implements the shared stream logic on top of each class's Read, Write and Seek. Both memory
 * streams pass their block, size and position to the same two helpers, so they read and seek
 * alike. In the growable stream, writing past the capacity goes through Grow and SetCapacity to
 * GrowStorage, which may replace the block. Capacity changes only after that call succeeds, and
 * only Clear lowers it.
 */
#include "rtl/Classes.h"

#include <algorithm>
#include <cstring>

void ListIndexError(int32_t index) { throw EListError(Format("List index out of bounds (%d)", index)); }

// Measures by seeking to the end and back, so the position is moved for a moment and then
// restored.
int64_t TStream::Size() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

// On a short read the bytes obtained are already in buffer and the position has advanced when this
// raises.
void TStream::ReadBuffer(void *buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void *buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

static int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size) {
  switch (origin) {
  case TSeekOrigin::soBeginning: return offset;
  case TSeekOrigin::soCurrent: return position + offset;
  case TSeekOrigin::soEnd: return size + offset;
  }
  return position;
}

// Read and Seek of both memory streams: the bytes at memory, size of them, position.
static int32_t ReadMemory(const uint8_t *memory, int64_t size, int64_t &position, void *buffer, int32_t count) {
  // Seek allows a position past the end, so this test also keeps size - position below from going
  // negative.
  if (count <= 0 || position >= size) return 0;
  const int64_t n = std::min<int64_t>(count, size - position);
  std::memcpy(buffer, memory + position, static_cast<size_t>(n));
  position += n;
  return static_cast<int32_t>(n);
}

static int64_t SeekMemory(int64_t size, int64_t &position, int64_t offset, TSeekOrigin origin) {
  // Clamped at 0 but not at size: seeking -10 from position 4 gives 0.
  position = std::max<int64_t>(0, SeekTarget(offset, origin, position, size));
  return position;
}

int32_t TCustomMemoryStream::Read(void *buffer, int32_t count) {
  return ReadMemory(memory_, size_, position_, buffer, count);
}

int32_t TCustomMemoryStream::Write(const void *, int32_t) { return 0; }

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  return SeekMemory(size_, position_, offset, origin);
}

int32_t TMemoryStream::Read(void *buffer, int32_t count) {
  return ReadMemory(memory_, size_, position_, buffer, count);
}

int32_t TMemoryStream::Write(const void *buffer, int32_t count) {
  if (count <= 0) return 0;
  // With a full 8192-byte block, writing 1 byte needs 8193 and asks for 12288.
  const int64_t end = position_ + count;
  // Geometric growth keeps appending linear in the total size.
  if (end > capacity_) Grow(end, std::max<int64_t>({end, capacity_ + capacity_ / 2, 8192}));
  std::memcpy(memory_ + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  if (end > size_) size_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) { return SeekMemory(size_, position_, offset, origin); }

void TMemoryStream::SetCapacity(int64_t capacity) {
  if (capacity <= capacity_) return;
  // The SIZE_MAX / 2 bound keeps the cast to size_t from truncating where size_t has 32 bits.
  if (static_cast<uint64_t>(capacity) > SIZE_MAX / 2 || !GrowStorage(capacity))
    throw EOutOfMemory("Out of memory while expanding memory stream");
  // Set last, because GrowStorage uses the old capacity_ as the count of bytes to keep.
  capacity_ = capacity;
}

// For minimum 100 and preferred 500 it tries 500, 300, 200, 150 and so on down to 101; SetCapacity
// then tries 100 and raises if that fails too.
void TMemoryStream::Grow(int64_t minimum, int64_t preferred) {
  if (minimum <= capacity_) return;
  // Halve the step beyond the minimum until a block can be had.
  for (int64_t want = std::max(minimum, preferred); want > minimum; want = minimum + (want - minimum) / 2) {
    if (static_cast<uint64_t>(want) <= SIZE_MAX / 2 && GrowStorage(want)) {
      capacity_ = want;
      return;
    }
  }
  SetCapacity(minimum);
}

// A smaller size keeps the block, and a negative one counts as 0.
void TMemoryStream::SetSize(int64_t size) {
  SetCapacity(size);
  size_ = position_ = std::max<int64_t>(0, size);
}

void TMemoryStream::Clear() {
  FreeStorage();
  memory_ = nullptr;
  // Zeroed only after FreeStorage, which on Windows reads reserved_ to choose how to release the
  // block.
  size_ = capacity_ = position_ = reserved_ = committed_ = 0;
}
