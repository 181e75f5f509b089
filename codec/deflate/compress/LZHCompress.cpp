// The payload compressor (see LZHCompress.h for the stream it writes).
//
// The input is taken region by region: a parser turns a region into items (literals and
// matches), the items are cut into blocks where their statistics change, and each block
// is written as a fixed or a dynamic block, whichever is smaller by its exact bit count.
// Parsers: greedy or lazy over hash chains (levels 1-7); for levels 8-9 all matches of a
// region are found once with binary trees and cached, then a shortest-path parse is run
// several times, each pass priced with the Huffman code lengths of the previous one.
// Very long inputs are cut into pieces of at most MaxPieceBytes, each with a fresh finder
// that is first shown the last MatchWindow bytes before it, so that positions stay small.
// A chunk is such a piece compressed on its own into a bit string; joining chunks in
// order gives the very stream that pieces of the chunks' size give.
#include "codec/deflate/compress/LZHCompress.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "codec/deflate/reference/BitsStream.h"
#include "codec/common/CRC32.h"
#include "codec/deflate/LZHFormat.h"
#include "codec/deflate/compress/MatchFinder.h"
#include "codec/deflate/reference/WHTree.h"

namespace {

// ---------------------------------------------------------------------------------------
// Symbols of lengths and distances.

constexpr int32_t DistSymbols = DistTreeSymbols;
constexpr int32_t LitLenSymbols = LitLenCodedSymbols;

// Index into LengthTable of every match length 3..258. 258 has its own symbol (285),
// although 284's range would cover it.
constexpr std::array<uint8_t, MaxMatchLength + 1> MakeLengthSlots() {
  std::array<uint8_t, MaxMatchLength + 1> slots{};
  for (int32_t s = 0; s < LengthSymbols; ++s)
    for (int32_t len = LengthTable[s].Base;
         len < LengthTable[s].Base + (1 << LengthTable[s].Extra) && len <= MaxMatchLength; ++len)
      slots[static_cast<size_t>(len)] = static_cast<uint8_t>(s);
  return slots;
}
constexpr auto LengthSlots = MakeLengthSlots();
static_assert(LengthSlots[3] == 0 && LengthSlots[257] == 27 && LengthSlots[258] == 28, "length symbols");

// Distance symbol of distances 1..256 directly, above that by (distance - 1) >> 7.
constexpr std::array<uint8_t, 257> MakeNearDistSlots() {
  std::array<uint8_t, 257> slots{};
  for (int32_t s = 0; s < 16; ++s)
    for (int32_t d = DistanceTable[s].Base; d < DistanceTable[s].Base + (1 << DistanceTable[s].Extra); ++d)
      slots[static_cast<size_t>(d)] = static_cast<uint8_t>(s);
  return slots;
}
constexpr std::array<uint8_t, 256> MakeFarDistSlots() {
  std::array<uint8_t, 256> slots{};
  for (int32_t s = 16; s < DistSymbols; ++s)
    for (int32_t d = DistanceTable[s].Base; d < DistanceTable[s].Base + (1 << DistanceTable[s].Extra); d += 128)
      slots[static_cast<size_t>((d - 1) >> 7)] = static_cast<uint8_t>(s);
  return slots;
}
constexpr auto NearDistSlots = MakeNearDistSlots();
constexpr auto FarDistSlots = MakeFarDistSlots();
static_assert(DistanceTable[16].Base == 257, "far distances start at symbol 16");

inline int32_t DistSlot(int32_t Dist) {
  return Dist <= 256 ? NearDistSlots[static_cast<size_t>(Dist)] : FarDistSlots[static_cast<size_t>((Dist - 1) >> 7)];
}

// One coded item: a literal (Length 0, Dist holds the byte) or a match.
struct TLZItem {
  uint16_t Length;
  uint16_t Dist;
};

inline TLZItem Literal(uint8_t Byte) { return TLZItem{0, Byte}; }
inline TLZItem Match(int32_t Length, int32_t Dist) {
  return TLZItem{static_cast<uint16_t>(Length), static_cast<uint16_t>(Dist)};
}

// Symbol counts of a run of items (end-of-block included) and their extra bits.
struct TSymbolCounts {
  std::array<uint32_t, LitLenSymbols> LitLen{};
  std::array<uint32_t, DistSymbols> Dist{};
  uint64_t ExtraBits = 0;

