#include "runner/Extract.h"

#include "codec/BitsStream.h"
#include "codec/FastInflate.h"
#include "codec/LZH.h"

void ExpandPayload(TStream &source, TMemoryStream &output,
                   const std::function<void(int64_t sourcePosition)> &afterBlock) {
  // A stream in memory (the resource stream) goes to the fast decoder, which reports
  // the positions the bit reader would have reached; anything else to the reference.
  if (auto *memory = dynamic_cast<TCustomMemoryStream *>(&source)) {
    const int64_t start = memory->Position();
    TFastInflate decoder(memory->Memory() + start, memory->Size() - start);
    while (!decoder.Last) {
      decoder.ReadBlock(output);
      memory->SetPosition(start + decoder.Position());
      afterBlock(start + decoder.Position());
    }
    return;
  }
  TLZHBlock decoder;
  TBitsStream bits(&source);
  decoder.Bits = &bits;
  while (!decoder.Last) {
    decoder.ReadBlock(output);
    afterBlock(source.Position());
  }
}
