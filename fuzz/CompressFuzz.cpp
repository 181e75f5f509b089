// Compress -> decompress round trip: the first byte picks the level, the rest is the
// input. Our decoder and zlib's raw inflate must both give the input back, and the
// check value must sit right behind the final end-of-block code. The input is also
// compressed in chunks (their size from the first byte too) and joined: that stream must
// be the one pieces of that size give, and decode to the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Payload.h"
#include "ZlibPeer.h"
#include "codec/deflate/compress/LZHCompress.h"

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

  // 1 to 28 KiB: each chunk starts a fresh parser, too costly a step to take every byte.
  const size_t chunkBytes = 1024 + size_t{data[0] / 9u} * 997;
  std::vector<TLZHChunk> chunks;
  size_t begin = 0;
  do {
    const size_t n = std::min(chunkBytes, input.size() - begin);
    chunks.push_back(LZHCompressChunk(input.data() + begin, n, std::min(begin, LZHChunkHistoryBytes),
                                      begin + n == input.size(), level));
    begin += n;
  } while (begin < input.size());
  const std::vector<uint8_t> joined = LZHJoinChunks(std::move(chunks));
  TMemoryStream pieces;
  LZHCompressInPieces(input.data(), input.size(), pieces, level, chunkBytes);
  if (joined != std::vector<uint8_t>(pieces.Memory(), pieces.Memory() + pieces.Size())) std::abort();
  const TExpandResult joinedOwn = ExpandReference(joined);
  if (!joinedOwn.Error.empty() || joinedOwn.Output != input) std::abort();
  return 0;
}