  void Add(const TLZItem &item) {
    if (item.Length == 0) {
      ++LitLen[item.Dist];
      return;
    }
    const int32_t ls = LengthSlots[item.Length];
    const int32_t ds = DistSlot(item.Dist);
    ++LitLen[static_cast<size_t>(257 + ls)];
    ++Dist[static_cast<size_t>(ds)];
    ExtraBits += LengthTable[ls].Extra + DistanceTable[ds].Extra;
  }
  void Add(const TSymbolCounts &other) {
    for (size_t s = 0; s < LitLen.size(); ++s) LitLen[s] += other.LitLen[s];
    for (size_t s = 0; s < Dist.size(); ++s) Dist[s] += other.Dist[s];
    ExtraBits += other.ExtraBits;
  }
  static TSymbolCounts Of(const TLZItem *items, size_t count) {
    TSymbolCounts c;
    for (size_t i = 0; i < count; ++i) c.Add(items[i]);
    c.LitLen[EndOfBlock] = 1;
    return c;
  }
};

// Code lengths that the block writer would give these counts (same construction,
// same limit), for pricing a parse.
void CodeLengthsOf(const uint32_t *Counts, int32_t Symbols, uint8_t *Lens) {
  TDynamicHTree tree(Symbols - 1, nullptr);
  for (int32_t s = 0; s < Symbols; ++s) tree.Items[s]->Count = static_cast<int32_t>(Counts[s]);
  tree.BuildTree();
  tree.LimitTo(15);
  for (int32_t s = 0; s < Symbols; ++s) Lens[s] = static_cast<uint8_t>(tree.Items[s]->Len);
}

// ---------------------------------------------------------------------------------------
// Output: a buffer in front of the caller's stream.

class TBufferedOutput : public TStream {
public:
  explicit TBufferedOutput(TStream &Target) : Target(Target) { Buffer.reserve(Capacity); }
  int32_t Write(const void *buffer, int32_t count) override {
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    if (Buffer.size() + static_cast<size_t>(count) > Capacity) Flush();
    Buffer.insert(Buffer.end(), bytes, bytes + count);
    written_ += static_cast<uint64_t>(count);
    return count;
  }
  int32_t Read(void *, int32_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  void Flush() {
    if (!Buffer.empty()) Target.WriteBuffer(Buffer.data(), static_cast<int32_t>(Buffer.size()));
    Buffer.clear();
  }
  uint64_t Written() const { return written_; }  // bytes taken so far, flushed or not

private:
  static constexpr size_t Capacity = size_t{1} << 16;
  TStream &Target;
  std::vector<uint8_t> Buffer;
  uint64_t written_ = 0;
};

// A chunk's output: appended to a vector.
class TByteVectorStream : public TStream {
public:
  explicit TByteVectorStream(std::vector<uint8_t> &Bytes) : Bytes(Bytes) {}
  int32_t Write(const void *buffer, int32_t count) override {
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    Bytes.insert(Bytes.end(), bytes, bytes + count);
    return count;
  }
  int32_t Read(void *, int32_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }

private:
  std::vector<uint8_t> &Bytes;
};

// ---------------------------------------------------------------------------------------
// Block writer.

std::unique_ptr<THTree> NewDynamicTrees(TBitsStream *Bits) {
  return THTree::CreateWithDist<TDynamicHTree>(287, Bits, std::make_unique<TDynamicHTree>(29, Bits));
}

void SetCounts(THTree &Tree, const TSymbolCounts &Counts) {
  for (int32_t s = 0; s < LitLenSymbols; ++s) Tree.Items[s]->Count = static_cast<int32_t>(Counts.LitLen[s]);
  for (int32_t s = 0; s < DistSymbols; ++s) Tree.Dist->Items[s]->Count = static_cast<int32_t>(Counts.Dist[s]);
}

class TPayloadWriter {
public:
  // A whole stream starts with the magic number; a chunk has none.
  TPayloadWriter(TStream &Output, bool Magic) : Buffer(Output), Bits(&Buffer) {
    if (Magic) Bits.WriteBits(LZHMagic, 16);
  }

