// Huffman code tables of the payload codec.
//
// THTree holds one alphabet: a TLiteral per symbol (Items[s] is symbol s) with its code
// length and its canonical code stored bit-reversed (first bit sent is bit 0). The
// decoder sets lengths (TFixedHTree's constructor or TDynamicHTree::ReadTree), calls
// AssignCodes, then DecodeSymbol, which builds a multi-level TDecodeTable on first use.
// A literal/length tree owns its distance tree (Dist).
// The writer half (BuildTree, SetParent, LimitLength, WriteHeader, WriteTree, ...) builds
// lengths from symbol counts and writes block headers; it lives in WHTreeBuild.cpp.
// Decoding errors: a bit pattern without a code, and lengths that over-subscribe the
// code space (found when that tree's table is built), raise ELZHError "Incorrect
// format"; a tree without codes and too many distance lengths raise the list index
// error "List index out of bounds (%d)".
#pragma once

#include <cstdint>
#include <memory>

#include "codec/deflate/reference/BitsStream.h"
#include "codec/deflate/LZHFormat.h"
#include "rtl/Classes.h"

// One symbol of a tree, or an inner node of the code construction.
class TLiteral {
public:
  explicit TLiteral(int32_t Value) : Value(Value) {}
  // Code construction: attaches this node to AParent (or detaches it with nullptr) and
  // keeps the depths (Len) of the subtree right.
  void SetParent(TLiteral *AParent);

  TLiteral *Parent = nullptr;  // code construction only
  int32_t Len = 0;             // code length, 0 = no code; depth for construction nodes
  uint16_t Code = 0;           // canonical code, bit-reversed
  int32_t Count = 0;           // code construction only: frequency
  TLiteral *Left = nullptr;    // code construction only
  TLiteral *Right = nullptr;   // code construction only
  int32_t Value;               // symbol number (16-bit number in a 32-bit field)
};

struct TDecodeTable;

// One entry of a table level: a leaf (SubBits 0, Target.Literal), a link to a
// sub-table SubBits wide (Target.SubTable), or empty (SubBits 0, Target.Literal nil).
struct TDecodeEntry {
  uint16_t SubBits = 0;
  union {
    TLiteral *Literal;
    TDecodeTable *SubTable;
  } Target{nullptr};
};

// One level of a decoding table, indexed by the next w bits of the stream (first
// stream bit as bit 0). A level owns its sub-tables.
struct TDecodeTable {
  explicit TDecodeTable(int32_t Width)
      : HighIndex(static_cast<uint8_t>((1 << Width) - 1)), Entries(new TDecodeEntry[size_t{1} << Width]) {}
  uint8_t HighIndex;  // number of entries - 1: 2^w - 1, at most 127
  std::unique_ptr<TDecodeEntry[]> Entries;
};

class THTree {
public:
  // Items gets LastSymbol + 1 new TLiterals with values 0..LastSymbol.
  THTree(int32_t LastSymbol, TBitsStream *Bits);
  virtual ~THTree();
  THTree(const THTree &) = delete;
  THTree &operator=(const THTree &) = delete;

  // Constructs a T with (LastSymbol, Bits), then makes it own Dist and gives Dist the
  // same bit stream.
  template <class T>
  static std::unique_ptr<T> CreateWithDist(int32_t LastSymbol, TBitsStream *Bits, std::unique_ptr<THTree> Dist) {
    std::unique_ptr<T> tree(new T(LastSymbol, Bits));
    tree->Dist = std::move(Dist);
    if (tree->Dist) tree->Dist->Bits = Bits;
    return tree;
  }

  // Code construction: sum of Len x Count over the symbols.
  virtual int32_t TotalBits();
  // Code construction: stores Final, writes the final-block flag, assigns the codes.
  virtual void WriteHeader(bool Final);

  // Canonical codes from the lengths (RFC 1951 3.2.2), stored reversed; drops the table.
  void AssignCodes();
  // Largest Len over the symbols, 0 when none has a code.
  int32_t MaxLen() const;
  // Builds Table and RootBits. Raises "List index out of bounds (0)" when no symbol has
  // a code and ELZHError "Incorrect format" when the lengths over-subscribe the code space.
  void BuildTable();
  // Releases the decoding table with its sub-tables; nothing when there is none.
  void FreeTable();
  // Reads one symbol from Bits (building the table first if needed), returns its Value.
  uint16_t DecodeSymbol();

  // Code construction (see WHTreeBuild.cpp).
  void WriteSymbol(uint16_t Symbol);
  void LimitLength(int32_t MaxBits);
  // LimitLength from MaxLen - 1 down to Limit, then the unused code space given back
  // (general-purpose decoders reject incomplete codes).
  void LimitTo(int32_t Limit);
  int32_t MostFrequentOfLen(int32_t Len) const;
  int32_t LeastFrequentOfLen(int32_t Len) const;

  int32_t LastSymbol;
  TList<TLiteral> Items;          // owned, with every TLiteral in it
  bool Final = false;             // final-block flag recorded by WriteHeader
  std::unique_ptr<THTree> Dist;   // distance tree of a literal/length tree, or empty
  TBitsStream *Bits;              // not owned
  TDecodeTable *Table = nullptr;  // owned root level, nil until built
  uint16_t RootBits = 0;          // width of the root level

private:
  TDecodeTable *BuildLevel(int32_t Level, int32_t MaxBits, const TList<TLiteral> &Sorted, int32_t &Cursor,
                           int32_t &Cum);
};

// The fixed codes of RFC 1951 3.2.6: 288 literal/length symbols and a distance tree of
// 30 symbols of length 5. Ignores LastSymbol. Assigns no codes.
class TFixedHTree : public THTree {
public:
  TFixedHTree(int32_t LastSymbol, TBitsStream *Bits);
  void WriteHeader(bool Final) override;
};

class TDynamicHTree : public THTree {
public:
  using THTree::THTree;

  // Reads one dynamic block header (RFC 1951 3.2.7) from Bits: a literal/length tree of
  // 288 symbols owning a distance tree of 30, lengths set, no codes assigned.
  static std::unique_ptr<TDynamicHTree> ReadTree(TBitsStream *Bits);

  // Code construction (see WHTreeBuild.cpp).
  void WriteHeader(bool Final) override;
  void BuildTree();
  void WriteTree();
};
