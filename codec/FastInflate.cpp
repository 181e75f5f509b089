// Fast payload decoder: wide tables, 64-bit bit buffer, replay of the reference reader's
// byte position. See FastInflate.h for the contract.
#include "codec/FastInflate.h"

#include <algorithm>
#include <cstring>

#include "codec/CRC32.h"
#include "codec/WHTree.h"

namespace {

// Packed table entry: bits 0..4 code length, 8..11 extra bits (or a sub-table's width),
// 16..31 the literal byte, length or distance base, symbol, or sub-table offset.
constexpr uint32_t EntLiteral = 1u << 12;
constexpr uint32_t EntSub = 1u << 13;
constexpr uint32_t EntSpecial = 1u << 14;  // end of block, symbols 286/287, no code, broken tree
constexpr uint32_t EntNoCode = EntSpecial | 0xFFFFu << 16;
constexpr uint32_t LitRootWidth = 10;
constexpr uint32_t DistRootWidth = 8;
// Offsets of the reference's table levels in a code: levels of 7, 3, 3 and 3 bits.
constexpr uint32_t LevelShift[4] = {0, 7, 10, 13};
static_assert(LevelShift[3] + 3 == 16, "four levels cover 16 code bits");

// ExtraRefill[N][B]: bits the reference reader takes in for a field of N bits with B
// bits buffered.
struct TExtraRefill {
  uint8_t Bits[17][32];
};
constexpr TExtraRefill MakeExtraRefill() {
  TExtraRefill t{};
  for (uint32_t n = 0; n <= 16; ++n)
    for (uint32_t b = 0; b < 32; ++b) t.Bits[n][b] = static_cast<uint8_t>(b < n ? 8 * (n / 8 + 1) : 0);
  return t;
}
constexpr TExtraRefill ExtraRefill = MakeExtraRefill();
static_assert(sizeof(ExtraRefill.Bits) == 17 * 32, "fields of 0..16 bits, 0..31 bits buffered");

inline uint64_t Load64(const uint8_t *p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
#else
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
#endif
}

inline uint16_t Reverse(uint32_t Code, int32_t Len) {
  uint32_t r = 0;
  for (int32_t i = 0; i < Len; ++i, Code >>= 1) r = r << 1 | (Code & 1);
  return static_cast<uint16_t>(r);
}

// Reference levels a lookup of a code of Len bits walks through.
inline uint32_t LevelsOf(uint32_t Len) { return 1u + (Len > 7) + (Len > 10) + (Len > 13); }

uint32_t LeafEntry(bool IsLit, int32_t Sym, int32_t Len) {
  const uint32_t len = static_cast<uint32_t>(Len);
  if (!IsLit) return uint32_t{DistanceTable[Sym].Base} << 16 | uint32_t{DistanceTable[Sym].Extra} << 8 | len;
  if (Sym < 256) return EntLiteral | static_cast<uint32_t>(Sym) << 16 | len;
  if (Sym == 256 || Sym > 285) return EntSpecial | static_cast<uint32_t>(Sym) << 16 | len;
  const TExtraBase &lb = LengthTable[Sym - 257];
  return uint32_t{lb.Base} << 16 | uint32_t{lb.Extra} << 8 | len;
}

// Builds T from code lengths as the reference would see them: the errors its lazy table
// build raises are recorded, to be raised at the tree's first decode.
void BuildFastTable(TFastTable &T, const uint8_t *Lens, int32_t Count, bool IsLit) {
  T.Count = Count;
  T.MaxLen = 0;
  T.Error = 0;
  uint32_t space = 0;
  uint16_t blCount[17] = {};
  for (int32_t s = 0; s < Count; ++s) {
    T.Lens[s] = Lens[s];
    T.MaxLen = std::max<int32_t>(T.MaxLen, Lens[s]);
    if (Lens[s]) {
      space += uint32_t{1} << (16 - Lens[s]);
      ++blCount[Lens[s]];
    }
  }
  if (space > (uint32_t{1} << 16))
    T.Error = 1;
  else if (T.MaxLen == 0)
    T.Error = 2;
  if (T.Error) {
    T.RootWidth = 0;
    T.RootMask = 0;
    T.Entries.assign(1, EntNoCode);
    return;
  }
  const int32_t m = T.MaxLen;
  if (m <= 7) {
    T.LevelWidth[0] = static_cast<uint8_t>(m);
    T.LevelWidth[1] = T.LevelWidth[2] = T.LevelWidth[3] = 0;
  } else {
    T.LevelWidth[0] = 7;
    T.LevelWidth[1] = static_cast<uint8_t>(std::min(10, m) - 7);
    T.LevelWidth[2] = static_cast<uint8_t>(std::max(0, std::min(13, m) - 10));
    T.LevelWidth[3] = static_cast<uint8_t>(std::max(0, std::min(16, m) - 13));
  }
  for (uint32_t len = 1; len < 16; ++len)
    for (uint32_t b = 0; b < 32; ++b) {
      uint32_t end = b;
      for (uint32_t l = 0; l < LevelsOf(len); ++l)
        if (end < LevelShift[l] + T.LevelWidth[l]) end += 8 * (T.LevelWidth[l] / 8 + 1);
      T.SymbolRefill[len][b] = static_cast<uint8_t>(end - b);
    }
  uint16_t nextCode[17] = {};
  uint32_t code = 0;
  for (int32_t n = 2; n <= 16; ++n) nextCode[n] = static_cast<uint16_t>(code = (code + blCount[n - 1]) << 1);
  for (int32_t s = 0; s < Count; ++s)
    T.Codes[s] = Lens[s] ? Reverse(nextCode[Lens[s]]++, Lens[s]) : 0;

  const uint32_t w = std::min<uint32_t>(IsLit ? LitRootWidth : DistRootWidth, static_cast<uint32_t>(m));
  T.RootWidth = w;
  T.RootMask = (uint32_t{1} << w) - 1;
  T.Entries.assign(size_t{1} << w, EntNoCode);
  uint8_t subMax[1u << LitRootWidth] = {};
  for (int32_t s = 0; s < Count; ++s) {
    const uint32_t len = Lens[s];
    if (len == 0) continue;
    if (len <= w) {
      const uint32_t e = LeafEntry(IsLit, s, static_cast<int32_t>(len));
      for (uint32_t j = T.Codes[s]; j <= T.RootMask; j += uint32_t{1} << len) T.Entries[j] = e;
    } else {
      uint8_t &mx = subMax[T.Codes[s] & T.RootMask];
      mx = std::max<uint8_t>(mx, static_cast<uint8_t>(len));
    }
  }
  for (uint32_t p = 0; p <= T.RootMask; ++p) {
    if (!subMax[p]) continue;
    const uint32_t width = subMax[p] - w;
    const size_t offset = T.Entries.size();
    T.Entries.resize(offset + (size_t{1} << width), EntNoCode);
    T.Entries[p] = EntSub | static_cast<uint32_t>(offset) << 16 | width << 8;
  }
  for (int32_t s = 0; s < Count; ++s) {
    const uint32_t len = Lens[s];
    if (len <= w) continue;
    const uint32_t link = T.Entries[T.Codes[s] & T.RootMask];
    const uint32_t offset = link >> 16, width = (link >> 8) & 15;
    const uint32_t e = LeafEntry(IsLit, s, static_cast<int32_t>(len));
    for (uint32_t j = T.Codes[s] >> w; j < (uint32_t{1} << width); j += uint32_t{1} << (len - w))
      T.Entries[offset + j] = e;
  }
}

}  // namespace