  // Writes the items as one block, fixed or dynamic, whichever takes fewer bits.
  void WriteBlock(const TLZItem *Items, size_t Count, bool Final) {
    const TSymbolCounts counts = TSymbolCounts::Of(Items, Count);
    std::unique_ptr<THTree> tree(new TFixedHTree(287, &Bits));
    SetCounts(*tree, counts);
    const int64_t fixedBits = 3 + int64_t{tree->TotalBits()} + tree->Dist->TotalBits();

    // The dynamic header is written aside first: its size decides, and when it wins its
    // bits are relayed and its trees, codes assigned, code the block.
    TMemoryStream header;
    TBitsStream headerBits(&header);
    std::unique_ptr<THTree> dynamic = NewDynamicTrees(&headerBits);
    SetCounts(*dynamic, counts);
    dynamic->WriteHeader(Final);
    const int64_t dynamicBits =
        header.Size() * 8 + headerBits.OutCount + int64_t{dynamic->TotalBits()} + dynamic->Dist->TotalBits();

    if (dynamicBits < fixedBits) {
      const uint8_t *bytes = header.Memory();
      for (int64_t i = 0; i + 1 < header.Size(); i += 2)
        Bits.WriteBits(static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8), 16);
      Bits.WriteBits(headerBits.OutBuf, headerBits.OutCount);
      tree = std::move(dynamic);
      tree->Bits = tree->Dist->Bits = &Bits;
    } else {
      tree->WriteHeader(Final);
    }
    THTree &litLen = *tree;
    THTree &dist = *tree->Dist;
    for (size_t i = 0; i < Count; ++i) {
      const TLZItem item = Items[i];
      if (item.Length == 0) {
        litLen.WriteSymbol(item.Dist);
        continue;
      }
      const TExtraBase &l = LengthTable[LengthSlots[item.Length]];
      litLen.WriteSymbol(static_cast<uint16_t>(257 + LengthSlots[item.Length]));
      if (l.Extra) Bits.WriteBits(static_cast<uint16_t>(item.Length - l.Base), l.Extra);
      const int32_t ds = DistSlot(item.Dist);
      const TExtraBase &d = DistanceTable[ds];
      dist.WriteSymbol(static_cast<uint16_t>(ds));
      if (d.Extra) Bits.WriteBits(static_cast<uint16_t>(item.Dist - d.Base), d.Extra);
    }
    litLen.WriteSymbol(EndOfBlock);
  }

  // The check value, the bit writer's last word, then zero bits to the byte boundary
  // and two zero bytes.
  void Finish(uint32_t Crc) {
    Bits.WriteBits(static_cast<uint16_t>(Crc & 0xFFFF), 16);
    Bits.WriteBits(static_cast<uint16_t>(Crc >> 16), 16);
    if (Bits.OutCount % 8) Bits.WriteBits(0, 8 - Bits.OutCount % 8);
    Bits.WriteBits(0, 16);
    // What is left is 8 or 16 bits: whole bytes.
    const uint8_t word[2] = {static_cast<uint8_t>(Bits.OutBuf & 0xFF), static_cast<uint8_t>(Bits.OutBuf >> 8)};
    Buffer.Write(word, Bits.OutCount / 8);
    Bits.OutBuf = 0;
    Bits.OutCount = 0;
    Buffer.Flush();
  }

