// Raw LZMA2 decoding and the x86 branch filter's inverse, for LZMA packages.
//
// The interface the launcher and the tool decode LZMA packages through; the pieces of a
// package (codec/LzmaPieces.h) feed one TLzma2Decoder in order, its dictionary and
// state running on from piece to piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "codec/FastInflate.h"
#include "rtl/Exception.h"

VESTREL_DECLARE_EXCEPTION(ELzmaError, Exception);

class TLzma2Decoder {  // raw LZMA2, dictionary/state run on between Decode calls
public:
  explicit TLzma2Decoder(uint32_t DictionaryBytes);
  ~TLzma2Decoder();
  TLzma2Decoder(const TLzma2Decoder &) = delete;
  TLzma2Decoder &operator=(const TLzma2Decoder &) = delete;
  // Data holds whole chunks; output goes to Sink; Progress gets input bytes consumed
  // after each chunk (and at least every 64 KiB); returns bytes output by this call;
  // ELzmaError on malformed input.
  int64_t Decode(const uint8_t *Data, size_t Size, TPayloadSink &Sink,
                 const std::function<void(int64_t Position)> &Progress = {}, int64_t MaxOutput = INT64_MAX);
  bool Ended() const;

private:
  struct TState;
  TState *State;
};

class TX86Sink final : public TPayloadSink {  // x86 BCJ undone, position 0 per file
public:
  explicit TX86Sink(TPayloadSink &Next);
  void Put(const uint8_t *Data, size_t Size) override;
  void Finish();

private:
  TPayloadSink &Next;
  uint8_t Held[4];
  size_t HeldBytes = 0;
  uint32_t Position = 0;  // of the next byte given to Put, in the file
  uint32_t PrevMask = 0;
  uint32_t PrevPos = 0;
};
