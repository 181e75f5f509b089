#include "runner/Extract.h"

#include "codec/BitsStream.h"
#include "codec/LZH.h"

void ExpandPayload(TStream &source, TMemoryStream &output,
                   const std::function<void(int64_t sourcePosition)> &afterBlock) {
  TLZHBlock decoder;
  TBitsStream bits(&source);
  decoder.Bits = &bits;
  while (!decoder.Last) {
    decoder.ReadBlock(output);
    afterBlock(source.Position());
  }
}