  // Ends a chunk: its last bits go out in whole bytes, zero above them. Returns the
  // number of bits written.
  uint64_t EndChunk() {
    const uint64_t bitCount = Buffer.Written() * 8 + static_cast<uint64_t>(Bits.OutCount);
    const uint8_t word[2] = {static_cast<uint8_t>(Bits.OutBuf & 0xFF), static_cast<uint8_t>(Bits.OutBuf >> 8)};
    Buffer.Write(word, (Bits.OutCount + 7) / 8);
    Bits.OutBuf = 0;
    Bits.OutCount = 0;
    Buffer.Flush();
    return bitCount;
  }

private:
  TBufferedOutput Buffer;
  TBitsStream Bits;
};

// ---------------------------------------------------------------------------------------
// Block splitting: cut the items into segments, then merge neighbours as long as the
// estimated cost of the merged block is below the sum of the two (each dynamic block
// pays for a header). Greedy, best merge first.

// n log2 n, from a table for the small counts that dominate.
float NLog2N(uint32_t n) {
  static const std::vector<float> table = [] {
    std::vector<float> t(4096);
    for (size_t i = 1; i < t.size(); ++i) t[i] = static_cast<float>(i * std::log2(static_cast<double>(i)));
    return t;
  }();
  return n < table.size() ? table[n] : static_cast<float>(n * std::log2(static_cast<double>(n)));
}

double EstimatedBits(const TSymbolCounts &c) {
  // Entropy of the counts: N log2 N minus the sum of n log2 n.
  auto entropy = [](const uint32_t *counts, size_t n, int32_t &used) {
    uint32_t total = 0;
    double sum = 0;
    for (size_t s = 0; s < n; ++s) {
      if (!counts[s]) continue;
      ++used;
      total += counts[s];
      sum += NLog2N(counts[s]);
    }
    return total ? NLog2N(total) - sum : 0.0;
  };
  int32_t used = 0;
  const double bits = entropy(c.LitLen.data(), c.LitLen.size(), used) + entropy(c.Dist.data(), c.Dist.size(), used);
  return bits + 40 + 4.5 * used;
}

constexpr size_t SegmentItems = 1024;

std::vector<size_t> SplitIntoBlocks(const TLZItem *Items, size_t Count) {
  const size_t segments = (Count + SegmentItems - 1) / SegmentItems;
  if (segments <= 1) return {Count};
  struct TSegment {
    TSymbolCounts Counts;
    size_t End;
    double Cost;
    double Gain;  // of merging with the next segment
    size_t Next;
  };
  std::vector<TSegment> seg(segments);
  for (size_t i = 0; i < segments; ++i) {
    const size_t begin = i * SegmentItems, end = std::min(Count, begin + SegmentItems);
    seg[i].Counts = TSymbolCounts::Of(Items + begin, end - begin);
    seg[i].End = end;
    seg[i].Cost = EstimatedBits(seg[i].Counts);
    seg[i].Next = i + 1;
  }
  auto gain = [&](size_t i) {
    if (seg[i].Next >= segments) return -1.0;
    TSymbolCounts merged = seg[i].Counts;
    merged.Add(seg[seg[i].Next].Counts);
    return seg[i].Cost + seg[seg[i].Next].Cost - EstimatedBits(merged);
  };
  std::vector<size_t> prev(segments);
  for (size_t i = 0; i < segments; ++i) {
    seg[i].Gain = gain(i);
    prev[i] = i - 1;
  }
  for (;;) {
    size_t best = segments;
    for (size_t i = 0; i < segments; i = seg[i].Next)
      if (seg[i].Gain > 0 && (best == segments || seg[i].Gain > seg[best].Gain)) best = i;
    if (best == segments) break;
    const size_t next = seg[best].Next;
    seg[best].Counts.Add(seg[next].Counts);
    seg[best].End = seg[next].End;
    seg[best].Cost = EstimatedBits(seg[best].Counts);
    seg[best].Next = seg[next].Next;
    if (seg[best].Next < segments) prev[seg[best].Next] = best;
    seg[best].Gain = gain(best);
    if (best > 0) seg[prev[best]].Gain = gain(prev[best]);
  }
  std::vector<size_t> ends;
  for (size_t i = 0; i < segments; i = seg[i].Next) ends.push_back(seg[i].End);
  return ends;
}

// ---------------------------------------------------------------------------------------
// Levels.

struct TLevel {
  int32_t Depth;   // links or tree nodes visited per search
  int32_t Nice;    // a match this long ends the search
  int32_t Lazy;    // a match shorter than this is checked against the next position (0: greedy)
  int32_t Good;    // from a match this long, the lazy check searches a quarter as deep
  int32_t Passes;  // shortest-path passes (0: hash-chain parsers)
};

constexpr TLevel Levels[LZHMaxLevel + 1] = {
    {0, 0, 0, 0, 0},         // unused
    {4, 16, 0, 0, 0},        // 1
    {8, 32, 0, 0, 0},        // 2
    {16, 64, 0, 0, 0},       // 3
    {16, 32, 16, 8, 0},      // 4
    {32, 64, 32, 16, 0},     // 5
    {64, 128, 128, 32, 0},   // 6
    {256, 258, 258, 64, 0},  // 7
    {40, 128, 0, 0, 2},      // 8
    {160, 258, 0, 0, 4},     // 9
};
static_assert(sizeof(Levels) / sizeof(Levels[0]) == LZHMaxLevel + 1, "one entry per level, index 0 unused");

// A 3-byte match this far back costs about as much as three literals.
constexpr int32_t TooFarForLength3 = 8192;
// Bytes of input per region: the unit of parsing, splitting and progress.
constexpr int32_t RegionBytes = 1 << 20;
constexpr int32_t OptimalRegionBytes = 1 << 18;
constexpr size_t MaxCachedMatches = size_t{1} << 22;  // 16 MiB of TMatch
static_assert(sizeof(TMatch) == 4, "the cache bound above counts 4 bytes a match");
constexpr size_t MaxPieceBytes = size_t{1} << 29;
static_assert(MaxPieceBytes + MatchWindow < (size_t{1} << 30), "positions stay below the finders' limit");

// ---------------------------------------------------------------------------------------
// Hash-chain parsers (levels 1-7).

class TChainParser {
public:
  explicit TChainParser(const TLevel &Level) : Level(Level) {}

