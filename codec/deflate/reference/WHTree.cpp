// Huffman code tables: canonical codes, the multi-level decoding table, the fixed trees
// and the dynamic header reader. The writer half is in WHTreeBuild.cpp.
#include "codec/deflate/reference/WHTree.h"

#include <algorithm>
#include <vector>

THTree::THTree(int32_t LastSymbol, TBitsStream *Bits) : LastSymbol(LastSymbol), Bits(Bits) {
  for (int32_t s = 0; s <= LastSymbol; ++s) Items.Add(new TLiteral(s));
}

THTree::~THTree() {
  Dist.reset();
  for (int32_t i = 0; i < Items.Count(); ++i) delete Items[i];
  Items.Clear();
  FreeTable();
}

void THTree::AssignCodes() {
  FreeTable();
  uint16_t blCount[17] = {};
  for (int32_t s = 0; s <= LastSymbol; ++s) {
    const int32_t len = Items[s]->Len;
    // Lengths outside 1..16 get no code; a table is never built from them (BuildTable).
    if (len >= 1 && len <= 16) ++blCount[len];
  }
  uint16_t nextCode[17] = {};
  uint16_t code = 0;
  for (int32_t n = 2; n <= 16; ++n) {
    code = static_cast<uint16_t>((code + blCount[n - 1]) << 1);
    nextCode[n] = code;
  }
  for (int32_t s = 0; s <= LastSymbol; ++s) {
    TLiteral *lit = Items[s];
    if (lit->Len >= 1 && lit->Len <= 16) {
      lit->Code = ReverseBits(nextCode[lit->Len], lit->Len);
      ++nextCode[lit->Len];
    }
  }
}

int32_t THTree::MaxLen() const {
  int32_t result = 0;
  for (int32_t s = 0; s <= LastSymbol; ++s) result = std::max(result, Items[s]->Len);
  return result;
}

// Releases one level and, first, every sub-table it refers to.
static void FreeLevel(TDecodeTable *Level) {
  if (Level == nullptr) return;
  for (int32_t i = 0; i <= Level->HighIndex; ++i)
    if (Level->Entries[i].SubBits != 0) FreeLevel(Level->Entries[i].Target.SubTable);
  delete Level;
}

void THTree::FreeTable() {
  FreeLevel(Table);
  Table = nullptr;
}

