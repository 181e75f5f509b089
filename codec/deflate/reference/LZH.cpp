// Block decoder of the payload stream: magic number, fixed and dynamic blocks, check value.
#include "codec/deflate/reference/LZH.h"

#include "codec/common/CRC32.h"

void TLZHBlock::Reset() {
  Crc = 0xFFFFFFFFu;
  MagicRead = false;
}

void TLZHBlock::ReadBlock(TMemoryStream &Output) {
  if (!MagicRead) {
    Bits->NeedBits(16);
    // A wrong magic number stays in the buffer.
    if (Bits->PeekBits(65535) != LZHMagic) throw ELZHError(SIncorrectFormat);
    Bits->DropBits(16);
    MagicRead = true;
  }
  Last = ReadField(*Bits, 1) != 0;
  const uint32_t blockType = ReadField(*Bits, 2);
  std::unique_ptr<THTree> tree;
  switch (blockType) {
  case 1: tree.reset(new TFixedHTree(287, Bits)); break;
  case 2: tree = TDynamicHTree::ReadTree(Bits); break;
  default: throw ELZHError(SUnknownAlgorithm);  // stored blocks (0) and the reserved type 3
  }
  Inflate(std::move(tree), Output);
  if (Last) {
    const uint32_t lo = ReadField(*Bits, 16);
    const uint32_t hi = ReadField(*Bits, 16);
    if (lo + hi * 65536 != Crc) throw ELZHError(SCrcError);
  }
}

void TLZHBlock::Inflate(std::unique_ptr<THTree> Tree, TMemoryStream &Output) {
  Tree->AssignCodes();
  if (Tree->Dist) Tree->Dist->AssignCodes();
  int64_t pos = Output.Position();
  for (;;) {
    const uint16_t sym = Tree->DecodeSymbol();
    if (sym == 256) break;
    if (sym < 256) {
      const uint8_t byte = static_cast<uint8_t>(sym);
      Output.Write(&byte, 1);
      Crc = CrcUpdate(&byte, 1, Crc);
      ++pos;
      continue;
    }
    // Symbols 286 and 287 have codes in the fixed tree but no length.
    if (sym > 285 || !Tree->Dist) throw ELZHError(SIncorrectFormat);
    const TExtraBase &lengthCode = LengthTable[sym - 257];
    const int32_t length = lengthCode.Base + static_cast<int32_t>(ReadField(*Bits, lengthCode.Extra));
    const uint16_t dsym = Tree->Dist->DecodeSymbol();
    if (dsym >= sizeof(DistanceTable) / sizeof(DistanceTable[0])) throw ELZHError(SIncorrectFormat);
    const TExtraBase &distanceCode = DistanceTable[dsym];
    const int32_t distance = distanceCode.Base + static_cast<int32_t>(ReadField(*Bits, distanceCode.Extra));
    if (distance > pos) throw ELZHError(SIncorrectFormat);  // before the first byte of output
    // One byte at a time: a distance below the length repeats the bytes just written.
    // Memory() is re-read for every byte because writing may move the block.
    for (int32_t k = 0; k < length; ++k) {
      const uint8_t byte = Output.Memory()[pos - distance];
      Output.Write(&byte, 1);
      Crc = CrcUpdate(&byte, 1, Crc);
      ++pos;
    }
  }
}