  void Start(const uint8_t *ABase, int32_t AEnd, int32_t History) {
    Base = ABase;
    End = AEnd;
    Chains.Reset();
    Inserted = 0;
    for (; Inserted < History && Inserted + MinHashBytes <= End; ++Inserted) Chains.Insert(Base, Inserted);
    Inserted = History;
  }

  // Parses from Pos to at least RegionEnd (a match may run past it); returns the end.
  int32_t Parse(int32_t Pos, int32_t RegionEnd, std::vector<TLZItem> &Items) {
    while (Pos < RegionEnd) {
      if (Pos + MinHashBytes > End) {
        Items.push_back(Literal(Base[Pos++]));
        continue;
      }
      for (; Inserted < Pos; ++Inserted) Chains.Insert(Base, Inserted);
      int32_t dist = 0;
      int32_t len = Chains.FindAndInsert(Base, Pos, std::min(MaxMatchLength, End - Pos), MinMatchLength - 1,
                                         Level.Depth, Level.Nice, dist);
      Inserted = Pos + 1;
      if (len < MinMatchLength || (len == MinMatchLength && dist > TooFarForLength3)) {
        Items.push_back(Literal(Base[Pos++]));
        continue;
      }
      while (len < Level.Lazy && Pos + 1 + MinHashBytes <= End) {
        int32_t dist2 = 0;
        const int32_t len2 = Chains.FindAndInsert(Base, Pos + 1, std::min(MaxMatchLength, End - Pos - 1), len,
                                                  len >= Level.Good ? Level.Depth / 4 : Level.Depth, Level.Nice, dist2);
        Inserted = Pos + 2;
        if (len2 <= len || (len2 == MinMatchLength && dist2 > TooFarForLength3)) break;
        Items.push_back(Literal(Base[Pos++]));
        len = len2;
        dist = dist2;
      }
      Items.push_back(Match(len, dist));
      Pos += len;
      // The fast levels do not index the inside of long matches.
      if (Level.Lazy == 0 && len > Level.Nice) Inserted = Pos;
    }
    return Pos;
  }

private:
  const TLevel &Level;
  THashChains Chains;
  const uint8_t *Base = nullptr;
  int32_t End = 0;
  int32_t Inserted = 0;  // every position below this one is in the chains (or skipped)
};

// ---------------------------------------------------------------------------------------
// Shortest-path parser (levels 8-9).

class TOptimalParser {
public:
  explicit TOptimalParser(const TLevel &Level) : Level(Level) {}

  void Start(const uint8_t *ABase, int32_t AEnd, int32_t History) {
    Base = ABase;
    End = AEnd;
    Trees.Reset();
    for (int32_t p = 0; p < History && p + MinHashBytes <= End; ++p)
      Trees.Insert(Base, p, std::min(MaxMatchLength, End - p), Level.Depth, Level.Nice);
    Found = History;
  }

