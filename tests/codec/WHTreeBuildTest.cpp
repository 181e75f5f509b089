// The writer half of the tree classes: code lengths from counts (exact tie-breaks and
// inner nodes), stepwise length limiting and the giving back of unused code space, the
// run-length coding of a tree description read back field by field, and block headers
// read back by the decoder's own header reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/deflate/reference/BitsStream.h"
#include "codec/deflate/reference/LZH.h"
#include "codec/deflate/reference/WHTree.h"

namespace {

// Stops at LastSymbol because BuildTree appends its inner nodes to Items after the symbols, and
// those carry depths too.
std::vector<int32_t> LengthsOf(const THTree &tree) {
  std::vector<int32_t> lens;
  for (int32_t s = 0; s <= tree.LastSymbol; ++s) lens.push_back(tree.Items[s]->Len);
  return lens;
}

// counts may be shorter than the alphabet; the symbols after it keep the count they were
// constructed with. The tree gets no bit stream, so it suits only tests that write nothing.
std::unique_ptr<TDynamicHTree> TreeWithCounts(int32_t lastSymbol, const std::vector<int32_t> &counts) {
  auto tree = std::make_unique<TDynamicHTree>(lastSymbol, nullptr);
  for (size_t s = 0; s < counts.size(); ++s) tree->Items[static_cast<int32_t>(s)]->Count = counts[s];
  return tree;
}

// n must not exceed lens.size(); unlike First below, nothing clamps it.
std::vector<int32_t> Prefix(const std::vector<int32_t> &lens, size_t n) {
  return std::vector<int32_t>(lens.begin(), lens.begin() + static_cast<std::ptrdiff_t>(n));
}

// Code space used, in units of 2^-15.
int32_t KraftSum(const THTree &tree) {
  // A code of length L takes 2^(15-L) units: 16384 for one bit, 1 for fifteen. A complete code
  // adds up to exactly 1 << 15. Lengths above 15 would make the shift count negative.
  int32_t sum = 0;
  for (int32_t s = 0; s <= tree.LastSymbol; ++s)
    if (tree.Items[s]->Len) sum += 1 << (15 - tree.Items[s]->Len);
  return sum;
}

TEST(BuildTree, NoCountedSymbolMakesNothing) {
  auto tree = TreeWithCounts(18, {});
  tree->BuildTree();
  EXPECT_EQ(tree->Items.Count(), 19);
  EXPECT_EQ(tree->MaxLen(), 0);
}

TEST(BuildTree, OneCountedSymbolGetsTheOneBitCodeZero) {
  auto tree = TreeWithCounts(29, {0, 0, 0, 7});
  tree->BuildTree();
  // Still only the 30 symbols: a lone symbol gets its length without an inner node being made.
  EXPECT_EQ(tree->Items.Count(), 30);
  EXPECT_EQ(LengthsOf(*tree), (std::vector<int32_t>{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  tree->AssignCodes();
  EXPECT_EQ(tree->Items[3]->Code, 0);
}

TEST(BuildTree, FiveEqualCountsGiveTheDocumentedNodes) {
  auto tree = TreeWithCounts(4, {1, 1, 1, 1, 1});
  tree->BuildTree();
  EXPECT_EQ(LengthsOf(*tree), (std::vector<int32_t>{2, 2, 3, 3, 2}));
  // Five leaves and four inner nodes. This has to stop the test on failure, since the loop below
  // indexes items 5 to 8.
  ASSERT_EQ(tree->Items.Count(), 9);
  struct TNode {
    int32_t value, right, left, count;
  };
  // Merge order with ties: 0 and 1 make node 5, 2 and 3 make node 6, both with count 2. Symbol 4
  // (count 1) then pairs with the newer node 6, not with 5, giving node 7 with count 3, and 5
  // joins 7 in the root. Right holds the node that was taken first.
  const TNode nodes[] = {{5, 0, 1, 2}, {6, 2, 3, 2}, {7, 4, 6, 3}, {8, 5, 7, 5}};
  for (const TNode &n : nodes) {
    const TLiteral *node = tree->Items[n.value];
    EXPECT_EQ(node->Value, n.value);
    EXPECT_EQ(node->Right->Value, n.right) << "node " << n.value;
    EXPECT_EQ(node->Left->Value, n.left) << "node " << n.value;
    EXPECT_EQ(node->Count, n.count) << "node " << n.value;
    EXPECT_EQ(node->Right->Parent, node);
    EXPECT_EQ(node->Left->Parent, node);
  }
  EXPECT_EQ(tree->Items[8]->Parent, nullptr);
  EXPECT_EQ(tree->Items[8]->Len, 0) << "the root has depth 0";
}

TEST(BuildTree, EqualCountsNeverMoveANode) {
  // Symbols 1 and 2 merge into a node of count 2, which ties with symbols 3 and 4 and is merged
  // with 3 at once. Pairing 3 with 4 instead would give lengths 1, 3, 3, 3, 3 and the same 28 bits
  // in total, so only the exact lengths reveal a changed tie-break.
  auto tree = TreeWithCounts(4, {10, 1, 1, 2, 2});
  tree->BuildTree();
  EXPECT_EQ(LengthsOf(*tree), (std::vector<int32_t>{1, 4, 4, 3, 2}));
}

TEST(SetParent, DeepensAndFlattensTheWholeSubtree) {
  TLiteral a(0), b(1), n(2), p(3);
  // The child links must exist before n itself gets a parent, because the change of depth travels
  // down through Left and Right.
  n.Left = &a;
  n.Right = &b;
  a.SetParent(&n);
  b.SetParent(&n);
  n.SetParent(&p);
  EXPECT_EQ(a.Len, 2);
  EXPECT_EQ(n.Len, 1);
  n.SetParent(&a);  // re-linking keeps the depths
  EXPECT_EQ(a.Len, 2);
  // Depths move only when a parent is gained or lost: gaining p took a from 1 to 2, swapping p for
  // another parent changed nothing, and losing the parent takes one level off n, a and b.
  n.SetParent(nullptr);
  EXPECT_EQ(n.Len, 0);
  EXPECT_EQ(a.Len, 1);
  EXPECT_EQ(b.Len, 1);
}

TEST(LimitLength, FibonacciCountsLimitedToSeven) {
  auto tree = TreeWithCounts(18, {1, 1, 2, 3, 5, 8, 13, 21, 34});
  tree->BuildTree();
  EXPECT_EQ(Prefix(LengthsOf(*tree), 9), (std::vector<int32_t>{8, 8, 7, 6, 5, 4, 3, 2, 1}));
  // Each call lowers the maximum by one bit, so the limit is approached from MaxLen() - 1
  // downwards. Here that is a single step: the two 8-bit codes become 7 bits, which needs 1/128
  // more code space, and symbol 3 pays for it by going from 6 to 7 bits.
  for (int32_t n = tree->MaxLen() - 1; n >= 7; --n) tree->LimitLength(n);
  EXPECT_EQ(Prefix(LengthsOf(*tree), 9), (std::vector<int32_t>{7, 7, 7, 7, 5, 4, 3, 2, 1}));
  EXPECT_EQ(KraftSum(*tree), 1 << 15);
}

TEST(LimitLength, StepsDownFromTenBits) {
  auto tree = TreeWithCounts(18, {1, 1, 1, 1, 2, 4, 6, 6, 7, 18, 30, 51, 78});
  tree->BuildTree();
  EXPECT_EQ(Prefix(LengthsOf(*tree), 13), (std::vector<int32_t>{10, 10, 10, 10, 8, 7, 6, 6, 6, 4, 3, 2, 1}));
  // Four codes going from 10 to 9 bits need 4/1024 more space, exactly what symbol 5 frees by
  // going from 7 to 8. The step to 8 balances in the same way, with symbol 6 going from 6 to 7.
  tree->LimitLength(9);
  EXPECT_EQ(Prefix(LengthsOf(*tree), 13), (std::vector<int32_t>{9, 9, 9, 9, 8, 8, 6, 6, 6, 4, 3, 2, 1}));
  tree->LimitLength(8);
  EXPECT_EQ(Prefix(LengthsOf(*tree), 13), (std::vector<int32_t>{8, 8, 8, 8, 8, 8, 7, 6, 6, 4, 3, 2, 1}));
  // Six codes going from 8 to 7 bits need 3/128. Symbol 7 frees 1/128 (6 to 7) and symbol 9 frees
  // 4/128 (4 to 5), which is 2/128 more than needed.
  tree->LimitLength(7);
  EXPECT_EQ(Prefix(LengthsOf(*tree), 13), (std::vector<int32_t>{7, 7, 7, 7, 7, 7, 7, 7, 6, 5, 3, 2, 1}));
  EXPECT_EQ(KraftSum(*tree), (1 << 15) / 64 * 63) << "the steps alone leave 1/64 of the code space unused";
}

// The steps above leave an incomplete code, which zlib and other general-purpose
// inflaters reject in a header; LimitTo gives the space back by shortening codes only.
TEST(LimitTo, FillsTheCodeSpaceTheStepsLeaveUnused) {
  auto tree = TreeWithCounts(18, {1, 1, 1, 1, 2, 4, 6, 6, 7, 18, 30, 51, 78});
  tree->BuildTree();
  // The unused 1/64 is just what symbol 8 costs when it goes from 6 to 5 bits. Symbol 9 is more
  // frequent, but going from 5 to 4 would cost 1/32.
  tree->LimitTo(7);
  EXPECT_EQ(KraftSum(*tree), 1 << 15);
  EXPECT_EQ(Prefix(LengthsOf(*tree), 13), (std::vector<int32_t>{7, 7, 7, 7, 7, 7, 7, 7, 5, 5, 3, 2, 1}))
      << "the most frequent code that fits (symbol 8) is shortened";
  EXPECT_LE(tree->MaxLen(), 7);
}

TEST(LimitTo, LeavesATreeAtTheLimitAlone) {
  // Lengths 1..7 and 7: a Huffman tree whose longest code is exactly 7 bits.
  auto tree = TreeWithCounts(18, {1, 1, 2, 4, 8, 16, 32, 64});
  tree->BuildTree();
  const std::vector<int32_t> before = LengthsOf(*tree);
  EXPECT_EQ(tree->MaxLen(), 7);
  tree->LimitTo(7);
  EXPECT_EQ(LengthsOf(*tree), before);
}

TEST(LimitTo, KeepsALoneCodeAtOneBit) {
  auto tree = TreeWithCounts(29, {0, 5});
  tree->BuildTree();
  // A lone code leaves half the code space unused, yet it can't be shortened to fill it: length 0
  // means that the symbol has no code.
  tree->LimitTo(15);
  EXPECT_EQ(tree->Items[1]->Len, 1);
  EXPECT_EQ(tree->MaxLen(), 1);
}

TEST(FrequencySearch, LowestNumberedAmongEqualCounts) {
  auto tree = TreeWithCounts(5, {3, 9, 9, 3, 0, 5});
  // Six 4-bit codes set by hand, without building a tree: the searches depend only on Len and
  // Count.
  for (int32_t s = 0; s <= 5; ++s) tree->Items[s]->Len = 4;
  EXPECT_EQ(tree->MostFrequentOfLen(4), 1);
  EXPECT_EQ(tree->LeastFrequentOfLen(4), 4) << "an uncounted symbol with that length is the least frequent";
  EXPECT_EQ(tree->MostFrequentOfLen(3), -1);
  EXPECT_EQ(tree->LeastFrequentOfLen(3), -1);
}

TEST(TotalBits, SumsLengthTimesCount) {
  auto tree = TreeWithCounts(4, {10, 1, 1, 2, 2});
  tree->BuildTree();
  EXPECT_EQ(tree->TotalBits(), 10 * 1 + 1 * 4 + 1 * 4 + 2 * 3 + 2 * 2);
}

// --- Tree descriptions, read back field by field -------------------------------------

// Reads fields least significant bit first from bytes.
class TFieldReader {
public:
  explicit TFieldReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // The first bit read becomes bit 0 of the result: from the byte 0x05, Field(1) gives 1 and
  // Field(2) then gives 2. Reading past the last byte throws from at().
  uint32_t Field(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++bit_) v |= uint32_t{(bytes_.at(bit_ / 8) >> (bit_ % 8)) & 1u} << i;
    return v;
  }
  // One symbol of a canonical code given by lengths, read bit by bit.
  int Symbol(const std::vector<int32_t> &lens) {
    // Code bits arrive most significant first, so code grows by left shifts. first is the lowest
    // code of the current length and index the number of shorter codes. With lengths {2, 1, 2},
    // sorted is {1, 0, 2}; the bits 1, 1 pass length 1, leaving first 2 and index 1, and code 3
    // then selects sorted[1 + 1], symbol 2.
    int code = 0, first = 0, index = 0;
    int count[16] = {};
    for (int32_t l : lens) ++count[l];
    std::vector<int> sorted;
    for (int l = 1; l < 16; ++l)
      for (size_t s = 0; s < lens.size(); ++s)
        if (lens[s] == l) sorted.push_back(static_cast<int>(s));
    for (int len = 1; len < 16; ++len) {
      code |= static_cast<int>(Field(1));
      if (code - count[len] < first) return sorted.at(static_cast<size_t>(index + (code - first)));
      index += count[len];
      first = (first + count[len]) << 1;
      code <<= 1;
    }
    // Fifteen bits matched no code, which happens when the lengths are all zero or leave code
    // space unused.
    return -1;
  }

private:
  std::vector<uint8_t> bytes_;
  size_t bit_ = 0;
};

struct TDescription {
  int nlit, ndist, nclen;
  std::vector<std::string> items;  // "v" for a length, "16(x)" for a repeat code
};

// Writes the description of the given lengths with WriteTree and reads it back.
TDescription Describe(const std::vector<int32_t> &litLens, const std::vector<int32_t> &distLens) {
  TMemoryStream out;
  TBitsStream bits(&out);
  auto tree = THTree::CreateWithDist<TDynamicHTree>(287, &bits, std::make_unique<TDynamicHTree>(29, &bits));
  // Lengths are set directly, bypassing BuildTree, so a test can choose any run pattern even if
  // the lengths form no complete code.
  for (size_t s = 0; s < litLens.size(); ++s) tree->Items[static_cast<int32_t>(s)]->Len = litLens[s];
  for (size_t s = 0; s < distLens.size(); ++s) tree->Dist->Items[static_cast<int32_t>(s)]->Len = distLens[s];
  tree->WriteTree();
  // The stream holds back bits that don't yet fill its buffer; these 32 zero bits push the end of
  // the description out to memory.
  bits.WriteBits(0, 16);
  bits.WriteBits(0, 16);
  std::vector<uint8_t> bytes(out.Memory(), out.Memory() + out.Size());

  TFieldReader r(bytes);
  TDescription d;
  d.nlit = static_cast<int>(r.Field(5)) + 257;
  d.ndist = static_cast<int>(r.Field(5)) + 1;
  d.nclen = static_cast<int>(r.Field(4)) + 4;
  std::vector<int32_t> clLens(19, 0);
  // The 3-bit lengths come in the order of CodeLengthOrder, not by symbol number; those beyond
  // nclen aren't sent and stay 0.
  for (int k = 0; k < d.nclen; ++k) clLens[CodeLengthOrder[k]] = static_cast<int32_t>(r.Field(3));
  // Literal and distance lengths form one sequence, so a single count covers both and a repeat
  // code may span the border.
  for (int done = 0; done < d.nlit + d.ndist;) {
    const int sym = r.Symbol(clLens);
    if (sym < 0) ADD_FAILURE() << "no code-length symbol";
    // ADD_FAILURE only records the failure; without the break, done would never advance on a bad
    // symbol.
    if (sym < 0) break;
    if (sym < 16) {
      d.items.push_back(std::to_string(sym));
      ++done;
      continue;
    }
    // Indexed by sym - 16: 16 and 17 stand for 3 + x lengths, 18 for 11 + x, so "18(126)" covers
    // 137.
    const int extraBits[3] = {2, 3, 7}, base[3] = {3, 3, 11};
    const int x = static_cast<int>(r.Field(extraBits[sym - 16]));
    d.items.push_back(std::to_string(sym) + "(" + std::to_string(x) + ")");
    done += base[sym - 16] + x;
  }
  return d;
}

// Clamping n makes a description that is too short fail the comparison instead of running past the
// end.
std::vector<std::string> First(const std::vector<std::string> &items, size_t n) {
  return std::vector<std::string>(items.begin(),
                                  items.begin() + static_cast<std::ptrdiff_t>(std::min(n, items.size())));
}

// Literal/length lengths with a run of `run` copies of v at the start, then a 7 that ends
// it, then 9s for the other literals and 256, no length codes.
std::vector<int32_t> RunAtStart(int32_t v, int run) {
  std::vector<int32_t> lens(288, 0);
  for (int s = 0; s <= 256; ++s) lens[static_cast<size_t>(s)] = s < run ? v : (s == run ? 7 : 9);
  return lens;
}

TEST(WriteTree, RunsOfANonzeroLength) {
  struct TCase {
    int run;
    std::vector<std::string> items;
  };
  // Symbol 16 repeats the previous length 3 to 6 times, so the value itself goes first: a run of 3
  // leaves only two repeats and is sent plainly, a run of 7 is 1 + 6. After a full repeat the
  // value is sent again, which is why 14 comes out as 7 + 7.
  const TCase cases[] = {
      {3, {"8", "8", "8", "7"}},     {4, {"8", "16(0)", "7"}},           {7, {"8", "16(3)", "7"}},
      {8, {"8", "16(3)", "8", "7"}}, {9, {"8", "16(3)", "8", "8", "7"}}, {14, {"8", "16(3)", "8", "16(3)", "7"}},
  };
  for (const TCase &c : cases) {
    const TDescription d = Describe(RunAtStart(8, c.run), {5, 5});
    EXPECT_EQ(First(d.items, c.items.size()), c.items) << "run of " << c.run;
  }
}

TEST(WriteTree, RunsOfZeros) {
  struct TCase {
    int run;
    std::vector<std::string> items;
  };
  // Zeros need no leading plain 0. Runs of 4 to 10 use symbol 17, from 11 on symbol 18, which ends
  // at 138; the 139th zero is left over and goes plainly. Three zeros are also sent plainly,
  // although 17 could hold them.
  const TCase cases[] = {
      {3, {"0", "0", "0", "7"}}, {4, {"17(1)", "7"}},     {10, {"17(7)", "7"}},         {11, {"18(0)", "7"}},
      {137, {"18(126)", "7"}},   {138, {"18(127)", "7"}}, {139, {"18(127)", "0", "7"}},
  };
  for (const TCase &c : cases) {
    const TDescription d = Describe(RunAtStart(0, c.run), {5, 5});
    EXPECT_EQ(First(d.items, c.items.size()), c.items) << "run of " << c.run;
  }
}

TEST(WriteTree, NoLengthCodeSendsSymbol257AndOneRunCrossesIntoTheDistances) {
  std::vector<int32_t> lit(288, 0);
  for (int s = 0; s <= 256; ++s) lit[static_cast<size_t>(s)] = (s == 256) ? 7 : 9;
  // A value of its own for 255 ends the long run of 9s there, so the last four items don't depend
  // on how that run was split.
  lit[255] = 8;
  const TDescription d = Describe(lit, {0, 0, 0, 5});
  EXPECT_EQ(d.nlit, 258) << "HLIT 1, never 0";
  EXPECT_EQ(d.ndist, 4);
  // ..., 9 (254), 8 (255), 7 (256), then 0 (257) and the distances 0, 0, 0 as one run.
  const std::vector<std::string> tail(d.items.end() - 4, d.items.end());
  // 17(1) covers four zeros: symbol 257 and distances 0 to 2. The three distance zeros alone would
  // have been sent as plain "0" items.
  EXPECT_EQ(tail, (std::vector<std::string>{"8", "7", "17(1)", "5"}));
}

TEST(WriteTree, NoDistanceCodeSendsOneZeroLength) {
  std::vector<int32_t> lit(288, 0);
  for (int s = 0; s <= 257; ++s) lit[static_cast<size_t>(s)] = 9;
  const TDescription d = Describe(lit, {});
  EXPECT_EQ(d.nlit, 258);
  EXPECT_EQ(d.ndist, 1) << "HDIST 0";
  EXPECT_EQ(d.items.back(), "0");
  EXPECT_GE(d.nclen, 4);
}

// --- Whole headers, read back by the decoder -------------------------------------------

struct TCounts {
  std::vector<int32_t> lit, dist;
};

// Writes a header for the counts, then reads it back with TDynamicHTree::ReadTree and
// compares every length with the writer's.
void ExpectHeaderRoundTrip(const TCounts &c, const std::string &name) {
  TMemoryStream out;
  TBitsStream bits(&out);
  auto writer = THTree::CreateWithDist<TDynamicHTree>(287, &bits, std::make_unique<TDynamicHTree>(29, &bits));
  // Only counts are set here, so WriteHeader has to build and limit both trees itself before it
  // can describe them.
  for (size_t s = 0; s < c.lit.size(); ++s) writer->Items[static_cast<int32_t>(s)]->Count = c.lit[s];
  for (size_t s = 0; s < c.dist.size(); ++s) writer->Dist->Items[static_cast<int32_t>(s)]->Count = c.dist[s];
  writer->WriteHeader(true);
  bits.WriteBits(0, 16);
  bits.WriteBits(0, 16);

  TCustomMemoryStream in(out.Memory(), out.Size());
  TBitsStream reader(&in);
  reader.NeedBits(3);
  // The 7 is a mask for three bits, not a bit count: 5 is the final flag 1 in bit 0 plus type 2
  // shifted up by one. ReadTree expects these bits to be dropped already.
  EXPECT_EQ(reader.PeekBits(7), 5u) << name << ": final flag, then block type 2";
  reader.DropBits(3);
  std::unique_ptr<TDynamicHTree> read;
  // On a throw, read stays null and the comparisons below would dereference it, so this has to
  // leave the helper.
  ASSERT_NO_THROW(read = TDynamicHTree::ReadTree(&reader)) << name;
  EXPECT_EQ(LengthsOf(*read), LengthsOf(*writer)) << name;
  EXPECT_EQ(LengthsOf(*read->Dist), LengthsOf(*writer->Dist)) << name;
  EXPECT_LE(writer->MaxLen(), 15) << name;
  EXPECT_LE(writer->Dist->MaxLen(), 15) << name;
}

TEST(WriteHeader, DynamicHeadersReadBackByTheDecoder) {
  TCounts literalsOnly{std::vector<int32_t>(257, 1), {}};
  // Distance 4 is the only one counted, so its tree is a lone one-bit code, which the decoder must
  // accept although it is incomplete.
  TCounts oneDistance{std::vector<int32_t>(258, 0), {0, 0, 0, 0, 9}};
  oneDistance.lit[65] = 3;
  oneDistance.lit[256] = 1;
  oneDistance.lit[257] = 4;
  // Counts that grow like Fibonacci numbers make Huffman codes of up to 20 bits.
  TCounts deep{std::vector<int32_t>(286, 0), std::vector<int32_t>(30, 0)};
  int32_t a = 1, b = 1;
  for (int s = 0; s < 24; ++s) {
    // Steps of 11 put ten zero lengths between used literals and end at 253, clear of symbol 256,
    // which is set separately below.
    deep.lit[static_cast<size_t>(s * 11)] = a;
    deep.dist[static_cast<size_t>(s)] = a;
    const int32_t next = a + b;
    a = b;
    b = next;
  }
  deep.lit[256] = 1;
  TCounts everything{std::vector<int32_t>(286, 0), std::vector<int32_t>(30, 0)};
  // The added 1 keeps every count above zero, so all 286 symbols get a code; the multiplication
  // scatters the counts over 1 to 1000.
  for (int s = 0; s < 286; ++s) everything.lit[static_cast<size_t>(s)] = 1 + (s * 7919) % 1000;
  for (int s = 0; s < 30; ++s) everything.dist[static_cast<size_t>(s)] = 1 + (s * 104729) % 500;

  ExpectHeaderRoundTrip(literalsOnly, "literals only");
  ExpectHeaderRoundTrip(oneDistance, "one distance code");
  ExpectHeaderRoundTrip(deep, "codes limited from 20 bits");
  ExpectHeaderRoundTrip(everything, "every symbol");
}

TEST(WriteHeader, FixedHeaderIsThreeBitsAndAssignsTheFixedCodes) {
  TMemoryStream out;
  TBitsStream bits(&out);
  TFixedHTree tree(287, &bits);
  tree.WriteHeader(false);
  // Three bits don't fill the buffer, so the header can be checked in OutBuf before it reaches the
  // stream.
  EXPECT_EQ(bits.OutCount, 3);
  EXPECT_EQ(bits.OutBuf, 2) << "final flag 0, block type 1";
  EXPECT_FALSE(tree.Final);
  EXPECT_EQ(tree.Items[256]->Code, 0);
  // Codes are stored bit-reversed, ready for a stream that is written least significant bit first:
  // 0x30 in 8 bits becomes 0x0C.
  EXPECT_EQ(tree.Items[0]->Code, ReverseBits(0x30, 8));
  EXPECT_EQ(tree.Dist->Items[1]->Code, ReverseBits(1, 5));
  tree.WriteSymbol(0);
  // The 3 header bits plus the 8-bit code of literal 0.
  EXPECT_EQ(bits.OutCount, 11);
}

}  // namespace