void THTree::BuildTable() {
  FreeTable();
  // Over-subscribed lengths give colliding codes: refuse them before building anything.
  // The space is counted in units of 2^-16; an incomplete code (sum below 1) is accepted.
  uint32_t space = 0;
  const int32_t maxBits = MaxLen();
  for (int32_t s = 0; s <= LastSymbol; ++s) {
    const int32_t len = Items[s]->Len;
    if (len < 0 || len > 16) throw ELZHError(SIncorrectFormat);
    if (len > 0) space += uint32_t{1} << (16 - len);
  }
  if (space > (uint32_t{1} << 16)) throw ELZHError(SIncorrectFormat);

  // Left-aligned canonical codes sort the codes' bit strings lexicographically, so the
  // codes under one table entry stand next to each other.
  std::vector<std::pair<uint16_t, TLiteral *>> keyed;
  for (int32_t s = 0; s <= LastSymbol; ++s) {
    TLiteral *lit = Items[s];
    if (lit->Len > 0)
      keyed.emplace_back(static_cast<uint16_t>(ReverseBits(lit->Code, lit->Len) << (16 - lit->Len)), lit);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  TList<TLiteral> sorted;
  for (const auto &k : keyed) sorted.Add(k.second);

  int32_t cursor = 0;
  int32_t cum = 0;
  sorted.Get(cursor);  // a tree without codes fails here: "List index out of bounds (0)"
  Table = BuildLevel(1, maxBits, sorted, cursor, cum);
  RootBits = static_cast<uint16_t>(cum);
}

// Builds level Level from the sorted codes at Cursor onwards that share the code bits
// the levels above consumed; reports the level's cumulative width in Cum. Every entry
// is written at most once: a second write would mean colliding codes (lengths given
// without AssignCodes), reported like over-subscription.
TDecodeTable *THTree::BuildLevel(int32_t Level, int32_t MaxBits, const TList<TLiteral> &Sorted, int32_t &Cursor,
                                 int32_t &Cum) {
  // Codes of at most 16 bits never go below level 4 (BuildTable checks the lengths).
  if (Level < 1 || Level > 4) throw ELZHError(SIncorrectFormat);
  int32_t shift = 0;
  for (int32_t k = 0; k < Level; ++k) shift += LevelWidths[k];
  Cum = std::min(shift + LevelWidths[Level], MaxBits);
  const int32_t width = Cum - shift;  // 1..7 at the root, 1..3 below
  TDecodeTable *table = new TDecodeTable(width);
  try {
    const uint16_t mask = LevelMasks[Level];
    const uint32_t prefix = Sorted[Cursor]->Code & mask;
    for (;;) {
      TLiteral *item = Sorted[Cursor];
      if ((item->Code & mask) != prefix) break;
      // A code no longer than the bits already consumed would be a prefix of its neighbours.
      if (item->Len <= shift) throw ELZHError(SIncorrectFormat);
      const uint32_t h = (uint32_t{item->Code} >> shift) & table->HighIndex;
      TDecodeEntry &entry = table->Entries[h];
      if (item->Len > Cum) {
        if (entry.SubBits != 0 || entry.Target.Literal != nullptr) throw ELZHError(SIncorrectFormat);
        int32_t subCum = 0;
        entry.Target.SubTable = BuildLevel(Level + 1, MaxBits, Sorted, Cursor, subCum);
        entry.SubBits = static_cast<uint16_t>(subCum - Cum);
      } else {
        for (uint32_t j = h; j <= table->HighIndex; j += uint32_t{1} << (item->Len - shift)) {
          TDecodeEntry &e = table->Entries[j];
          if (e.SubBits != 0 || e.Target.Literal != nullptr) throw ELZHError(SIncorrectFormat);
          e.Target.Literal = item;
        }
        ++Cursor;
      }
      if (Cursor >= Sorted.Count()) break;
    }
  } catch (...) {
    FreeLevel(table);
    throw;
  }
  return table;
}

uint16_t THTree::DecodeSymbol() {
  if (Table == nullptr) BuildTable();
  int32_t w = RootBits;
  const TDecodeTable *t = Table;
  int32_t used = 0;
  Bits->NeedBits(w);
  const TDecodeEntry *e = &t->Entries[Bits->PeekBits(BitMask(w))];
  while (e->SubBits != 0) {
    Bits->DropBits(w);
    used += w;
    w = e->SubBits;
    t = e->Target.SubTable;
    Bits->NeedBits(w);
    e = &t->Entries[Bits->PeekBits(BitMask(w))];
  }
  const TLiteral *lit = e->Target.Literal;
  // An incomplete code leaves entries without a code (so does the fixed distance tree).
  if (lit == nullptr) throw ELZHError(SIncorrectFormat);
  Bits->DropBits(lit->Len - used);
  return static_cast<uint16_t>(lit->Value);
}

TFixedHTree::TFixedHTree(int32_t /*LastSymbol*/, TBitsStream *Bits) : THTree(LitLenTreeSymbols - 1, Bits) {
  for (int32_t s = 0; s < LitLenTreeSymbols; ++s) Items[s]->Len = FixedLitLenLength(s);
  Dist.reset(new THTree(DistTreeSymbols - 1, Bits));
  for (int32_t s = 0; s < DistTreeSymbols; ++s) Dist->Items[s]->Len = FixedDistLength;
}

std::unique_ptr<TDynamicHTree> TDynamicHTree::ReadTree(TBitsStream *Bits) {
  std::unique_ptr<TDynamicHTree> tree(new TDynamicHTree(LitLenTreeSymbols - 1, Bits));
  const int32_t nLit = static_cast<int32_t>(ReadField(*Bits, 5)) + 257;
  const int32_t nDist = static_cast<int32_t>(ReadField(*Bits, 5)) + 1;
  const int32_t nCLen = static_cast<int32_t>(ReadField(*Bits, 4)) + 4;

  std::unique_ptr<TDynamicHTree> lengths(new TDynamicHTree(CodeLenSymbols - 1, Bits));
  for (int32_t k = 0; k < nCLen; ++k)
    lengths->Items[CodeLengthOrder[k]]->Len = static_cast<int32_t>(ReadField(*Bits, 3));
  lengths->AssignCodes();

  tree->Dist.reset(new TDynamicHTree(DistTreeSymbols - 1, Bits));
  // Positions from nLit on are distance lengths; past the 30th the list index error
  // names the distance symbol (30 for the 31st).
  int32_t i = 0;
  int32_t previous = 0;
  auto setLength = [&](int32_t len) {
    if (i < nLit)
      tree->Items[i]->Len = len;
    else
      tree->Dist->Items[i - nLit]->Len = len;
    previous = len;
    ++i;
  };
  while (i < nLit + nDist) {
    const uint16_t sym = lengths->DecodeSymbol();
    int32_t repeat = 0;
    int32_t len = 0;
    if (sym <= 15) {
      setLength(sym);
      continue;
    } else if (sym == 16) {
      repeat = 3 + static_cast<int32_t>(ReadField(*Bits, 2));
      len = previous;
    } else if (sym == 17) {
      repeat = 3 + static_cast<int32_t>(ReadField(*Bits, 3));
    } else {
      repeat = 11 + static_cast<int32_t>(ReadField(*Bits, 7));
    }
    // A run is carried out whole even past nLit + nDist; the loop ends after it.
    while (repeat-- > 0) setLength(len);
  }
  return tree;
}