TFastInflate::TFastInflate(const uint8_t *Data, int64_t Size) : In(Data), Size(static_cast<uint64_t>(Size)) {}

// The reference's NeedBits(Count) at consumed bit At: a refill of Count div 8 + 1 bytes
// when fewer than Count bits lie between At and the reader's position.
template <bool Careful>
inline void TFastInflate::Need(uint64_t At, uint32_t Count) {
  if (End >= At + Count) return;
  if (Careful) {
    if (End >= 8 * Size) throw ELZHError(SEndOfInputStream);
    End = std::min<uint64_t>(End + 8 * (Count / 8 + 1), 8 * Size);
  } else {
    End += 8 * (Count / 8 + 1);
  }
}

void TFastInflate::RefillCareful() {
  while (BitCnt <= 48) {
    const uint64_t byte = Next < Size ? In[Next] : 0;  // past the end: zero bits
    BitBuf |= byte << BitCnt;
    ++Next;
    BitCnt += 8;
  }
}

void TFastInflate::SeekBits(uint64_t BitPos) {
  Next = BitPos / 8;
  BitBuf = 0;
  BitCnt = 0;
  RefillCareful();
  BitBuf >>= BitPos % 8;
  BitCnt -= static_cast<uint32_t>(BitPos % 8);
  Consumed = BitPos;
}