  // Parses from Pos towards RegionEnd into blocks: appends the items of all blocks in
  // order and the end of each block (an item count). Returns where the region ended,
  // which is before RegionEnd when the match cache filled up.
  int32_t Parse(int32_t Pos, int32_t RegionEnd, std::vector<TLZItem> &Items, std::vector<size_t> &BlockEnds) {
    RegionEnd = FindMatches(Pos, RegionEnd);
    // Cut into blocks by the statistics of a greedy parse, then price each block on
    // its own.
    std::vector<TLZItem> greedy;
    std::vector<int32_t> itemPos;
    for (int32_t p = Pos; p < RegionEnd;) {
      const TMatch *m = MatchesAt(p, Pos);
      const size_t n = MatchCount(p, Pos);
      itemPos.push_back(p);
      if (n && m[n - 1].Length >= MinMatchLength) {
        const int32_t len = std::min<int32_t>(m[n - 1].Length, RegionEnd - p);
        if (len >= MinMatchLength) {
          greedy.push_back(Match(len, m[n - 1].Dist));
          p += len;
          continue;
        }
      }
      greedy.push_back(Literal(Base[p++]));
    }
    const std::vector<size_t> ends = SplitIntoBlocks(greedy.data(), greedy.size());
    size_t first = 0;
    for (size_t end : ends) {
      const int32_t blockBegin = itemPos[first];
      const int32_t blockEnd = end < itemPos.size() ? itemPos[end] : RegionEnd;
      TSymbolCounts counts = TSymbolCounts::Of(greedy.data() + first, end - first);
      const size_t mark = Items.size();
      for (int32_t pass = 0; pass < Level.Passes; ++pass) {
        Items.resize(mark);
        SetCosts(counts);
        ShortestPath(blockBegin, blockEnd, Pos, Items);
        counts = TSymbolCounts::Of(Items.data() + mark, Items.size() - mark);
      }
      BlockEnds.push_back(Items.size());
      first = end;
    }
    return RegionEnd;
  }

private:
  // Caches the matches of every position from Pos on; returns where it stopped:
  // RegionEnd, or earlier once the cache holds MaxCachedMatches (inputs built so that
  // every position has dozens of matches would otherwise need a cache many times the
  // region's size).
  int32_t FindMatches(int32_t Pos, int32_t RegionEnd) {
    Starts.assign(static_cast<size_t>(RegionEnd - Pos) + 1, 0);
    Cache.clear();
    TMatch found[MaxMatchLength + 1];
    for (int32_t p = Pos; p < RegionEnd; ++p) {
      if (Cache.size() > MaxCachedMatches) RegionEnd = p;
      if (p == RegionEnd) break;
      Starts[static_cast<size_t>(p - Pos)] = static_cast<uint32_t>(Cache.size());
      if (p < Found || p + MinHashBytes > End) continue;
      const int32_t maxLen = std::min(MaxMatchLength, End - p);
      const int32_t n = Trees.FindAndInsert(Base, p, maxLen, Level.Depth, Level.Nice, found);
      Cache.insert(Cache.end(), found, found + n);
      Found = p + 1;
      // After a long match, only index the positions it covers.
      if (n && found[n - 1].Length >= std::min(Level.Nice, maxLen)) {
        const int32_t skipEnd = p + found[n - 1].Length;
        for (int32_t q = p + 1; q < skipEnd && q + MinHashBytes <= End; ++q)
          Trees.Insert(Base, q, std::min(MaxMatchLength, End - q), Level.Depth, Level.Nice);
        Found = skipEnd;
      }
    }
    Starts[static_cast<size_t>(RegionEnd - Pos)] = static_cast<uint32_t>(Cache.size());
    return RegionEnd;
  }

  const TMatch *MatchesAt(int32_t p, int32_t RegionBegin) const {
    return Cache.data() + Starts[static_cast<size_t>(p - RegionBegin)];
  }
  size_t MatchCount(int32_t p, int32_t RegionBegin) const {
    const size_t i = static_cast<size_t>(p - RegionBegin);
    return Starts[i + 1] - Starts[i];
  }

  // Prices in bits from the code lengths these counts would get; symbols without a code
  // are priced as one bit longer than the longest code.
  void SetCosts(const TSymbolCounts &Counts) {
    TSymbolCounts c = Counts;
    c.LitLen[EndOfBlock] = 1;
    uint8_t litLen[LitLenSymbols], dist[DistSymbols];
    CodeLengthsOf(c.LitLen.data(), LitLenSymbols, litLen);
    CodeLengthsOf(c.Dist.data(), DistSymbols, dist);
    auto priced = [](uint8_t *lens, int32_t n) {
      const uint8_t unused = static_cast<uint8_t>(std::min(15, *std::max_element(lens, lens + n) + 1));
      for (int32_t s = 0; s < n; ++s)
        if (!lens[s]) lens[s] = unused;
    };
    priced(litLen, LitLenSymbols);
    priced(dist, DistSymbols);
    for (int32_t b = 0; b < 256; ++b) LiteralCost[b] = litLen[b];
    for (int32_t len = MinMatchLength; len <= MaxMatchLength; ++len) {
      const int32_t s = LengthSlots[static_cast<size_t>(len)];
      LengthCost[len] = litLen[257 + s] + LengthTable[s].Extra;
    }
    for (int32_t s = 0; s < DistSymbols; ++s) DistCost[s] = dist[s] + DistanceTable[s].Extra;
  }

