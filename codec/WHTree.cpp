#include "codec/WHTree.h"

#include "codec/LZH.h"

THTree::THTree(int32_t LastSymbol, TBitsStream *Bits) : LastSymbol(LastSymbol), Bits(Bits) {
  for (int32_t s = 0; s <= LastSymbol; ++s) Items.Add(new TLiteral(s));
}

THTree::~THTree() {
  Dist.reset();
  for (int32_t i = 0; i < Items.Count(); ++i) delete Items[i];
  Items.Clear();
  FreeTable();
}

uint16_t ReverseBits(uint16_t, int32_t) { return 0; }
void THTree::AssignCodes() {}
int32_t THTree::MaxLen() const { return 0; }
void THTree::BuildTable() {}
void THTree::FreeTable() {}
uint16_t THTree::DecodeSymbol() { return 0; }
TFixedHTree::TFixedHTree(int32_t, TBitsStream *Bits) : THTree(287, Bits) {}
std::unique_ptr<TDynamicHTree> TDynamicHTree::ReadTree(TBitsStream *) { return nullptr; }