uint32_t TFastInflate::PeekAt(uint64_t BitPos, int32_t Count) const {
  uint64_t v = 0;
  for (int i = 4; i >= 0; --i) {
    const uint64_t at = BitPos / 8 + static_cast<uint64_t>(i);
    v = v << 8 | (at < Size ? In[at] : 0);
  }
  v >>= BitPos % 8;
  return static_cast<uint32_t>(v & ((uint64_t{1} << Count) - 1));
}

template <bool Careful>
inline void TFastInflate::SymbolEvents(const TFastTable &Tree, uint32_t Len) {
  const uint32_t levels = LevelsOf(Len);
  for (uint32_t l = 0; l < levels; ++l) Need<Careful>(Consumed + LevelShift[l], Tree.LevelWidth[l]);
}

uint32_t TFastInflate::DecodeCareful(const TFastTable &Tree) {
  if (Tree.Error == 1) throw ELZHError(SIncorrectFormat);
  if (Tree.Error == 2) ListIndexError(0);
  RefillCareful();
  uint32_t e = Tree.Entries[BitBuf & Tree.RootMask];
  if (e & EntSub)
    e = Tree.Entries[(e >> 16) + ((BitBuf >> Tree.RootWidth) & ((uint32_t{1} << ((e >> 8) & 15)) - 1))];
  if (e == EntNoCode) {
    // The reference walks down while a longer code shares the prefix, refilling at each
    // level, then finds an empty entry.
    const uint32_t x = static_cast<uint32_t>(BitBuf & 0xFFFF);
    uint32_t levels = 1;
    if (Tree.MaxLen > 7)
      for (; levels < 4; ++levels) {
        const uint32_t cum = LevelShift[levels];
        const uint32_t mask = (uint32_t{1} << cum) - 1;
        bool shared = false;
        for (int32_t s = 0; s < Tree.Count && !shared; ++s)
          shared = Tree.Lens[s] > cum && (Tree.Codes[s] & mask) == (x & mask);
        if (!shared) break;
      }
    for (uint32_t l = 0; l < levels; ++l) Need<true>(Consumed + LevelShift[l], Tree.LevelWidth[l]);
    throw ELZHError(SIncorrectFormat);
  }
  const uint32_t len = e & 31;
  SymbolEvents<true>(Tree, len);
  Consume(len);
  return e;
}

void TFastInflate::Grow(int64_t Room) {
  if (OutPos + Room <= OutCap) return;
  // The first growth guesses from the payload's size; later ones double.
  int64_t want = std::max<int64_t>(OutPos + Room, OutCap * 2);
  if (OutCap < 65536) want = std::max<int64_t>(want, std::max<int64_t>(65536, static_cast<int64_t>(Size) * 4));
  Out->SetCapacity(want);
  OutMem = Out->Memory();
  OutCap = Out->Capacity();
}

void TFastInflate::CopyMatchCareful(uint32_t Length) {
  const uint32_t e = DecodeCareful(*Dist);
  const uint32_t extra = (e >> 8) & 15;
  Need<true>(Consumed, extra);
  RefillCareful();
  const int64_t distance = (e >> 16) + static_cast<int64_t>(BitBuf & ((uint32_t{1} << extra) - 1));
  Consume(extra);
  if (distance > OutPos) throw ELZHError(SIncorrectFormat);  // before the first byte of output
  Grow(Length);
  for (uint32_t k = 0; k < Length; ++k, ++OutPos) OutMem[OutPos] = OutMem[OutPos - distance];
}

