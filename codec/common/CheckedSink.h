// A sink in front of another that counts what passes on and takes its CRC-32: how an LZMA
// package's pieces and a compact package's files check each file as it is written.
// Portable, header only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/common/CRC32.h"
#include "codec/common/PayloadSink.h"

class TCheckedSink final : public TPayloadSink {
public:
  explicit TCheckedSink(TPayloadSink *Next = nullptr) : Next(Next) {}
  void Put(const uint8_t *Data, size_t Size) override {
    Bytes += Size;
    Crc = CrcUpdateFast(Data, Size, Crc);
    Next->Put(Data, Size);
  }
  // Starts over for another file, in front of Next.
  void Restart(TPayloadSink &NextSink) {
    Next = &NextSink;
    Bytes = 0;
    Crc = 0xFFFFFFFFu;
  }
  uint32_t Check() const { return ~Crc; }  // as zlib computes it
  uint64_t Bytes = 0;

private:
  TPayloadSink *Next;
  uint32_t Crc = 0xFFFFFFFFu;
};
