#include "codec/LZH.h"

void TLZHBlock::Reset() {
  Crc = 0xFFFFFFFFu;
  MagicRead = false;
}
void TLZHBlock::ReadBlock(TMemoryStream &) {}
void TLZHBlock::Inflate(std::unique_ptr<THTree>, TMemoryStream &) {}