// The hot loop, on local copies of the state (writes through the output pointer would
// otherwise force every member back to memory). It runs while input and output have room
// for a whole symbol with its match, and leaves the block's end and anything unusual to
// the careful step.
void TFastInflate::FastLoop() {
  const uint8_t *const in = In;
  uint8_t *const out = OutMem;
  const uint64_t endLimit = Size >= 24 ? 8 * (Size - 24) : 0;
  const uint64_t loadLimit = Size >= 8 ? Size - 8 : 0;
  const int64_t outLimit = OutCap - 300;
  uint64_t bitbuf = BitBuf, consumed = Consumed, end = End, next = Next;
  uint32_t bitcnt = BitCnt;
  int64_t pos = OutPos;
  const uint32_t *const lt = Lit->Entries.data();
  const uint32_t *const dt = Dist->Entries.data();
  const uint32_t litMask = Lit->RootMask, litW = Lit->RootWidth;
  const uint32_t distMask = Dist->RootMask, distW = Dist->RootWidth;
  const uint8_t(*const litRefill)[32] = Lit->SymbolRefill;
  const uint8_t(*const distRefill)[32] = Dist->SymbolRefill;
  // While the input has room the reference reader holds 0..28 bits (a refill of at most
  // two bytes, for fields of at most 13 bits, comes when fewer are held than needed).
  auto events = [&](const uint8_t(*refill)[32], uint32_t len) { end += refill[len][(end - consumed) & 31]; };
  auto need = [&](uint32_t count) { end += ExtraRefill.Bits[count][(end - consumed) & 31]; };
  auto consume = [&](uint32_t n) {
    bitbuf >>= n;
    bitcnt -= n;
    consumed += n;
  };
  while (next <= loadLimit && end <= endLimit && pos <= outLimit) {
    bitbuf |= Load64(in + next) << bitcnt;
    next += (63 - bitcnt) >> 3;
    bitcnt |= 56;
    uint32_t e = lt[bitbuf & litMask];
    if (e & EntSub) e = lt[(e >> 16) + ((bitbuf >> litW) & ((uint32_t{1} << ((e >> 8) & 15)) - 1))];
    if (e & EntSpecial) break;  // end of block and the unusual: the careful step
    uint32_t len = e & 31;
    events(litRefill, len);
    consume(len);
    if (e & EntLiteral) {
      out[pos++] = static_cast<uint8_t>(e >> 16);
      continue;
    }
    uint32_t extra = (e >> 8) & 15;
    need(extra);
    const uint32_t length = (e >> 16) + (static_cast<uint32_t>(bitbuf) & ((uint32_t{1} << extra) - 1));
    consume(extra);
    uint32_t d = dt[bitbuf & distMask];
    if (d & EntSub) d = dt[(d >> 16) + ((bitbuf >> distW) & ((uint32_t{1} << ((d >> 8) & 15)) - 1))];
    if (d & EntSpecial) {
      // Broken distance tree or a pattern without a code: the careful path raises it.
      BitBuf = bitbuf, BitCnt = bitcnt, Consumed = consumed, End = end, Next = next, OutPos = pos;
      CopyMatchCareful(length);
      return;
    }
    len = d & 31;
    events(distRefill, len);
    consume(len);
    extra = (d >> 8) & 15;
    need(extra);
    const int64_t distance = (d >> 16) + (static_cast<uint32_t>(bitbuf) & ((uint32_t{1} << extra) - 1));
    consume(extra);
    if (distance > pos) {
      BitBuf = bitbuf, BitCnt = bitcnt, Consumed = consumed, End = end, Next = next, OutPos = pos;
      throw ELZHError(SIncorrectFormat);
    }
    uint8_t *dst = out + pos;
    const uint8_t *src = dst - distance;
    uint8_t *const stop = dst + length;
    if (distance >= 8) {
      // Eight bytes at a time; each source word lies wholly before its destination.
      do {
        std::memcpy(dst, src, 8);
        dst += 8;
        src += 8;
      } while (dst < stop);
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      do *dst++ = *src++;
      while (dst < stop);
    }
    pos += length;
  }
  BitBuf = bitbuf, BitCnt = bitcnt, Consumed = consumed, End = end, Next = next, OutPos = pos;
}

