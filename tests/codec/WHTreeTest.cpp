// THTree and its descendants: canonical codes, the multi-level table, symbol decoding,
// the fixed trees and the dynamic header reader.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestBits.h"
#include "codec/deflate/reference/LZH.h"
#include "codec/deflate/reference/WHTree.h"

namespace {

// A tree of lengths.size() symbols with those lengths and its codes assigned.
std::unique_ptr<THTree> TreeOf(const std::vector<int> &lengths, TBitsStream *bits = nullptr) {
  auto tree = std::make_unique<THTree>(static_cast<int32_t>(lengths.size()) - 1, bits);
  for (size_t s = 0; s < lengths.size(); ++s) tree->Items[static_cast<int32_t>(s)]->Len = lengths[s];
  tree->AssignCodes();
  return tree;
}

// The symbol of a root entry, -1 for an empty one, -2 for a link to a sub-table.
int RootSymbol(const THTree &tree, int index) {
  const TDecodeEntry &e = tree.Table->Entries[index];
  if (e.SubBits != 0) return -2;
  return e.Target.Literal ? e.Target.Literal->Value : -1;
}

std::string MessageOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const Exception &e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "";
}

TEST(WHTree, ReverseBits) {
  EXPECT_EQ(ReverseBits(0x1, 1), 0x1);
  EXPECT_EQ(ReverseBits(0x6, 3), 0x3);  // 110 -> 011
  EXPECT_EQ(ReverseBits(0x1, 16), 0x8000);
  EXPECT_EQ(ReverseBits(0xFFF0, 4), 0x0);  // only the low Len bits count
  EXPECT_EQ(ReverseBits(0xABCD, 0), 0);
}

// The example code of RFC 1951 section 3.2.2, symbols A..H.
TEST(WHTree, RfcExampleCodesAndTable) {
  auto tree = TreeOf({3, 3, 3, 3, 3, 2, 4, 4});
  const uint16_t codes[] = {2, 6, 1, 5, 3, 0, 7, 15};
  for (int s = 0; s < 8; ++s) EXPECT_EQ(tree->Items[s]->Code, codes[s]) << s;
  EXPECT_EQ(tree->MaxLen(), 4);
  tree->BuildTable();
  EXPECT_EQ(tree->RootBits, 4);
  ASSERT_EQ(tree->Table->HighIndex, 15);
  enum { A, B, C, D, E, F, G, H };
  const int expected[16] = {F, C, A, E, F, D, B, G, F, C, A, E, F, D, B, H};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(RootSymbol(*tree, i), expected[i]) << i;
}

TEST(WHTree, FixedLiteralTreeTable) {
  TFixedHTree tree(0, nullptr);
  ASSERT_EQ(tree.LastSymbol, 287);
  tree.AssignCodes();
  tree.BuildTable();
  EXPECT_EQ(tree.RootBits, 7);
  int leaves = 0, links = 0;
  for (int i = 0; i <= tree.Table->HighIndex; ++i) {
    const TDecodeEntry &e = tree.Table->Entries[i];
    if (e.SubBits == 0) {
      ASSERT_NE(e.Target.Literal, nullptr);
      EXPECT_EQ(e.Target.Literal->Len, 7);
      ++leaves;
      continue;
    }
    ++links;
    ASSERT_EQ(e.SubBits, 2);
    const TDecodeTable &sub = *e.Target.SubTable;
    ASSERT_EQ(sub.HighIndex, 3);
    // An 8-bit code fills two entries of its 2-bit sub-table, a 9-bit code one.
    for (int j = 0; j < 4; ++j) {
      const TLiteral *lit = sub.Entries[j].Target.Literal;
      ASSERT_NE(lit, nullptr);
      if (lit->Len == 8)
        EXPECT_EQ(sub.Entries[j ^ 2].Target.Literal, lit);
      else
        EXPECT_EQ(lit->Len, 9);
    }
  }
  EXPECT_EQ(leaves, 24);
  EXPECT_EQ(links, 104);
}

TEST(WHTree, FixedDistanceTreeHasTwoEmptyEntries) {
  TFixedHTree tree(0, nullptr);
  ASSERT_TRUE(tree.Dist);
  EXPECT_EQ(tree.Dist->LastSymbol, 29);
  tree.Dist->AssignCodes();
  tree.Dist->BuildTable();
  EXPECT_EQ(tree.Dist->RootBits, 5);
  for (int i = 0; i < 32; ++i) {
    const int expected = (i == 15 || i == 31) ? -1 : ReverseBits(static_cast<uint16_t>(i), 5);
    EXPECT_EQ(RootSymbol(*tree.Dist, i), expected) << i;
  }
}