  void ShortestPath(int32_t Begin, int32_t BlockEnd, int32_t RegionBegin, std::vector<TLZItem> &Items) {
    const size_t n = static_cast<size_t>(BlockEnd - Begin);
    Cost.assign(n + 1, 0);
    Choice.resize(n);
    for (size_t k = n; k-- > 0;) {
      const int32_t p = Begin + static_cast<int32_t>(k);
      uint32_t best = LiteralCost[Base[p]] + Cost[k + 1];
      TLZItem choice = Literal(Base[p]);
      const TMatch *m = MatchesAt(p, RegionBegin);
      const size_t count = MatchCount(p, RegionBegin);
      const int32_t room = static_cast<int32_t>(n - k);
      int32_t len = MinMatchLength;
      for (size_t i = 0; i < count && len <= room; ++i) {
        const uint32_t distCost = DistCost[DistSlot(m[i].Dist)];
        const int32_t last = std::min<int32_t>(m[i].Length, room);
        for (; len <= last; ++len) {
          const uint32_t c = LengthCost[len] + distCost + Cost[k + static_cast<size_t>(len)];
          if (c < best) {
            best = c;
            choice = Match(len, m[i].Dist);
          }
        }
      }
      Cost[k] = best;
      Choice[k] = choice;
    }
    for (size_t k = 0; k < n;) {
      Items.push_back(Choice[k]);
      k += Choice[k].Length ? Choice[k].Length : 1;
    }
  }

  const TLevel &Level;
  TBinaryTrees Trees;
  const uint8_t *Base = nullptr;
  int32_t End = 0;
  int32_t Found = 0;  // every position below this one is in the trees
  std::vector<TMatch> Cache;
  std::vector<uint32_t> Starts;
  std::vector<uint32_t> Cost;
  std::vector<TLZItem> Choice;
  uint32_t LiteralCost[256] = {};
  uint32_t LengthCost[MaxMatchLength + 1] = {};
  uint32_t DistCost[DistSymbols] = {};
};

// Compresses Data[0, Size) into Writer in pieces of at most PieceBytes, each piece with
// a fresh parser first shown the window before it (reaching back at most HistoryBytes
// before Data); the last block is final when Last, and an empty Last input is one empty
// block. Returns the CRC register over Data alone, from FFFFFFFF.
uint32_t CompressPieces(TPayloadWriter &Writer, const uint8_t *Data, size_t Size, size_t HistoryBytes, bool Last,
                        int Level, size_t PieceBytes, const TCompressProgress &Progress) {
  uint32_t crc = 0xFFFFFFFFu;
  PieceBytes = std::clamp<size_t>(PieceBytes, 1, MaxPieceBytes);
  const TLevel &level = Levels[std::clamp(Level, LZHMinLevel, LZHMaxLevel)];
  if (Size == 0 && Last) Writer.WriteBlock(nullptr, 0, true);

  std::unique_ptr<TChainParser> chains;
  std::unique_ptr<TOptimalParser> optimal;
  if (level.Passes)
    optimal = std::make_unique<TOptimalParser>(level);
  else
    chains = std::make_unique<TChainParser>(level);
  std::vector<TLZItem> items;
  std::vector<size_t> blockEnds;

  for (size_t pieceBegin = 0; pieceBegin < Size;) {
    const size_t history = std::min<size_t>(pieceBegin + HistoryBytes, MatchWindow);
    const size_t pieceEnd = pieceBegin + std::min(Size - pieceBegin, PieceBytes);
    const uint8_t *base = Data + pieceBegin - history;
    const int32_t end = static_cast<int32_t>(pieceEnd - pieceBegin + history);
    int32_t pos = static_cast<int32_t>(history);
    if (optimal)
      optimal->Start(base, end, pos);
    else
      chains->Start(base, end, pos);
    while (pos < end) {
      items.clear();
      blockEnds.clear();
      int32_t next;
      if (optimal) {
        next = optimal->Parse(pos, std::min(end, pos + OptimalRegionBytes), items, blockEnds);
      } else {
        next = chains->Parse(pos, std::min(end, pos + RegionBytes), items);
        blockEnds = SplitIntoBlocks(items.data(), items.size());
      }
      crc = CrcUpdateFast(base + pos, static_cast<size_t>(next - pos), crc);
      const bool last = Last && next == end && pieceEnd == Size;
      size_t first = 0;
      for (size_t b = 0; b < blockEnds.size(); ++b) {
        Writer.WriteBlock(items.data() + first, blockEnds[b] - first, last && b + 1 == blockEnds.size());
        first = blockEnds[b];
      }
      pos = next;
      if (Progress) Progress(pieceEnd - static_cast<size_t>(end - pos), Size);
    }
    pieceBegin = pieceEnd;
  }
  return crc;
}

}  // namespace