void TFastInflate::InflateBody() {
  for (;;) {
    FastLoop();
    const uint32_t e = DecodeCareful(*Lit);
    if (e & EntLiteral) {
      Grow(1);
      OutMem[OutPos++] = static_cast<uint8_t>(e >> 16);
      continue;
    }
    if (e & EntSpecial) {
      if ((e >> 16) == 256) return;
      throw ELZHError(SIncorrectFormat);  // 286 and 287 have codes but no length
    }
    const uint32_t extra = (e >> 8) & 15;
    Need<true>(Consumed, extra);
    RefillCareful();
    const uint32_t length = (e >> 16) + static_cast<uint32_t>(BitBuf & ((uint32_t{1} << extra) - 1));
    Consume(extra);
    CopyMatchCareful(length);
  }
}

void TFastInflate::SyncTo(TBitsStream &Bits, TCustomMemoryStream &Source) const {
  Source.SetPosition(static_cast<int64_t>(End / 8));
  const int64_t buffered = static_cast<int64_t>(End) - static_cast<int64_t>(Consumed);
  Bits.BitCount = static_cast<int32_t>(buffered);
  Bits.BitBuf = buffered > 0 ? PeekAt(Consumed, static_cast<int32_t>(std::min<int64_t>(buffered, 32))) : 0;
}

void TFastInflate::SyncFrom(const TBitsStream &Bits, TCustomMemoryStream &Source) {
  End = 8 * static_cast<uint64_t>(Source.Position());
  SeekBits(static_cast<uint64_t>(static_cast<int64_t>(End) - Bits.BitCount));
}

void TFastInflate::ReadBlock(TMemoryStream &Output) {
  TCustomMemoryStream source(In, static_cast<int64_t>(Size));
  TBitsStream bits(&source);
  SyncTo(bits, source);
  if (!MagicRead) {
    bits.NeedBits(16);
    if (bits.PeekBits(65535) != LZHMagic) throw ELZHError(SIncorrectFormat);
    bits.DropBits(16);
    MagicRead = true;
  }
  Last = ReadField(bits, 1) != 0;
  const uint32_t blockType = ReadField(bits, 2);
  if (blockType == 1) {
    if (!FixedReady) {
      uint8_t lens[288];
      for (int32_t s = 0; s < 288; ++s) lens[s] = s <= 143 ? 8 : s <= 255 ? 9 : s <= 279 ? 7 : 8;
      BuildFastTable(FixLit, lens, 288, true);
      std::memset(lens, 5, 30);
      BuildFastTable(FixDist, lens, 30, false);
      FixedReady = true;
    }
    Lit = &FixLit;
    Dist = &FixDist;
  } else if (blockType == 2) {
    const std::unique_ptr<TDynamicHTree> tree = TDynamicHTree::ReadTree(&bits);
    uint8_t lens[288];
    for (int32_t s = 0; s < 288; ++s) lens[s] = static_cast<uint8_t>(tree->Items[s]->Len);
    BuildFastTable(DynLit, lens, 288, true);
    for (int32_t s = 0; s < 30; ++s) lens[s] = static_cast<uint8_t>(tree->Dist->Items[s]->Len);
    BuildFastTable(DynDist, lens, 30, false);
    Lit = &DynLit;
    Dist = &DynDist;
  } else {
    throw ELZHError(SUnknownAlgorithm);
  }
  SyncFrom(bits, source);

  Out = &Output;
  OutMem = Output.Memory();
  OutPos = Output.Size();
  OutCap = Output.Capacity();
  const int64_t blockStart = OutPos;
  try {
    InflateBody();
  } catch (...) {
    Output.SetSize(OutPos);  // what was decoded before the error stays, as with the reference
    throw;
  }
  Output.SetSize(OutPos);
  Crc = CrcUpdateSliced(OutMem + blockStart, static_cast<size_t>(OutPos - blockStart), Crc);
  if (Last) {
    SyncTo(bits, source);
    const uint32_t lo = ReadField(bits, 16);
    const uint32_t hi = ReadField(bits, 16);
    SyncFrom(bits, source);
    if (lo + hi * 65536 != Crc) throw ELZHError(SCrcError);
  }
}