// Writes every symbol's code, then a marker, and decodes them back: each decode must
// return its symbol and consume exactly Len bits.
void ExpectDecodesEverySymbol(const std::vector<int> &lengths) {
  auto probe = TreeOf(lengths);
  TTestBits w;
  std::vector<int> sent;
  for (int round = 0; round < 2; ++round)
    for (int s = 0; s <= probe->LastSymbol; ++s) {
      const TLiteral *lit = probe->Items[s];
      if (lit->Len == 0) continue;
      w.Code(ReverseBits(lit->Code, lit->Len), lit->Len);
      sent.push_back(s);
    }
  w.Field(0x5A5, 11);
  const std::vector<uint8_t> bytes = w.Finish();
  TCustomMemoryStream in(bytes.data(), bytes.size());
  TBitsStream bits(&in);
  auto tree = TreeOf(lengths, &bits);
  for (int s : sent) ASSERT_EQ(tree->DecodeSymbol(), s);
  EXPECT_EQ(ReadField(bits, 11), 0x5A5u);
}

TEST(WHTree, DecodesEverySymbolOfVariedCodes) {
  ExpectDecodesEverySymbol({3, 3, 3, 3, 3, 2, 4, 4});
  ExpectDecodesEverySymbol({1});                                                      // single 1-bit code
  ExpectDecodesEverySymbol({2, 0, 3, 1, 0, 3});                                       // complete, with gaps
  ExpectDecodesEverySymbol({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15});  // four levels
  ExpectDecodesEverySymbol({2, 9, 9, 12, 15, 4});                                     // incomplete
  std::vector<int> fixed(288);
  for (int s = 0; s < 288; ++s) fixed[s] = s <= 143 ? 8 : s <= 255 ? 9 : s <= 279 ? 7 : 8;
  ExpectDecodesEverySymbol(fixed);
}

TEST(WHTree, FifteenBitCodesUseFourLevels) {
  auto tree = TreeOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15});
  tree->BuildTable();
  EXPECT_EQ(tree->RootBits, 7);
  // The all-ones path leads to the two 15-bit codes: widths 7, 3, 3, 2.
  const TDecodeEntry *e = &tree->Table->Entries[127];
  std::vector<int> widths;
  while (e->SubBits != 0) {
    widths.push_back(e->SubBits);
    e = &e->Target.SubTable->Entries[e->Target.SubTable->HighIndex];
  }
  EXPECT_EQ(widths, (std::vector<int>{3, 3, 2}));
  EXPECT_EQ(e->Target.Literal->Value, 15);
}

TEST(WHTree, SingleOneBitCode) {
  const std::vector<uint8_t> bytes = {0x02};  // bit 0 then bit 1
  TCustomMemoryStream in(bytes.data(), bytes.size());
  TBitsStream bits(&in);
  auto tree = TreeOf({0, 0, 1}, &bits);
  EXPECT_EQ(tree->DecodeSymbol(), 2);
  EXPECT_EQ(tree->RootBits, 1);
  EXPECT_EQ(MessageOf([&] { tree->DecodeSymbol(); }), "ELZHError: Incorrect format");
}

TEST(WHTree, TreeWithoutCodesFailsWithListIndexZero) {
  auto tree = TreeOf({0, 0, 0, 0});
  EXPECT_EQ(MessageOf([&] { tree->DecodeSymbol(); }), "EListError: List index out of bounds (0)");
  EXPECT_EQ(tree->Table, nullptr);
}

// Over-subscribed lengths are refused when the table is built, whatever their depth.
TEST(WHTree, OverSubscribedLengthsAreIncorrectFormat) {
  const std::vector<std::vector<int>> cases = {
      {1, 1, 1},
      {2, 2, 2, 2, 3},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15},
      std::vector<int>(30, 4),
  };
  for (const auto &lengths : cases) {
    auto tree = TreeOf(lengths);
    EXPECT_EQ(MessageOf([&] { tree->BuildTable(); }), "ELZHError: Incorrect format");
    EXPECT_EQ(tree->Table, nullptr);
  }
}

// Lengths without AssignCodes give colliding codes: refused, never an overwrite.
TEST(WHTree, CollidingCodesAreIncorrectFormat) {
  THTree tree(3, nullptr);
  for (int s = 0; s < 4; ++s) tree.Items[s]->Len = 2;  // all codes left at 0
  EXPECT_EQ(MessageOf([&] { tree.BuildTable(); }), "ELZHError: Incorrect format");
  EXPECT_EQ(tree.Table, nullptr);
}

TEST(WHTree, AssignCodesDiscardsTheTable) {
  auto tree = TreeOf({1, 1});
  tree->BuildTable();
  ASSERT_NE(tree->Table, nullptr);
  tree->AssignCodes();
  EXPECT_EQ(tree->Table, nullptr);
  tree->FreeTable();  // nothing to free
}

// Dynamic headers, written with a code-length code that gives every one of the 19
// code-length symbols 5 bits (incomplete, which the reader accepts): symbol s is then
// sent as the 5-bit canonical code s.
struct THeaderBits {
  TTestBits w;
  THeaderBits(int hlit, int hdist) {
    w.Field(static_cast<uint32_t>(hlit), 5).Field(static_cast<uint32_t>(hdist), 5).Field(15, 4);  // HLIT HDIST HCLEN
    for (int k = 0; k < 19; ++k) w.Field(5, 3);  // code-length code lengths, all 5
  }
  THeaderBits &Len(int v) {
    w.Code(static_cast<uint32_t>(v), 5);
    return *this;
  }
  THeaderBits &Repeat(int x) {
    w.Code(16, 5).Field(static_cast<uint32_t>(x), 2);
    return *this;
  }  // 3 + x
  THeaderBits &Zeros(int x) {
    w.Code(17, 5).Field(static_cast<uint32_t>(x), 3);
    return *this;
  }  // 3 + x
  THeaderBits &LongZeros(int x) {
    w.Code(18, 5).Field(static_cast<uint32_t>(x), 7);
    return *this;
  }  // 11 + x
};

