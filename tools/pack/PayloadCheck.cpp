// CheckPayload: see PayloadCheck.h.
#include "tools/pack/PayloadCheck.h"

#include "codec/deflate/FastInflate.h"

TPayloadCheck CheckPayload(const uint8_t *Data, int64_t Size, int64_t MaxOutput) {
  // Counted, not kept: the decoder's window is all the memory a payload takes.
  struct TCountingSink : TPayloadSink {
    void Put(const uint8_t *, size_t Bytes) override { Count += static_cast<int64_t>(Bytes); }
    int64_t Count = 0;
  } output;
  const uint32_t check = ExpandPayload(Data, Size, output, {}, MaxOutput);
  return {check, output.Count};
}
