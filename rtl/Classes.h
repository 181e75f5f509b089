// Streams and lists of the run-time library.
//
// TStream is the byte-stream base: Read returns how many bytes it obtained, which may
// be fewer than asked at the end. TCustomMemoryStream reads a block of memory that it
// does not own (a resource, a test vector). TMemoryStream is growable; its bytes stay
// addressable through Memory() while it grows, which the decoder's match copy relies
// on (re-read Memory() after every write: growing may move the block).
// TList<T> is an ordered list of references whose index error carries
// "List index out of bounds (%d)".
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rtl/Exception.h"

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns the number obtained (0 at the end).
  virtual int32_t Read(void *buffer, int32_t count) = 0;
  // Writes up to count bytes; returns the number written.
  virtual int32_t Write(const void *buffer, int32_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  int64_t Size();

  // Whole-buffer forms: raise EStreamError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void *buffer, int32_t count);
  void WriteBuffer(const void *buffer, int32_t count);
};

// Read-only stream over memory owned by someone else.
class TCustomMemoryStream : public TStream {
public:
  TCustomMemoryStream() = default;
  TCustomMemoryStream(const void *memory, int64_t size) { SetPointer(memory, size); }

  int32_t Read(void *buffer, int32_t count) override;
  int32_t Write(const void *buffer, int32_t count) override;  // writes nothing
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  const uint8_t *Memory() const { return memory_; }
  int64_t Size() const { return size_; }

protected:
  void SetPointer(const void *memory, int64_t size) {
    memory_ = static_cast<const uint8_t *>(memory);
    size_ = size;
  }
  const uint8_t *memory_ = nullptr;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

// Growable in-memory stream that owns its bytes. Growing keeps every byte of the old
// capacity (also those past Size() that a writer put into Memory()). On Windows a block
// past 1 MiB lives in reserved address space that is committed as the stream grows, so
// growth within the reservation neither copies nor moves the bytes; beyond it, or when
// no reservation can be had, growth copies into a new block as realloc would.
class TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  ~TMemoryStream() override { FreeStorage(); }
  TMemoryStream(const TMemoryStream &) = delete;
  TMemoryStream &operator=(const TMemoryStream &) = delete;

  int32_t Read(void *buffer, int32_t count) override;
  int32_t Write(const void *buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  uint8_t *Memory() { return memory_; }
  const uint8_t *Memory() const { return memory_; }
  int64_t Size() const { return size_; }
  int64_t Capacity() const { return capacity_; }
  // Reserves room for capacity bytes; raises EOutOfMemory
  // "Out of memory while expanding memory stream" when the block cannot grow.
  void SetCapacity(int64_t capacity);
  // Grows the capacity to preferred bytes or, when that much cannot be had, to as much
  // as can be had of it but at least minimum (else raises as SetCapacity): geometric
  // growth must not fail a stream while room for what it needs is still there.
  void Grow(int64_t minimum, int64_t preferred);
  // Sets the size (growing the capacity if needed; new bytes are undefined) and moves
  // the position to the end. For writers that fill Memory() directly.
  void SetSize(int64_t size);
  void Clear();

  // Writes every byte with one write into path, created or emptied, opened for
  // reading and writing with no sharing. Raises EFCreateError "Cannot create file %s"
  // or EWriteError "Stream write error" (the incomplete file stays). On Windows a
  // stream larger than one write can take (4 GiB - 1) raises EWriteError before the
  // file is touched.
  void SaveToFile(const std::string &path) const;
#if defined(_WIN32)
  // The same for a UTF-16 path, which the ANSI code page may not hold (the message
  // shows it in that code page).
  void SaveToFile(const wchar_t *path) const;
#endif

private:
  // The platform's block (Classes_win32.cpp, Classes_posix.cpp): GrowStorage makes
  // memory_ hold at least capacity bytes, keeping the first capacity_, or returns false.
  bool GrowStorage(int64_t capacity);
  void FreeStorage();

  uint8_t *memory_ = nullptr;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  int64_t position_ = 0;
  int64_t reserved_ = 0;   // address space reserved at memory_; 0 for a heap block
  int64_t committed_ = 0;  // bytes of the reservation committed, whole pages
};

[[noreturn]] void ListIndexError(int32_t index);

template <class T>
class TList {
public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  T *Get(int32_t index) const {
    Check(index);
    return items_[static_cast<size_t>(index)];
  }
  T *operator[](int32_t index) const { return Get(index); }
  void Put(int32_t index, T *item) {
    Check(index);
    items_[static_cast<size_t>(index)] = item;
  }
  int32_t Add(T *item) {
    items_.push_back(item);
    return Count() - 1;
  }
  void Exchange(int32_t a, int32_t b) {
    Check(a);
    Check(b);
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
  }
  void Clear() { items_.clear(); }

private:
  void Check(int32_t index) const {
    if (index < 0 || index >= Count()) ListIndexError(index);
  }
  std::vector<T *> items_;
};