std::unique_ptr<TDynamicHTree> Read(const THeaderBits &h, std::string *error = nullptr) {
  const std::vector<uint8_t> bytes = h.w.Finish();
  TCustomMemoryStream in(bytes.data(), bytes.size());
  TBitsStream bits(&in);
  try {
    auto tree = TDynamicHTree::ReadTree(&bits);
    tree->Bits = nullptr;
    tree->Dist->Bits = nullptr;
    return tree;
  } catch (const Exception &e) {
    if (error) *error = std::string(e.ClassName()) + ": " + e.Message();
  }
  return nullptr;
}

std::vector<int> Lengths(const THTree &tree) {
  std::vector<int> out;
  for (int s = 0; s <= tree.LastSymbol; ++s) out.push_back(tree.Items[s]->Len);
  return out;
}

TEST(WHTree, ReadTreeRepeatRules) {
  THeaderBits h(0, 0);  // 257 + 1 lengths
  h.Repeat(0)           // 16 first: repeats the initial 0 three times (0..2)
      .Len(8)           // 3
      .Repeat(1)        // 4..7 = 8
      .Zeros(0)         // 8..10 = 0
      .Repeat(0)        // 11..13 = 0: a 16 after 17 repeats 0
      .Len(9)           // 14
      .LongZeros(127)   // 15..152
      .LongZeros(92)    // 153..255
      .Len(7)           // 256
      .Len(4);          // distance 0
  auto tree = Read(h);
  ASSERT_TRUE(tree);
  std::vector<int> lit = Lengths(*tree);
  std::vector<int> expected(288, 0);
  for (int i = 3; i <= 7; ++i) expected[i] = 8;
  expected[14] = 9;
  expected[256] = 7;
  EXPECT_EQ(lit, expected);
  std::vector<int> dist(30, 0);
  dist[0] = 4;
  EXPECT_EQ(Lengths(*tree->Dist), dist);
}

TEST(WHTree, ReadTreeRunsCrossIntoDistancesAndPastTheEnd) {
  THeaderBits h(0, 1);  // 257 + 2 lengths
  h.LongZeros(127)      // 0..137
      .LongZeros(105)   // 138..253
      .Len(6)           // 254
      .Repeat(3);       // 255, 256, distances 0..3: carried out whole past 259
  auto tree = Read(h);
  ASSERT_TRUE(tree);
  for (int s = 254; s <= 256; ++s) EXPECT_EQ(tree->Items[s]->Len, 6) << s;
  EXPECT_EQ(tree->Items[257]->Len, 0);
  std::vector<int> dist(30, 0);
  for (int d = 0; d <= 3; ++d) dist[d] = 6;
  EXPECT_EQ(Lengths(*tree->Dist), dist);
}

TEST(WHTree, ReadTreeListIndexErrors) {
  std::string error;
  {
    THeaderBits h(0, 30);  // 31 distance lengths: the 31st fails
    h.LongZeros(127).LongZeros(108).Zeros(7).Zeros(7).Zeros(7).Len(0);
    EXPECT_FALSE(Read(h, &error));
    EXPECT_EQ(error, "EListError: List index out of bounds (30)");
  }
  {
    THeaderBits h(0, 29);  // a run that passes the 30th distance symbol
    h.LongZeros(127).LongZeros(108).Zeros(7).Zeros(7).Zeros(3).Zeros(2);
    EXPECT_FALSE(Read(h, &error));
    EXPECT_EQ(error, "EListError: List index out of bounds (30)");
  }
  {
    TTestBits w;  // HCLEN 0 and four zero code-length lengths: no code-length code at all
    w.Field(0, 5).Field(0, 5).Field(0, 4).Field(0, 12);
    THeaderBits h(0, 0);
    h.w = w;
    EXPECT_FALSE(Read(h, &error));
    EXPECT_EQ(error, "EListError: List index out of bounds (0)");
  }
  {
    TTestBits w;  // code-length lengths 1, 1, 1: over-subscribed
    w.Field(0, 5).Field(0, 5).Field(0, 4).Field(1, 3).Field(1, 3).Field(1, 3).Field(0, 3);
    THeaderBits h(0, 0);
    h.w = w;
    EXPECT_FALSE(Read(h, &error));
    EXPECT_EQ(error, "ELZHError: Incorrect format");
  }
  {
    THeaderBits h(0, 0);  // header cut short
    h.LongZeros(127);
    EXPECT_FALSE(Read(h, &error));
    EXPECT_EQ(error, "ELZHError: End of input stream");
  }
}

}  // namespace
