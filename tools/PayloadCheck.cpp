// CheckPayload: see PayloadCheck.h.
#include "tools/PayloadCheck.h"

#include <cstring>

#include "codec/FastInflate.h"
#include "codec/LZHFormat.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace {

// What stays of the output between blocks: every byte a match may copy from.
constexpr int64_t kWindowBytes = MaxMatchDistanceOfFormat;
// Reserved before the first block: the decoder, finding room for a first block, takes
// its size from that instead of guessing it from the stream's (a multiple of it).
constexpr int64_t kFirstCapacity = 256 * 1024;
static_assert(kFirstCapacity > kWindowBytes, "room for a block beside the window");

}  // namespace

TPayloadCheck CheckPayload(const uint8_t *Data, int64_t Size, int64_t MaxOutput) {
  // The decoder bounds what the stream holds at once (window and block); the total is
  // counted here, block by block.
  TFastInflate decoder(Data, Size, MaxOutput > INT64_MAX - kWindowBytes ? INT64_MAX : MaxOutput + kWindowBytes);
  TMemoryStream output;
  output.SetCapacity(kFirstCapacity);
  int64_t dropped = 0;  // bytes decoded and let go
  while (!decoder.Last) {
    decoder.ReadBlock(output);
    if (output.Size() > MaxOutput - dropped)
      throw EPayloadTooLarge(Format("Payload expands past %lld bytes", static_cast<long long>(MaxOutput)));
    const int64_t drop = output.Size() - kWindowBytes;
    if (drop > 0) {
      std::memmove(output.Memory(), output.Memory() + drop, static_cast<size_t>(kWindowBytes));
      output.SetSize(kWindowBytes);
      dropped += drop;
    }
  }
  return {decoder.Crc, dropped + output.Size()};
}
