// libFuzzer target over the payload decoder (TLZHBlock::ReadBlock until Last).
//
// Checks: every input decodes or ends in one of the defined errors (ELZHError's four
// messages or the list index error); nothing else escapes. Differential against zlib:
// when zlib's raw inflate accepts the DEFLATE part behind the magic number and it holds
// no stored block, our output up to the check value is zlib's, and the only error left
// to us is about the check value itself.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Payload.h"
#include "ZlibPeer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const TExpandResult ours = ExpandReference(Data, Size);
  if (!IsDefinedError(ours.Error)) {
    std::fprintf(stderr, "undefined error: %s\n", ours.Error.c_str());
    std::abort();
  }
  if (Size < 2 || Data[0] != 0x4C || Data[1] != 0x01) return 0;
  const TPeerInflate peer = InflateRawPeer(Data + 2, Size - 2);
  if (!peer.Ok || peer.HasStoredBlock) return 0;
  if (ours.Output != peer.Output) {
    std::fprintf(stderr, "output differs from zlib: %zu vs %zu bytes, error '%s'\n", ours.Output.size(),
                 peer.Output.size(), ours.Error.c_str());
    std::abort();
  }
  if (!ours.Error.empty() && ours.Error != "CRC error" && ours.Error != "End of input stream") {
    std::fprintf(stderr, "zlib accepts what we refuse: %s\n", ours.Error.c_str());
    std::abort();
  }
  return 0;
}
