// Fast payload decoder: wide tables, a bit buffer of the machine word, replay of the
// reference reader's byte position. See FastInflate.h for the contract.
#include "codec/deflate/FastInflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "codec/common/CRC32.h"
#include "codec/common/CpuFeatures.h"
#include "codec/deflate/FastReplay.h"

// ---------------------------------------------------------------------------------------
// Tables: packed entries, and the replay rows of every code and extra length a tree has.

namespace {

// A table entry, 32 bits, as the hot loop takes it apart:
//   bits  0..7   bits the symbol takes with its extra field (a shift count as it stands)
//   bits  8..11  the code length, or a sub-table's width (bits 12..13 stay clear, so that
//                the word shifted right by 8 is a shift count too)
//   bit  14      sub-table link          } both under EntExceptional, so that the hot
//   bit  15      exceptional             } loop tests one bit for all the rare cases
//   bits 16..30  length or distance base, symbol (end of block, 286, 287), sub-table
//                offset
//   bit  31      literal (the sign: one test), whose entry is another layout:
// A literal's entry holds one or two literals: the first's byte in bits 15..22 and the
// second's in bits 23..30, their count in bits 12..13; bits 0..7 count both codes' bits,
// bits 8..11 the first's alone; bit 14 is clear. A literal/length root entry holds two
// where both codes fit in it. (Literal is tested first, so bit 15 is no flag in them.)
constexpr uint32_t EntSub = 1u << 14;
constexpr uint32_t EntExceptional = 1u << 15;
constexpr uint32_t EntLiteral = 1u << 31;
constexpr uint32_t EntOneLiteral = 1u << 12, EntTwoLiterals = 2u << 12;
constexpr uint32_t EntNoCode = EntExceptional | 0x7FFFu << 16;  // a pattern without code, a broken tree
constexpr uint32_t LitRootWidth = 11;
constexpr uint32_t DistRootWidth = 8;
constexpr uint32_t CodeLenRootWidth = 7;
static_assert(MaxCodeLen + 13 < 64 && MaxCodeLen < 16, "totals and code lengths fit their fields");
// At most one sub-table per symbol, each of at most 2^(15 - root width) entries.
static_assert((1u << LitRootWidth) + LitLenTreeSymbols * (1u << (MaxCodeLen - LitRootWidth)) < 0x8000u,
              "sub-table offsets fit 15 bits");

// The hot loop's bit buffer is the machine's word: on 32-bit processors a 64-bit buffer
// costs two registers and a branch per shift. (A test build takes the 32-bit word here.)
#if defined(VESTREL_BIT_WORD) && VESTREL_BIT_WORD == 32
using TBitWord = uint32_t;
#else
using TBitWord = std::conditional_t<sizeof(void *) >= 8, uint64_t, uint32_t>;
#endif
constexpr uint32_t WordBits = 8 * sizeof(TBitWord);
// A refill takes whole bytes up to the word's last: at least this many bits are held after.
constexpr uint32_t RefilledBits = WordBits - 8;
constexpr uint32_t LengthBits = MaxCodeLen + 5, DistanceBits = MaxCodeLen + 13;
constexpr uint32_t RootLengthBits = LitRootWidth + 5, RootDistanceBits = DistRootWidth + 13;
// What an iteration takes between refills. A wide word: three root entries of literals
// (one or two each) and the next root lookup; or up to two such entries, a length (code
// and extra) and the distance's root lookup; then a distance (code and extra) and the
// next root lookup. A narrow word refills after every root entry of literals, after a
// length and after a distance; a long code (through a sub-table) is taken apart from its
// extra field, with a refill between, where the two together pass what a refill holds.
constexpr bool WideWord = 2 * LitRootWidth + LengthBits + DistRootWidth <= RefilledBits;
static_assert(!WideWord || 4 * LitRootWidth <= RefilledBits, "three literal entries and the next lookup per refill");
static_assert(!WideWord || DistanceBits + LitRootWidth <= RefilledBits, "a distance and the next lookup per refill");
static_assert(2 * LitRootWidth <= RefilledBits && RootLengthBits + DistRootWidth <= RefilledBits &&
                  RootDistanceBits <= RefilledBits && MaxCodeLen + 13 < WordBits,
              "a narrow word: a literal entry and the next lookup, a root length and the distance's lookup, a "
              "root distance");
static_assert(MaxCodeLen <= RefilledBits && 5 + DistRootWidth <= RefilledBits && 13 <= RefilledBits,
              "a narrow word: a long code, then after a refill a length's extra field and the distance's lookup, "
              "or a distance's extra field");

using replay::LevelShift;
using replay::LevelsOf;

// On an entry as the caller holds it: the hot loop keeps it in its bit buffer's word, and
// with 32-bit copies of it the 64-bit loop ran 6-10% slower on streams mostly of literals.
template <typename TEntry>
inline uint32_t TotalLen(TEntry Entry) { return Entry & 0xFF; }
template <typename TEntry>
inline uint32_t CodeLen(TEntry Entry) { return (Entry >> 8) & 15; }
template <typename TEntry>
inline uint32_t ExtraLen(TEntry Entry) { return TotalLen(Entry) - CodeLen(Entry); }
template <typename TEntry>
inline uint32_t SubWidth(TEntry Entry) { return (Entry >> 8) & 15; }
template <typename TEntry>
inline bool IsLiteral(TEntry Entry) { return (Entry & EntLiteral) != 0; }
template <typename TEntry>
inline uint32_t LiteralCount(TEntry Entry) { return (Entry >> 12) & 3; }
template <typename TEntry>
inline uint8_t LiteralByte(TEntry Entry) { return static_cast<uint8_t>(Entry >> 15); }
// The value of any entry but a literal's (length, distance, symbol, sub-table link): the
// whole upper half. (Only literals use bit 31.)
template <typename TEntry>
inline uint32_t Value(TEntry Entry) { return static_cast<uint32_t>(Entry) >> 16; }

template <typename TWord>
inline TWord LoadWord(const uint8_t *p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  TWord v;
  std::memcpy(&v, p, sizeof v);
  return v;
#else
  TWord v = 0;
  for (int i = sizeof v - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
#endif
}
inline uint64_t Load64(const uint8_t *p) { return LoadWord<uint64_t>(p); }

// A symbol's entry without its code length: flags, value and extra-bit count. The code
// length adds Len * LenUnit, to the code and total lengths.
constexpr uint32_t LenUnit = 1u << 8 | 1u;
template <size_t N>
struct TLeafBases {
  uint32_t Entry[N];
};
constexpr TLeafBases<LitLenTreeSymbols> MakeLitLenBases() {
  TLeafBases<LitLenTreeSymbols> b{};
  for (int32_t sym = 0; sym < LitLenTreeSymbols; ++sym) {
    const uint32_t value = static_cast<uint32_t>(sym) << 16;
    if (sym < EndOfBlock)
      b.Entry[sym] = EntLiteral | EntOneLiteral | static_cast<uint32_t>(sym) << 15;
    else if (sym == EndOfBlock || sym >= LitLenCodedSymbols)
      b.Entry[sym] = EntExceptional | value;  // the end of block and the unusual: the careful path's
    else
      b.Entry[sym] =
          uint32_t{LengthTable[sym - FirstLengthSymbol].Base} << 16 | LengthTable[sym - FirstLengthSymbol].Extra;
  }
  return b;
}
constexpr TLeafBases<DistTreeSymbols> MakeDistBases() {
  TLeafBases<DistTreeSymbols> b{};
  for (int32_t sym = 0; sym < DistTreeSymbols; ++sym)
    b.Entry[sym] = uint32_t{DistanceTable[sym].Base} << 16 | DistanceTable[sym].Extra;
  return b;
}
constexpr TLeafBases<LitLenTreeSymbols> LitLenBases = MakeLitLenBases();
constexpr TLeafBases<DistTreeSymbols> DistBases = MakeDistBases();
static_assert(LitLenBases.Entry[65] == (EntLiteral | EntOneLiteral | 65u << 15) &&
                  LitLenBases.Entry[257] == (3u << 16) && LitLenBases.Entry[284] == (227u << 16 | 5u) &&
                  DistBases.Entry[29] == (24577u << 16 | 13u),
              "literals, lengths and distances with their extra bits");

// The entry that a sub-table Link of a table with a root of RootWidth bits leads to, for
// the code at the start of Bits.
template <typename TWord>
inline uint32_t SubTableEntry(const uint32_t *Entries, TWord Link, TWord Bits, uint32_t RootWidth) {
  return Entries[Value(Link) + (static_cast<uint32_t>(Bits >> RootWidth) & ((uint32_t{1} << SubWidth(Link)) - 1))];
}

// The entry of the code at the start of Bits in T, through its sub-table where it has one.
inline uint32_t LookUp(const TFastTable &T, uint64_t Bits) {
  const uint32_t e = T.Entries()[Bits & T.RootMask];
  if (!(e & EntSub) || !(e & EntExceptional)) return e;
  return SubTableEntry<uint64_t>(T.Entries(), e, Bits, T.RootWidth);
}

// Canonical codes from code lengths, bit-reversed (the first code bit in bit 0).
void CanonicalCodes(const uint8_t *Lens, int32_t Count, uint16_t *Codes) {
  uint16_t lenCount[MaxCodeLen + 1] = {}, nextCode[MaxCodeLen + 1] = {};
  for (int32_t s = 0; s < Count; ++s) ++lenCount[Lens[s]];
  uint32_t code = 0;
  for (int32_t len = 2; len <= MaxCodeLen; ++len)
    nextCode[len] = static_cast<uint16_t>(code = (code + lenCount[len - 1]) << 1);
  for (int32_t s = 0; s < Count; ++s) Codes[s] = Lens[s] ? ReverseBits(nextCode[Lens[s]]++, Lens[s]) : 0;
}

// The Len (at most 16) low bits of Code in reverse order, by bytes.
constexpr std::array<uint8_t, 256> MakeReversedBytes() {
  std::array<uint8_t, 256> r{};
  for (uint32_t b = 0; b < 256; ++b) r[b] = static_cast<uint8_t>(ReverseBits(b, 8));
  return r;
}
constexpr std::array<uint8_t, 256> ReversedBytes = MakeReversedBytes();
inline uint32_t ReverseShort(uint32_t Code, uint32_t Len) {
  return (uint32_t{ReversedBytes[Code & 255]} << 8 | ReversedBytes[(Code >> 8) & 255]) >> (16 - Len);
}

// Builds T from code lengths as the reference would see them: the errors its lazy table
// build raises are recorded, to be raised at the tree's first decode, and the widths of
// its table levels, for the position replay. The code-length tree of a dynamic header is
// built as a literal tree: its entries carry the symbol as their literal byte.
// Symbols go in canonical order (by code length, then value), so that their codes count
// up; the root grows by doubling, each length's codes written once into a root as wide
// as they are, so that shorter codes repeat by the copies.
enum class TTreeKind { Literal, Distance, CodeLengths };
// Which literal/length trees get root entries of two literals: none (the loops that take
// them need BMI2), trees of few matches, trees mostly of literals, or all.
enum class TPairs { None, FewMatches, MostlyLiterals, All };

void BuildFastTable(TFastTable &T, const uint8_t *Lens, int32_t Count, TTreeKind Kind, TPairs Pairs = TPairs::None) {
  const bool IsLit = Kind != TTreeKind::Distance;
  const uint32_t w = Kind == TTreeKind::Literal    ? LitRootWidth
                     : Kind == TTreeKind::Distance ? DistRootWidth
                                                   : CodeLenRootWidth;
  // Room for the root and a sub-table of the widest kind per symbol.
  const size_t storeWords = (size_t{1} << w) + (static_cast<size_t>(Count) << (MaxCodeLen - w));
  if (T.StoreWords < storeWords) {
    T.Store.reset(new uint32_t[storeWords]);
    T.StoreWords = storeWords;
  }
  T.RootWidth = w;
  T.RootMask = (uint32_t{1} << w) - 1;
  T.Count = Count;
  std::memcpy(T.Lens, Lens, static_cast<size_t>(Count));
  uint32_t *const entries = T.Entries();

  // The symbols are counted and sorted by length in four quarters, each with counters of
  // its own: neighbours often share a length, and one counter would chain every step on
  // the one before it. Lengths of 0 are sorted too (in front), so no step branches.
  uint16_t partCount[MaxCodeLen + 1][4] = {};
  const int32_t quarter = Count / 4;
  for (int32_t s = 0; s < quarter; ++s)
    for (int32_t q = 0; q < 4; ++q) ++partCount[Lens[q * quarter + s]][q];
  for (int32_t s = 4 * quarter; s < Count; ++s) ++partCount[Lens[s]][3];
  uint16_t lenCount[MaxCodeLen + 1];
  for (int32_t len = 0; len <= MaxCodeLen; ++len)
    lenCount[len] =
        static_cast<uint16_t>(partCount[len][0] + partCount[len][1] + partCount[len][2] + partCount[len][3]);
  uint32_t space = 0;  // code space taken, in units of 2^-MaxCodeLen
  T.MaxLen = 0;
  for (int32_t len = 1; len <= MaxCodeLen; ++len)
    if (lenCount[len]) {
      T.MaxLen = len;
      space += uint32_t{lenCount[len]} << (MaxCodeLen - len);
    }
  T.Error = space > (1u << MaxCodeLen) ? TTableError::IncorrectFormat
            : T.MaxLen == 0            ? TTableError::NoCodes
                                       : TTableError::None;
  if (T.Error != TTableError::None) {
    for (uint32_t i = 0; i <= T.RootMask; ++i) entries[i] = EntNoCode;  // the hot loop hands over at once
    T.Pairs = false;
    return;
  }
  replay::TreeLevelWidths(T.MaxLen, T.LevelWidth);

  // Within a length the quarters follow each other, so symbols keep their order.
  uint16_t sorted[LitLenTreeSymbols];
  uint16_t at = 0;
  for (int32_t len = 0; len <= MaxCodeLen; ++len)
    for (int32_t q = 0; q < 4; ++q) {
      const uint16_t n = partCount[len][q];
      partCount[len][q] = at;
      at = static_cast<uint16_t>(at + n);
    }
  for (int32_t s = 0; s < quarter; ++s)
    for (int32_t q = 0; q < 4; ++q) {
      const int32_t sym = q * quarter + s;
      sorted[partCount[Lens[sym]][q]++] = static_cast<uint16_t>(sym);
    }
  for (int32_t s = 4 * quarter; s < Count; ++s) sorted[partCount[Lens[s]][3]++] = static_cast<uint16_t>(s);

  // The level walk for the position replay, kept while the levels stay; the code-length
  // tree is read field by field and needs none.
  if (Kind != TTreeKind::CodeLengths && std::memcmp(T.WalkWidths, T.LevelWidth, sizeof T.WalkWidths) != 0) {
    std::memcpy(T.WalkWidths, T.LevelWidth, sizeof T.WalkWidths);
    replay::FillWalk(T.WalkWidths, T.Walk);
  }
  const uint32_t *const bases = IsLit ? LitLenBases.Entry : DistBases.Entry;
  auto entryOf = [bases](uint32_t sym, uint32_t len) { return bases[sym] + len * LenUnit; };

  const uint16_t *sym = sorted + lenCount[0];
  // Pairs of literals in one entry. Mostly literals: the end of block and the lengths
  // take at most a quarter of the code space. Where they take at most an eighth, matches
  // are few (the loop leaves out its look-ahead past them).
  bool pairs = false;
  T.FewMatches = false;
  if (Pairs != TPairs::None && Kind == TTreeKind::Literal) {
    uint32_t otherSpace = 0;  // in units of 2^-MaxCodeLen
    for (int32_t s = EndOfBlock; s < Count; ++s)
      if (Lens[s]) otherSpace += 1u << (MaxCodeLen - Lens[s]);
    const bool fewMatches = otherSpace <= (1u << MaxCodeLen) / 8;
    const bool mostlyLiterals = otherSpace <= (1u << MaxCodeLen) / 4;
    pairs = Pairs == TPairs::All || fewMatches || (Pairs == TPairs::MostlyLiterals && mostlyLiterals);
    T.FewMatches = WideWord && fewMatches;
  }
  // Literals whose codes leave room in the root for another's.
  uint32_t shortCode[EndOfBlock], shortEntry[EndOfBlock], shorts = 0, shortestLiteral = 0;
  // Each code is reversed from its canonical value on its own: stepping the reversed
  // code from one symbol to the next chained every symbol on the one before.
  uint32_t canonical = 0;  // the first code of the length at hand, first bit highest
  entries[0] = EntNoCode;
  for (uint32_t len = 1, filled = 1; len <= w; ++len, filled *= 2) {
    std::memcpy(entries + filled, entries, filled * sizeof entries[0]);
    for (uint32_t k = 0; k < lenCount[len]; ++k, ++sym) {
      const uint32_t reversed = ReverseShort(canonical + k, len);
      const uint32_t e = entries[reversed] = entryOf(*sym, len);
      if (pairs && IsLiteral(e)) {
        if (!shortestLiteral) shortestLiteral = len;
        if (len + shortestLiteral <= w) {
          shortCode[shorts] = reversed;
          shortEntry[shorts++] = e;
        }
      }
    }
    canonical = (canonical + lenCount[len]) << 1;
  }
  // Where a short literal's code is followed by another literal's that fits in the rest
  // of the root's width, the entry holds both. The second is the literal whose code the
  // bits after the first start. second[j], for each pattern j of the widest rest, taken
  // before any entry changes: that literal's byte in place for the pair and its code
  // length, or 63 (wider than any rest) where j starts no literal.
  T.Pairs = shorts > 0;
  if (shorts > 0) {
    uint32_t second[1u << (LitRootWidth - 1)];
    for (uint32_t j = 0; j < (1u << (w - shortestLiteral)); ++j) {
      const uint32_t e = entries[j];
      second[j] = IsLiteral(e) ? CodeLen(e) | uint32_t{LiteralByte(e)} << 23 : 63;
    }
    for (uint32_t k = 0; k < shorts; ++k) {
      const uint32_t first = shortEntry[k], firstLen = CodeLen(first), room = w - firstLen;
      const uint32_t pair = (first & ~(63u | 3u << 12)) | EntTwoLiterals | firstLen;
      // Every entry there holds the first literal alone; each is written, with or without a
      // second (a select, not a branch: which codes pair follows the data).
      uint32_t *at = entries + shortCode[k];
      for (uint32_t j = 0; j < (1u << room); ++j, at += size_t{1} << firstLen) {
        const uint32_t fits = 0u - static_cast<uint32_t>((second[j] & 63) <= room);
        *at = first ^ (fits & (first ^ (pair + second[j])));  // written as a select: compilers branched
      }
    }
  }
  // Longer codes: a sub-table for each root prefix they share, as wide as the longest of
  // them needs. Their codes are reversed from canonical values as the root's are, all
  // first: codes sharing a prefix are neighbours in canonical order, the longest last.
  const size_t longs = static_cast<size_t>(sorted + Count - sym);
  uint16_t longCode[LitLenTreeSymbols];
  for (uint32_t len = w + 1, k = 0; k < longs; ++len) {
    for (uint32_t n = 0; n < lenCount[len]; ++n)
      longCode[k++] = static_cast<uint16_t>(ReverseShort(canonical + n, len));
    canonical = (canonical + lenCount[len]) << 1;
  }
  size_t next = size_t{1} << w;
  for (size_t first = 0, end = 0; first < longs; first = end) {
    const uint32_t prefix = longCode[first] & T.RootMask;
    for (end = first + 1; end < longs && (longCode[end] & T.RootMask) == prefix;) ++end;
    const uint32_t width = Lens[sym[end - 1]] - w;
    for (size_t i = 0; i < (size_t{1} << width); ++i) entries[next + i] = EntNoCode;
    entries[prefix] = EntExceptional | EntSub | static_cast<uint32_t>(next) << 16 | width << 8;
    for (size_t k = first; k < end; ++k) {
      const uint32_t len = Lens[sym[k]], e = entryOf(sym[k], len);
      for (uint32_t j = longCode[k] >> w; j < (1u << width); j += 1u << (len - w)) entries[next + j] = e;
    }
    next += size_t{1} << width;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The careful path: one field or symbol at a time, in the reference's order, keeping the
// reference reader's position (End) by its refill rule.

TFastInflate::TFastInflate(const uint8_t *Data, int64_t Size, int64_t MaxOutput)
    : In(Data), Size(static_cast<uint64_t>(Size)), MaxOutput(MaxOutput) {}

void TFastInflate::EndOfInput() { throw ELZHError(SEndOfInputStream); }

namespace {

// A whole word into Bits, whatever is held (no branch on the count, which follows the
// data): the bytes that fit below 64 bits count, the rest are the stream's own. False,
// and nothing read, where the input has no whole word left at Next.
inline bool RefillWord(const uint8_t *In, uint64_t Size, uint64_t &Next, uint64_t &Bits, uint32_t &Count) {
  if (Next + 8 > Size) return false;
  Bits |= Load64(In + Next) << Count;
  Next += (63 - Count) >> 3;
  Count |= 56;
  return true;
}

}  // namespace

void TFastInflate::RefillCareful() {
  if (RefillWord(In, Size, Next, BitBuf, BitCnt)) return;
  while (BitCnt <= 48) {
    const uint64_t byte = Next < Size ? In[Next] : 0;  // past the end: zero bits
    BitBuf |= byte << BitCnt;
    ++Next;
    BitCnt += 8;
  }
}

// The refills of the reference's walk through Levels table levels of Tree.
void TFastInflate::WalkLevels(const TFastTable &Tree, uint32_t Levels) {
  for (uint32_t l = 0; l < Levels; ++l) Need(Consumed + LevelShift[l], Tree.LevelWidth[l]);
}

uint64_t TFastInflate::DecodeCareful(const TFastTable &Tree) {
  if (Tree.Error == TTableError::IncorrectFormat) throw ELZHError(SIncorrectFormat);
  if (Tree.Error == TTableError::NoCodes) ListIndexError(0);
  RefillCareful();
  const uint32_t e = LookUp(Tree, BitBuf);
  if (e == EntNoCode) {
    // The reference walks down while a longer code shares the prefix, refilling at each
    // level, then finds an empty entry.
    const uint32_t x = static_cast<uint32_t>(BitBuf & 0xFFFF);
    uint16_t codes[LitLenTreeSymbols];
    CanonicalCodes(Tree.Lens, Tree.Count, codes);
    uint32_t levels = 1;
    if (Tree.MaxLen > 7)
      for (; levels < 4; ++levels) {
        const uint32_t cum = LevelShift[levels];
        const uint32_t mask = (uint32_t{1} << cum) - 1;
        bool shared = false;
        for (int32_t s = 0; s < Tree.Count && !shared; ++s)
          shared = Tree.Lens[s] > cum && (codes[s] & mask) == (x & mask);
        if (!shared) break;
      }
    WalkLevels(Tree, levels);
    throw ELZHError(SIncorrectFormat);
  }
  const uint32_t len = CodeLen(e);
  WalkLevels(Tree, LevelsOf(len));
  Consume(len);
  return e;
}

void TFastInflate::Grow(int64_t Room) {
  if (OutPos + Room <= OutCap) return;
  if (Room > MaxOutput - Flushed - OutPos)
    throw EPayloadTooLarge("Payload expands past " + std::to_string(MaxOutput) + " bytes");
  if (Sink != nullptr) return Slide();
  // The first growth guesses from the payload's size; later ones double, never past the
  // limit (so the hot loop, which stays within the capacity, cannot pass it either).
  int64_t want = std::max<int64_t>(OutPos + Room, OutCap * 2);
  if (OutCap < 65536) want = std::max<int64_t>(want, std::max<int64_t>(65536, static_cast<int64_t>(Size) * 4));
  Out->Grow(OutPos + Room, std::min(want, MaxOutput));
  OutMem = Out->Memory();
  OutCap = std::min(Out->Capacity(), MaxOutput);
}

void TFastInflate::CopyMatchCareful(uint32_t Length) {
  const uint64_t e = DecodeCareful(*Dist);
  const int64_t distance = Value(e) + int64_t{ReadFieldCareful(ExtraLen(e))};
  if (distance > OutPos) throw ELZHError(SIncorrectFormat);  // before the first byte of output
  Grow(Length);
  uint8_t *dst = OutMem + OutPos;
  const uint8_t *src = dst - distance;
  if (distance >= Length)
    std::memcpy(dst, src, Length);
  else if (distance == 1)
    std::memset(dst, *src, Length);
  else
    for (uint32_t k = 0; k < Length; ++k) dst[k] = src[k];  // in order: the bytes just made repeat
  OutPos += Length;
}

// ---------------------------------------------------------------------------------------
// The hot loop.

#if defined(__GNUC__)
#define VESTREL_ALWAYS_INLINE inline __attribute__((always_inline))
#define VESTREL_LIKELY(x) __builtin_expect(!!(x), 1)
#define VESTREL_UNLIKELY(x) __builtin_expect(!!(x), 0)
// The hot loop's steps: inlined late, GCC kept the state they capture in memory on i686.
#define VESTREL_LAMBDA_INLINE __attribute__((always_inline))
#define VESTREL_NOINLINE __attribute__((noinline))
#else
#define VESTREL_NOINLINE
#define VESTREL_LAMBDA_INLINE
#define VESTREL_LIKELY(x) (x)
#define VESTREL_UNLIKELY(x) (x)
#define VESTREL_ALWAYS_INLINE inline
#endif

namespace {

// Refills between two checks of the input's bound, each reading a word and moving on at
// most a word less a byte: the one before the first iteration, then those an iteration
// may make: up to three (wide: the second literal entry, a long length or a long distance
// after one literal entry, the distance), or up to six (narrow: two literal entries, a
// long length, the length, a long distance, the distance).
constexpr uint64_t IterationRefills = WideWord ? 3 : 6;
constexpr uint64_t InSlack = (1 + IterationRefills) * (sizeof(TBitWord) - 1) + 1;
// How far an iteration moves the input (its refills) and the output (four literals, a
// match) at most.
constexpr size_t InStep = IterationRefills * (sizeof(TBitWord) - 1), OutStep = 4 + MaxMatchLength;
// It writes at most four literals and a match, which its word copies overrun by up to 37
// bytes (40 written for a length of 3), 15 (two words a step) or 7.
constexpr int64_t OutSlack = OutStep + 37;
static_assert(OutSlack >= 6, "or three pairs of literals");
// Iterations whose starts the loop keeps for the replay at its exit: a power of two. (A
// test build keeps one, so that the replay from the loop's start runs at most exits.)
#ifndef VESTREL_REPLAY_RING
#define VESTREL_REPLAY_RING 16
#endif
constexpr size_t ReplayRing = VESTREL_REPLAY_RING;
constexpr size_t ShortReplay = std::max<size_t>(1, ReplayRing / 4);  // tried first
static_assert(ReplayRing > 0 && (ReplayRing & (ReplayRing - 1)) == 0, "a power of two");

// Out of line: a throw in the hot loop's function cost it its frame pointer's register on
// i686 (the exception's construction).
[[noreturn]] VESTREL_NOINLINE void ThrowIncorrectFormat() { throw ELZHError(SIncorrectFormat); }

// Hides a pointer's progress from the loop vectorizer: a vectorized copy of a match needs
// an overlap check and a trip count first, which cost short matches more than it saves.
template <typename T>
VESTREL_ALWAYS_INLINE void OpaqueToVectorizer(T *&P) {
#if defined(__GNUC__)
  asm("" : "+r"(P));
#else
  (void)P;
#endif
}

inline uint32_t CountTrailingZeros(uint32_t X) {
#if defined(__GNUC__)
  return static_cast<uint32_t>(__builtin_ctz(X));
#else
  uint32_t n = 0;
  while (!(X & 1)) X >>= 1, ++n;
  return n;
#endif
}

// The held counts of a set (bit B for B bits held) after a symbol of T with a code of
// CodeLen bits and an extra field of Extra bits: the level walk, the code taken, the extra
// field's own refill, the field taken.
inline uint32_t StepStates(const TFastTable &T, uint32_t CodeLen, uint32_t Extra, uint32_t States) {
  const uint8_t *const walk = T.Walk[LevelsOf(CodeLen) - 1];
  uint32_t next = 0;
  for (; States; States &= States - 1)
    next |= 1u << (replay::AfterNeed(walk[CountTrailingZeros(States)] - CodeLen, 0, Extra) - Extra);
  return next;
}

}  // namespace

// The hot loop, on local copies of the state (writes through the output pointer would
// otherwise force every member back to memory). It runs while input and output have room
// for an iteration, and leaves the block's end and anything unusual to the careful step.
// The reference reader's position (the bits it holds, "held") is worked out at the exit
// from the last iterations' symbols, not stepped per symbol in the loop.
// Only the low 6 bits of bitcnt count: entries are subtracted whole (their low byte is the
// bits the symbol takes) and shifts take the entry as count (x86 masks it to 6 bits).
// Distances are checked against the output made so far only while it is shorter than the
// longest distance (Checked): that loop stops as soon as it is not, and the other, which
// keeps no register for the output's start, takes over.
template <bool Bmi2, bool Checked, bool Pairs, bool LookPastMatch>
VESTREL_ALWAYS_INLINE void TFastInflate::FastLoopBody() {
  if (End - Consumed >= 32) return;  // only after unusual header fields; the careful step copes
  if (Size < InSlack || OutCap < OutSlack) return;
  const uint8_t *const inLimit = In + (Size - InSlack);
  uint8_t *const outStart = OutMem;
  uint8_t *const outLimit =
      OutMem + (Checked ? std::min<int64_t>(OutCap - OutSlack, MaxMatchDistanceOfFormat) : OutCap - OutSlack);
  // The whole bytes held go back to the input, so that the held bits fit any word.
  const uint8_t *in = In + Next - (BitCnt >> 3);
  uint8_t *out = OutMem + OutPos;
  if (in > inLimit || out > outLimit) return;
  TBitWord bitbuf = static_cast<TBitWord>(BitBuf);
  uint32_t bitcnt = BitCnt & 7;
  // Where the loop starts, the reference's held bits are known; on the way, where each
  // of the last iterations started goes into a ring, to work them out at the exit.
  const uint64_t entryAt = Consumed;
  const uint32_t entryHeld = static_cast<uint32_t>(End - Consumed);
  const uint8_t *ringIn[ReplayRing];
  uint32_t ringCnt[ReplayRing];
  size_t iterations = 0;
  // With a wide word, the iterations that may start before the bounds are looked at
  // again: as many as the room left for the input and the output holds at an iteration's
  // most, so that each iteration ends on one comparison. (A narrow word has no register
  // for the count: it compares the pointers with their bounds.)
  size_t stop = 0;
  auto inBounds = [&]() VESTREL_LAMBDA_INLINE {
    if (in > inLimit || out > outLimit) return false;
    stop = iterations + 1 +
           std::min(static_cast<size_t>(inLimit - in) / InStep, static_cast<size_t>(outLimit - out) / OutStep);
    return true;
  };
  auto pastBounds = [&]() VESTREL_LAMBDA_INLINE -> bool {
    if constexpr (WideWord) return VESTREL_UNLIKELY(iterations == stop) && !inBounds();
    return VESTREL_UNLIKELY(in > inLimit || out > outLimit);
  };
  const uint32_t *const lt = Lit->Entries();
  const uint32_t *const dt = Dist->Entries();
  constexpr uint32_t litMask = (1u << LitRootWidth) - 1, distMask = (1u << DistRootWidth) - 1;
  // Whole words in; bits above bitcnt are the stream's own, so or-ing them again is harmless.
  // Only the low bits of bitcnt that count up to the word's width are the count.
  auto refill = [&]() VESTREL_LAMBDA_INLINE {
    bitbuf |= LoadWord<TBitWord>(in) << (bitcnt & (WordBits - 1));
    in += sizeof(TBitWord) - 1 - ((bitcnt >> 3) & (sizeof(TBitWord) - 1));
    bitcnt |= RefilledBits;
  };
  auto consume = [&](TBitWord e) VESTREL_LAMBDA_INLINE {
    bitbuf >>= (e & (WordBits - 1));
    bitcnt -= static_cast<uint32_t>(e);
  };
  // The extra field's value from the bits as they stood before the symbol was taken.
  auto extraBits = [](TBitWord bits, TBitWord e) VESTREL_LAMBDA_INLINE {
    TBitWord low;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if constexpr (Bmi2) {
      // The compilers fold the mask into the shift's count and miss bzhi.
      asm("bzhi %2, %1, %0" : "=r"(low) : "r"(bits), "r"(e));
    } else
#endif
      low = bits & ((TBitWord{1} << (static_cast<uint32_t>(e) & (WordBits - 1))) - 1);
    return static_cast<uint32_t>(low >> ((e >> 8) & (WordBits - 1)));
  };
  // The one or two literals of a root entry: both bytes stored, the count kept.
  auto literals = [&](TBitWord e) VESTREL_LAMBDA_INLINE {
    consume(e);
    if constexpr (Pairs) {
      const uint16_t bytes = static_cast<uint16_t>(e >> 15);
      std::memcpy(out, &bytes, 2);
      out += LiteralCount(e);
    } else {
      *out++ = LiteralByte(e);
    }
  };
  // A narrow word takes a long code apart from its extra field: the code, a refill, and an
  // entry that describes the extra field alone.
  auto takeLongCode = [&](TBitWord &e) VESTREL_LAMBDA_INLINE {
    if constexpr (!WideWord) {
      const uint32_t len = CodeLen(e);
      bitbuf >>= len;
      bitcnt -= len;
      refill();
      e -= len * LenUnit;
    }
  };
  // The look-ahead past a match's distance, but for trees of few matches: there the extra
  // lookup per literal entry costs more than it saves.
  constexpr bool MatchAhead = WideWord && LookPastMatch;
  // Without the refill after its length: one literal entry, a root length and any distance
  // within what a refill counts; the look-ahead past a root distance within the word. (A
  // long length after a literal entry takes that refill.)
  static_assert(!MatchAhead || (LitRootWidth + RootLengthBits + DistanceBits <= RefilledBits &&
                                LitRootWidth + RootLengthBits + RootDistanceBits + LitRootWidth <= WordBits),
                "the bits of a match after at most one literal entry");
  uint32_t pendingLength = 0;
  bool tooFar = false;
  if constexpr (WideWord) inBounds();
  refill();
  TBitWord e = lt[bitbuf & litMask];
  for (;;) {
    // Here at least RefilledBits are held and e is the next literal/length root entry.
    ringIn[iterations % ReplayRing] = in;
    ringCnt[iterations % ReplayRing] = bitcnt;
    ++iterations;
    // With a wide word, the entries that may follow e are looked up before it is known
    // to be a literal: the next literal/length entry's, the distance's, and the entry's
    // after that distance. Where that guess fails, the entry the right path needs is on
    // its way already. (A narrow word has no registers for them: it looks up the one it
    // needs, after the test.) The look-ahead past a distance counts on all the word's bits
    // that a refill brings (RefilledBits and the rest of its last byte): the iteration
    // refills after its second literal entry too, so that a length in any place has them
    // without a refill of its own.
    TBitWord d = 0, afterMatch = 0;
    auto lookAhead = [&]() VESTREL_LAMBDA_INLINE -> TBitWord {
      if constexpr (WideWord) {
        const TBitWord after = bitbuf >> (e & (WordBits - 1));
        d = dt[after & distMask];
        if constexpr (MatchAhead) afterMatch = lt[(after >> (d & (WordBits - 1))) & litMask];
        return lt[after & litMask];
      }
      return 0;
    };
    auto following = [&](TBitWord Ahead) VESTREL_LAMBDA_INLINE -> TBitWord {
      if constexpr (WideWord) return Ahead;
      return lt[bitbuf & litMask];
    };
    TBitWord next = lookAhead();
    if (IsLiteral(e)) {
      literals(e);
      e = following(next);
      if constexpr (!WideWord) refill();
      next = lookAhead();
      if (IsLiteral(e)) {
        literals(e);
        e = following(next);
        if constexpr (!WideWord || MatchAhead) refill();
        next = lookAhead();
        if (IsLiteral(e)) {
          literals(e);
          e = following(next);
          refill();
          if (pastBounds()) break;
          continue;
        }
      }
    }
    if (VESTREL_UNLIKELY(e & EntExceptional)) {
      // A sub-table, or the block's end and the unusual: those to the careful step.
      if (!(e & EntSub)) break;
      e = SubTableEntry(lt, e, bitbuf, LitRootWidth);
      if (IsLiteral(e)) {
        consume(e);
        *out++ = LiteralByte(e);  // one literal: sub-tables hold no pairs
        if constexpr (WideWord) {
          e = lt[bitbuf & litMask];
          refill();
        } else {
          refill();  // a long code leaves too few bits for the lookup
          e = lt[bitbuf & litMask];
        }
        if (pastBounds()) break;
        continue;
      }
      if (e & EntExceptional) break;
      takeLongCode(e);
      // A long length after a literal entry leaves too few bits for a long distance and the
      // look-ahead past it: a refill first.
      if constexpr (MatchAhead) refill();
      lookAhead();  // the distance's, after the long code
    }
    TBitWord saved = bitbuf;
    consume(e);
    const uint32_t length = Value(e) + extraBits(saved, e);
    // The distance's root lookup goes ahead of the refill, which only adds bits above.
    if constexpr (!WideWord) {
      d = dt[bitbuf & distMask];
      refill();
    } else if constexpr (!MatchAhead) {
      refill();
    }
    if (VESTREL_UNLIKELY(d & EntExceptional)) {
      if (d & EntSub) d = SubTableEntry(dt, d, bitbuf, DistRootWidth);
      if (VESTREL_UNLIKELY(d & EntExceptional)) {
        // Broken distance tree or a pattern without a code: the careful path raises it.
        // (No calls inside the loop: they would cost it registers.)
        pendingLength = length;
        break;
      }
      takeLongCode(d);
      if constexpr (MatchAhead) {
        // The look-ahead past a long distance, with a refill where the word (a bit more
        // than it counts) may not hold it.
        if ((bitcnt & (WordBits - 1)) + 1 < TotalLen(d) + LitRootWidth) refill();
        afterMatch = lt[(bitbuf >> (d & (WordBits - 1))) & litMask];
      }
    }
    saved = bitbuf;
    consume(d);
    const uint32_t distance = Value(d) + extraBits(saved, d);
    if (Checked && VESTREL_UNLIKELY(distance > static_cast<size_t>(out - outStart))) {
      tooFar = true;
      break;
    }
    uint8_t *dst = out;
    const uint8_t *src = dst - distance;
    out += length;
    // The next entry's lookup goes ahead of the copy, so its latency hides behind it (and
    // with a wide word ahead of the refill too).
    if constexpr (WideWord) {
      e = MatchAhead ? afterMatch : lt[bitbuf & litMask];
      refill();
    } else {
      refill();
      e = lt[bitbuf & litMask];
    }
    // Told which case is common, the compilers put it in line; by their own guess they
    // branched out to it.
    if (VESTREL_LIKELY(distance >= 8)) {
      // Words in order; each source word lies wholly before its destination. Most matches
      // are short, so the first five go unconditionally.
      std::memcpy(dst, src, 8);
      std::memcpy(dst + 8, src + 8, 8);
      std::memcpy(dst + 16, src + 16, 8);
      std::memcpy(dst + 24, src + 24, 8);
      std::memcpy(dst + 32, src + 32, 8);
      dst += 40;
      src += 40;
      while (dst < out) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        dst += 16;
        src += 16;
        OpaqueToVectorizer(dst);
      }
    } else if (distance == 1) {
      const TBitWord v = *src * (~TBitWord{0} / 255);
      do {
        for (size_t k = 0; k < 16; k += sizeof v) std::memcpy(dst + k, &v, sizeof v);
        dst += 16;
      } while (dst < out);
    } else {
      // Short periods: one word read once holds a whole period at its start; stored at
      // every multiple of the distance, each store adds Distance finished bytes (the rest
      // of the word is written again by the next). No load waits for a store.
      const uint64_t v = Load64(src);
      do {
        std::memcpy(dst, &v, 8);
        dst += distance;
      } while (dst < out);
    }
    if (pastBounds()) break;
  }
  SaveLoop(in, out, bitbuf, bitcnt);
  ReplayExit(ringIn, ringCnt, iterations, entryAt, entryHeld);
  if (tooFar) ThrowIncorrectFormat();  // before the first byte of output
  if (pendingLength) CopyMatchCareful(pendingLength);
}

// The reference's held bits where the hot loop left (End), from the starts of its last
// iterations. Apart from the loop, which has no registers to spare on i686.
VESTREL_NOINLINE void TFastInflate::ReplayExit(const uint8_t *const *RingIn, const uint32_t *RingCnt, size_t Iterations,
                                               uint64_t EntryAt, uint32_t EntryHeld) {
  // From the start of an iteration Back before the exit, with every held count it may
  // have had there: the four that make whole bytes. They come to one within a few symbols:
  // from ShortReplay iterations back in all but a few exits in a thousand; where not, from
  // the ring's oldest; where not even then, the whole run again from the loop's start,
  // where the count is known.
  auto replayFrom = [&](size_t Back) {
    const size_t slot = (Iterations - Back) % ReplayRing;
    const uint64_t from = 8 * static_cast<uint64_t>(RingIn[slot] - In) - (RingCnt[slot] & (WordBits - 1));
    return ReplayHeld(from, 0x01010101u << ((0 - from) & 7), Consumed);  // the reference holds whole bytes
  };
  uint32_t states = 3;  // two counts, not settled: where no stage runs, the next one does
  if (Iterations > ShortReplay) states = replayFrom(ShortReplay);
  if ((states & (states - 1)) && Iterations > ReplayRing) states = replayFrom(ReplayRing);
  if (states & (states - 1)) states = ReplayHeld(EntryAt, 1u << EntryHeld, Consumed);
  End = Consumed + CountTrailingZeros(states);
}

// The reference's held bits at bit To, for each count in States at bit From, where a
// literal/length symbol starts: the symbols between are looked up again, their extra
// fields skipped, and the set stepped symbol by symbol. The hot loop has decoded them all, so
// every lookup finds a symbol; To may fall after a length whose distance is still to come.
uint32_t TFastInflate::ReplayHeld(uint64_t From, uint32_t States, uint64_t To) const {
  bool distanceNext = false;
  for (uint64_t at = From; at < To;) {
    const uint64_t byte = at >> 3;
    uint64_t bits = 0;
    if (byte + 8 <= Size)
      bits = Load64(In + byte);
    else
      for (uint64_t i = 0; byte + i < Size && i < 8; ++i) bits |= uint64_t{In[byte + i]} << (8 * i);
    bits >>= at & 7;
    const TFastTable &t = distanceNext ? *Dist : *Lit;
    const uint32_t e = LookUp(t, bits);
    if (IsLiteral(e) && LiteralCount(e) == 2) {
      States = StepStates(t, CodeLen(e), 0, States);
      States = StepStates(t, TotalLen(e) - CodeLen(e), 0, States);
    } else {
      States = StepStates(t, CodeLen(e), ExtraLen(e), States);
    }
    at += TotalLen(e);
    distanceNext = !distanceNext && !IsLiteral(e);
  }
  return States;
}

void TFastInflate::SaveLoop(const uint8_t *InPtr, uint8_t *OutPtr, uint64_t Bits, uint32_t Count) {
  BitBuf = Bits;
  BitCnt = Count & (WordBits - 1);
  Next = static_cast<uint64_t>(InPtr - In);
  OutPos = OutPtr - OutMem;
  Consumed = 8 * Next - BitCnt;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same loops where the processor has BMI2: shifts by a register without the flags.
__attribute__((target("bmi2"))) void TFastInflate::FastLoopBmi2() {
  if (OutPos < MaxMatchDistanceOfFormat)
    FastLoopBody<true, true, false, true>();
  else
    FastLoopBody<true, false, false, true>();
}
// Tables with pairs of literals only where the processor has BMI2; their loops apart, and
// with a wide word apart again for trees of few matches, without the look-ahead.
__attribute__((target("bmi2"))) void TFastInflate::FastLoopBmi2Pairs() {
  const bool checked = OutPos < MaxMatchDistanceOfFormat;
  if (WideWord && Lit->FewMatches)
    checked ? FastLoopBody<true, true, true, false>() : FastLoopBody<true, false, true, false>();
  else
    checked ? FastLoopBody<true, true, true, true>() : FastLoopBody<true, false, true, true>();
}
void TFastInflate::FastLoopPlain() {
  if (OutPos < MaxMatchDistanceOfFormat)
    FastLoopBody<false, true, false, true>();
  else
    FastLoopBody<false, false, false, true>();
}
static bool HasBmi2() { return CpuFeatures().Bmi2; }
void TFastInflate::FastLoop() {
  if (Lit->Pairs)
    FastLoopBmi2Pairs();
  else if (HasBmi2())
    FastLoopBmi2();
  else
    FastLoopPlain();
}
#else
static bool HasBmi2() { return false; }
void TFastInflate::FastLoop() {
  if (OutPos < MaxMatchDistanceOfFormat)
    FastLoopBody<false, true, false, true>();
  else
    FastLoopBody<false, false, false, true>();
}
#endif

// ---------------------------------------------------------------------------------------
// Blocks.

// A block at least this long is the sign of a producer of long blocks: the next one
// likely is too.
constexpr int64_t LongBlockBytes = 128 * 1024;
// With less input left than this, a block holds too few literals to pay for filling
// pairs: in any tree, or in trees where matches are more than few.
constexpr uint64_t PairsMinInput = 512, PairsMinInputWithMatches = 8192;

void TFastInflate::InflateBody() {
  for (;;) {
    // Within the loop's slack of the input's end the loop can't run (the input only
    // moves on): there the careful step takes the symbols alone, without a call per symbol.
    if (Next - (BitCnt >> 3) + InSlack <= Size) FastLoop();
    const uint64_t e = DecodeCareful(*Lit);
    if (IsLiteral(e)) {
      Grow(1);
      OutMem[OutPos++] = LiteralByte(e);
      continue;
    }
    if (e & EntExceptional) {
      if (Value(e) == EndOfBlock) return;
      throw ELZHError(SIncorrectFormat);  // 286 and 287 have codes but no length
    }
    CopyMatchCareful(Value(e) + ReadFieldCareful(ExtraLen(e)));
  }
}

// ReadField as the reference reader does it: NeedBits(Count), then the bits taken.
uint32_t TFastInflate::ReadFieldCareful(uint32_t Count) {
  Need(Consumed, Count);
  RefillCareful();
  const uint32_t value = static_cast<uint32_t>(BitBuf & ((uint64_t{1} << Count) - 1));
  Consume(Count);
  return value;
}

// The dynamic header as TDynamicHTree::ReadTree reads it: the same fields in the same
// order, so the same refills, errors and positions; runs are carried out whole.
void TFastInflate::ReadTreeCareful(uint8_t *LitLens, uint8_t *DistLens) {
  const uint32_t nLit = ReadFieldCareful(5) + 257;
  const uint32_t nDist = ReadFieldCareful(5) + 1;
  const uint32_t nCLen = ReadFieldCareful(4) + 4;
  uint8_t lengths[CodeLenSymbols] = {};
  for (uint32_t k = 0; k < nCLen; ++k) lengths[CodeLengthOrder[k]] = static_cast<uint8_t>(ReadFieldCareful(3));
  BuildFastTable(CodeLens, lengths, CodeLenSymbols, TTreeKind::CodeLengths);
  if (CodeLens.Error != TTableError::None) DecodeCareful(CodeLens);  // raised at the first decode
  // Both trees' lengths in one run; a run may pass the end (it is carried out whole) but
  // not the 30th distance, where the reference's list raises its index error.
  const uint32_t end = nLit + nDist, limit = nLit + DistTreeSymbols;
  uint8_t lens[LitLenTreeSymbols + DistTreeSymbols];
  const uint32_t *const entries = CodeLens.Entries();
  const uint32_t rootNeed = CodeLens.LevelWidth[0];  // codes of at most 7 bits: one level
  uint32_t i = 0;
  uint8_t previous = 0;
  // On local copies of the reader's state: each store into lens (bytes, which may alias
  // anything) would send the members back to memory. They are written back before every
  // careful step and error.
  uint64_t bitbuf = BitBuf, next = Next, consumed = Consumed, endAt = End;
  uint32_t bitcnt = BitCnt;
  auto writeBack = [&] {
    BitBuf = bitbuf;
    BitCnt = bitcnt;
    Next = next;
    Consumed = consumed;
    End = endAt;
  };
  auto need = [&](uint32_t count) {
    if (!NeedOn(endAt, consumed, count, 8 * Size)) writeBack(), EndOfInput();
  };
  auto refill = [&] {
    if (RefillWord(In, Size, next, bitbuf, bitcnt)) return;
    writeBack();
    RefillCareful();
    bitbuf = BitBuf, bitcnt = BitCnt, next = Next;
  };
  auto consume = [&](uint32_t count) {
    bitbuf >>= count;
    bitcnt -= count;
    consumed += count;
  };
  // Each code's entry is looked up before the refill that follows the code before it (a
  // refill leaves at least 49 bits, a code and its extra field take at most 14), so the
  // refill's load stays off the chain from one code to the next.
  refill();
  uint32_t e = entries[bitbuf & CodeLens.RootMask];
  while (i < end) {
    if (e == EntNoCode) writeBack(), DecodeCareful(CodeLens);  // raises with the reference's refills
    need(rootNeed);
    consume(TotalLen(e));  // the code alone: code-length entries have no extra field
    const uint32_t sym = LiteralByte(e);
    if (sym <= 15) {
      if (i >= limit) writeBack(), ListIndexError(DistTreeSymbols);
      lens[i++] = previous = static_cast<uint8_t>(sym);
    } else {
      // 16: the previous length 3..6 times; 17: zero 3..10 times; 18: zero 11..138 times.
      const uint32_t extra = sym == 16 ? 2 : sym == 17 ? 3 : 7;
      need(extra);
      const uint32_t repeat = (sym == 18 ? 11 : 3) + static_cast<uint32_t>(bitbuf & ((1u << extra) - 1));
      consume(extra);
      if (sym != 16) previous = 0;
      if (repeat > limit - i) writeBack(), ListIndexError(DistTreeSymbols);
      std::memset(lens + i, previous, repeat);
      i += repeat;
    }
    e = entries[bitbuf & CodeLens.RootMask];
    refill();
  }
  writeBack();
  std::memcpy(LitLens, lens, nLit);
  std::memset(LitLens + nLit, 0, LitLenTreeSymbols - nLit);
  std::memcpy(DistLens, lens + nLit, i - nLit);
  std::memset(DistLens + (i - nLit), 0, DistTreeSymbols - (i - nLit));
}

void TFastInflate::ReadBlock(TMemoryStream &Output) {
  if (!MagicRead) {
    if (ReadFieldCareful(16) != LZHMagic) throw ELZHError(SIncorrectFormat);
    MagicRead = true;
  }
  Last = ReadFieldCareful(1) != 0;
  const uint32_t blockType = ReadFieldCareful(2);
  if (blockType == 1) {
    // The fixed trees' tables are the same for every stream: built once, at the first
    // fixed block, and shared (a stream of a few hundred bytes would spend most of its
    // time building them).
    static const struct TFixedTables {
      TFastTable Lit, Dist;
      TFixedTables() {
        uint8_t lens[LitLenTreeSymbols];
        for (int32_t s = 0; s < LitLenTreeSymbols; ++s) lens[s] = static_cast<uint8_t>(FixedLitLenLength(s));
        BuildFastTable(Lit, lens, LitLenTreeSymbols, TTreeKind::Literal);
        std::memset(lens, FixedDistLength, DistTreeSymbols);
        BuildFastTable(Dist, lens, DistTreeSymbols, TTreeKind::Distance);
      }
    } fixed;
    Lit = &fixed.Lit;
    Dist = &fixed.Dist;
  } else if (blockType == 2) {
    uint8_t litLens[LitLenTreeSymbols], distLens[DistTreeSymbols];
    ReadTreeCareful(litLens, distLens);
    // Pairs pay in trees mostly of literals. Elsewhere filling them costs about what they
    // save, but over long blocks, where a wide word's loop (it looks past matches with
    // them too) takes them in every tree. Near the input's end no block is long enough.
    const uint64_t inputLeft = Size > Next ? Size - Next : 0;
    const TPairs pairs = !HasBmi2() || inputLeft < PairsMinInput          ? TPairs::None
                         : WideWord && LastBlockBytes >= LongBlockBytes  ? TPairs::All
                         : inputLeft < PairsMinInputWithMatches          ? TPairs::FewMatches
                                                                         : TPairs::MostlyLiterals;
    BuildFastTable(DynLit, litLens, LitLenTreeSymbols, TTreeKind::Literal, pairs);
    BuildFastTable(DynDist, distLens, DistTreeSymbols, TTreeKind::Distance);
    Lit = &DynLit;
    Dist = &DynDist;
  } else {
    throw ELZHError(SUnknownAlgorithm);
  }

  Out = &Output;
  OutMem = Output.Memory();
  OutPos = CrcFrom = Output.Size();
  OutCap = std::min(Output.Capacity(), MaxOutput - Flushed);  // the hot loop stays within OutCap
  const int64_t blockStart = Flushed + OutPos;
  try {
    InflateBody();
  } catch (...) {
    Output.SetSize(OutPos);  // what was decoded before the error stays, as with the reference
    throw;
  }
  Output.SetSize(OutPos);
  if constexpr (WideWord) LastBlockBytes = Flushed + OutPos - blockStart;  // (see LongBlockBytes)
  Crc = CrcUpdateFast(OutMem + CrcFrom, static_cast<size_t>(OutPos - CrcFrom), Crc);
  CrcFrom = OutPos;
  if (Last) {
    const uint32_t lo = ReadFieldCareful(16);
    const uint32_t hi = ReadFieldCareful(16);
    if (lo + hi * 65536 != Crc) throw ELZHError(SCrcError);
  }
}

uint32_t ExpandPayload(const uint8_t *Data, int64_t Size, TMemoryStream &Output,
                       const std::function<void(int64_t Position)> &AfterBlock, int64_t MaxOutput) {
  TFastInflate decoder(Data, Size, MaxOutput);
  while (!decoder.Last) {
    decoder.ReadBlock(Output);
    if (AfterBlock) AfterBlock(decoder.Position());
  }
  return decoder.Crc;
}

// ---------------------------------------------------------------------------------------
// Sink mode.

void TFastInflate::SetSink(TPayloadSink &Output) { Sink = &Output; }

// The window is full: everything made so far goes to the sink (its check value taken
// while it is still in the cache), and the last 32 KiB stay as the history that matches
// reach back into. From here on the window always holds that much, so the hot loop's
// distance checks of a young output are never needed again.
void TFastInflate::Slide() {
  Crc = CrcUpdateFast(OutMem + CrcFrom, static_cast<size_t>(OutPos - CrcFrom), Crc);
  Flush();
  const int64_t keep = std::min<int64_t>(OutPos, MaxMatchDistanceOfFormat);
  std::memmove(OutMem, OutMem + OutPos - keep, static_cast<size_t>(keep));
  Flushed += OutPos - keep;
  OutPos = CrcFrom = HandedTo = keep;
  OutCap = std::min(Out->Capacity(), MaxOutput - Flushed);
}

void TFastInflate::Flush() {
  Sink->Put(OutMem + HandedTo, static_cast<size_t>(OutPos - HandedTo));
  HandedTo = OutPos;
}

uint32_t ExpandPayload(const uint8_t *Data, int64_t Size, TPayloadSink &Sink,
                       const std::function<void(int64_t Position)> &AfterBlock, int64_t MaxOutput,
                       int64_t WindowBytes) {
  // A slide must make room for a whole match beside the history, many times over.
  TMemoryStream window;
  window.SetCapacity(std::max(WindowBytes, MinPayloadWindowBytes));
  return ExpandPayload(Data, Size, Sink, window, AfterBlock, MaxOutput);
}

uint32_t ExpandPayload(const uint8_t *Data, int64_t Size, TPayloadSink &Sink, TMemoryStream &Window,
                       const std::function<void(int64_t Position)> &AfterBlock, int64_t MaxOutput) {
  Window.SetSize(0);  // the decoder's distance checks start from here
  if (Window.Capacity() < MinPayloadWindowBytes) Window.SetCapacity(PayloadWindowBytes);
  TFastInflate decoder(Data, Size, MaxOutput);
  decoder.SetSink(Sink);
  while (!decoder.Last) {
    decoder.ReadBlock(Window);
    if (AfterBlock) AfterBlock(decoder.Position());
  }
  decoder.Flush();  // only now: the final block's check value has matched
  return decoder.Crc;
}