void LZHCompressInPieces(const uint8_t *Data, size_t Size, TStream &Output, int Level, size_t PieceBytes,
                         const TCompressProgress &Progress) {
  TPayloadWriter writer(Output, true);
  writer.Finish(CompressPieces(writer, Data, Size, 0, true, Level, PieceBytes, Progress));
}

void LZHCompress(const uint8_t *Data, size_t Size, TStream &Output, int Level, const TCompressProgress &Progress) {
  LZHCompressInPieces(Data, Size, Output, Level, MaxPieceBytes, Progress);
}

std::vector<uint8_t> LZHCompress(const uint8_t *Data, size_t Size, int Level) {
  TMemoryStream stream;
  LZHCompress(Data, Size, stream, Level);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// ---------------------------------------------------------------------------------------
// Chunks.

static_assert(LZHChunkHistoryBytes == MatchWindow, "a chunk's parser sees the whole window before it");

TLZHChunk LZHCompressChunk(const uint8_t *Data, size_t Size, size_t HistoryBytes, bool Last, int Level,
                           const TCompressProgress &Progress) {
  TLZHChunk chunk;
  TByteVectorStream bits(chunk.Bits);
  TPayloadWriter writer(bits, false);
  chunk.Crc = CompressPieces(writer, Data, Size, HistoryBytes, Last, Level, MaxPieceBytes, Progress);
  chunk.BitCount = writer.EndChunk();
  chunk.InputBytes = Size;
  chunk.Bits.shrink_to_fit();
  return chunk;
}

// The chunks' bits are joined at any bit offset: each byte of a chunk is shifted by the
// bits already pending. The joined size is known beforehand, so the stream is reserved
// once and grows only as it is written, while every chunk is freed once copied.
std::vector<uint8_t> LZHJoinChunks(std::vector<TLZHChunk> Chunks) {
  uint64_t bitCount = 16 + 32;  // magic number, check value
  for (const TLZHChunk &chunk : Chunks) bitCount += chunk.BitCount;
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>((bitCount + 7) / 8 + 2));
  uint32_t pending = 0;  // bits not yet a whole byte, the first in bit 0
  int32_t pendingCount = 0;
  auto append = [&](uint32_t value, int32_t count) {  // count 0..16
    pending |= value << pendingCount;
    for (pendingCount += count; pendingCount >= 8; pendingCount -= 8, pending >>= 8)
      out.push_back(static_cast<uint8_t>(pending));
  };
  append(LZHMagic, 16);
  uint32_t crc = 0xFFFFFFFFu;
  for (TLZHChunk &chunk : Chunks) {
    const size_t whole = static_cast<size_t>(chunk.BitCount / 8);
    const int32_t rest = static_cast<int32_t>(chunk.BitCount % 8);
    if (pendingCount == 0)
      out.insert(out.end(), chunk.Bits.begin(), chunk.Bits.begin() + static_cast<ptrdiff_t>(whole));
    else
      for (size_t i = 0; i < whole; ++i) append(chunk.Bits[i], 8);
    if (rest) append(chunk.Bits[whole] & BitMask(rest), rest);
    crc = CrcCombine(crc, chunk.Crc, chunk.InputBytes);
    std::vector<uint8_t>().swap(chunk.Bits);
  }
  append(crc & 0xFFFF, 16);
  append(crc >> 16, 16);
  if (pendingCount) append(0, 8 - pendingCount);
  append(0, 16);
  return out;
}
