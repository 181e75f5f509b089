// Compress -> decompress round trip: the first byte picks the level, the rest is the
// input. Our decoder and zlib's raw inflate must both give the input back, and the
// check value must sit right behind the final end-of-block code.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Payload.h"
#include "ZlibPeer.h"
#include "codec/LZHCompress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int level = 1 + data[0] % 9;
  const std::vector<uint8_t> input(data + 1, data + size);
  const std::vector<uint8_t> stream = LZHCompress(input.data(), input.size(), level);
  const TExpandResult own = ExpandReference(stream);
  if (!own.Error.empty() || own.Output != input) std::abort();
  const TPeerInflate peer = InflateRawPeer(stream.data() + 2, stream.size() - 2);
  if (!peer.Ok || peer.Output != input || peer.HasStoredBlock) std::abort();
  const std::vector<uint8_t> raw(stream.begin() + 2, stream.end());
  if (FramePayload(raw, peer.BitLength, PayloadCrc(input)) != stream) std::abort();
  return 0;
}
