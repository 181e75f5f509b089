// Writer half of the Huffman tree classes: code lengths from symbol counts, length
// limiting, block headers and symbols through the bit writer.
//
// Every tie-break here (the work list's exchanges, strict comparisons, the limiting
// steps, the run-length thresholds) fixes the exact bits written for a given set of
// counts, so these routines are deliberately plain scans over small, fixed alphabets
// (at most 288 symbols and 287 merges). Not for: choosing what to code; the compressor
// (LZHCompress.cpp) counts symbols, picks block kinds and writes the data.
// Contract: one fresh tree per block, Counts set before WriteHeader, symbol 256 counted
// in a literal/length tree, and a dynamic literal/length tree owns its distance tree.
#include <memory>

#include "codec/deflate/reference/WHTree.h"

namespace {

// Adds Delta to Len of Node and of every node below it.
void AddDepth(TLiteral *Node, int32_t Delta) {
  if (!Node) return;
  Node->Len += Delta;
  AddDepth(Node->Left, Delta);
  AddDepth(Node->Right, Delta);
}

// Bits of code space a length takes, in units of 2^-15 of the whole space.
constexpr int32_t KraftUnits(int32_t Len) { return int32_t{1} << (15 - Len); }
constexpr int32_t KraftFull = int32_t{1} << 15;
static_assert(KraftUnits(1) * 2 == KraftFull, "two 1-bit codes fill the code space");

}  // namespace

void TLiteral::SetParent(TLiteral *AParent) {
  if (!Parent && AParent)
    AddDepth(this, 1);
  else if (Parent && !AParent)
    AddDepth(this, -1);
  Parent = AParent;
}

int32_t THTree::TotalBits() {
  int32_t bits = 0;
  for (int32_t s = 0; s <= LastSymbol; ++s) bits += Items[s]->Len * Items[s]->Count;
  return bits;
}

void THTree::WriteSymbol(uint16_t Symbol) {
  const TLiteral *literal = Items[Symbol];
  Bits->WriteBits(literal->Code, literal->Len);
}

int32_t THTree::MostFrequentOfLen(int32_t Len) const {
  int32_t best = 0, result = -1;
  for (int32_t s = 0; s <= LastSymbol; ++s) {
    const TLiteral *literal = Items[s];
    if (literal->Len == Len && literal->Count > best) {
      best = literal->Count;
      result = s;
    }
  }
  return result;
}

int32_t THTree::LeastFrequentOfLen(int32_t Len) const {
  int32_t best = 2147483647, result = -1;
  for (int32_t s = 0; s <= LastSymbol; ++s) {
    const TLiteral *literal = Items[s];
    if (literal->Len == Len && literal->Count < best) {
      best = literal->Count;
      result = s;
    }
  }
  return result;
}

// One limiting step: clamp every code above MaxBits, then pay for the space the clamped
// codes took by lengthening a code of the largest length below MaxBits, and give back
// what that frees by shortening a code at MaxBits. Each turn settles two clamped codes.
void THTree::LimitLength(int32_t MaxBits) {
  int32_t overflow = 0;
  for (int32_t s = 0; s <= LastSymbol; ++s) {
    if (Items[s]->Len > MaxBits) {
      Items[s]->Len = MaxBits;
      ++overflow;
    }
  }
  while (overflow > 0) {
    int32_t k = MaxBits - 1;
    while (k > 0 && LeastFrequentOfLen(k) < 0) --k;
    // No shorter code to lengthen: only a degenerate alphabet gets here; stop rather
    // than loop or index outside the list.
    if (k <= 0) break;
    ++Items[LeastFrequentOfLen(k)]->Len;
    if (k + 1 != MaxBits) --Items[MostFrequentOfLen(MaxBits)]->Len;
    overflow -= 2;
  }
}

// The stepwise limiting can leave part of the code space unused (lengthening a code far
// below MaxBits frees more than the overflow took). General-purpose DEFLATE decoders
// reject such incomplete codes (all but a lone 1-bit code), so the unused space is given
// back: repeatedly shorten the most frequent code whose shortening still fits. The
// longest code always fits while space is left, so this ends with the space exactly
// full, and it only ever shortens codes.
void THTree::LimitTo(int32_t Limit) {
  for (int32_t n = MaxLen() - 1; n >= Limit; --n) LimitLength(n);
  int32_t used = 0;
  for (int32_t s = 0; s <= LastSymbol; ++s)
    if (Items[s]->Len > 0) used += KraftUnits(Items[s]->Len);
  while (used < KraftFull) {
    int32_t best = -1;
    for (int32_t s = 0; s <= LastSymbol; ++s) {
      const TLiteral *literal = Items[s];
      if (literal->Len > 1 && used + KraftUnits(literal->Len) <= KraftFull &&
          (best < 0 || literal->Count > Items[best]->Count))
        best = s;
    }
    if (best < 0) break;  // a lone code of length 1, or no code at all
    used += KraftUnits(Items[best]->Len);
    --Items[best]->Len;
  }
}

void TDynamicHTree::BuildTree() {
  TList<TLiteral> work;
  for (int32_t s = 0; s < Items.Count(); ++s)
    if (Items[s]->Count > 0) work.Add(Items[s]);
  const int32_t nodes = work.Count();
  if (nodes == 1) {
    work[0]->Len = 1;
    return;
  }
  int32_t i = 0;
  for (int32_t merge = 0; merge + 1 < nodes; ++merge) {
    std::unique_ptr<TLiteral> node(new TLiteral(Items.Count()));
    if (work[i]->Count > work[i + 1]->Count) work.Exchange(i, i + 1);
    // Keep the two smallest at i (smallest) and i+1; equal counts never move a node.
    for (int32_t j = i + 2; j < nodes; ++j) {
      const int32_t c = work[j]->Count;
      if (c < work[i]->Count) {
        TLiteral *smallest = work[i];
        work.Put(i, work[j]);
        work.Put(j, work[i + 1]);
        work.Put(i + 1, smallest);
      } else if (c < work[i + 1]->Count) {
        work.Exchange(j, i + 1);
      }
    }
    node->Count = work[i]->Count + work[i + 1]->Count;
    node->Right = work[i];
    node->Left = work[i + 1];
    work[i]->SetParent(node.get());
    work[i + 1]->SetParent(node.get());
    work.Put(i + 1, node.get());
    Items.Add(node.release());
    ++i;
  }
}

void THTree::WriteHeader(bool AFinal) {
  Final = AFinal;
  Bits->WriteBits(AFinal ? 1 : 0, 1);
  AssignCodes();
}

void TFixedHTree::WriteHeader(bool AFinal) {
  THTree::WriteHeader(AFinal);
  Bits->WriteBits(1, 2);
  if (Dist) Dist->AssignCodes();
}

void TDynamicHTree::WriteHeader(bool AFinal) {
  BuildTree();
  LimitTo(15);
  THTree::WriteHeader(AFinal);
  Bits->WriteBits(2, 2);
  // A distance tree that is not dynamic keeps the lengths it was given.
  if (auto *dist = dynamic_cast<TDynamicHTree *>(Dist.get())) {
    dist->BuildTree();
    dist->LimitTo(15);
  }
  if (Dist) Dist->AssignCodes();
  WriteTree();
}

namespace {

constexpr int32_t MaxLengthSequence = LitLenTreeSymbols + DistTreeSymbols;
constexpr uint16_t Item(int32_t Symbol, int32_t Extra) { return static_cast<uint16_t>(Symbol | Extra << 8); }

// Run-length codes Count lengths of Sequence in place (items never outnumber the lengths
// they stand for, so the write position never passes the read position). Returns the
// number of items.
int32_t RunLengthCode(uint16_t *Sequence, int32_t Count) {
  int32_t out = 0;
  for (int32_t in = 0; in < Count;) {
    const uint16_t v = Sequence[in];
    int32_t k = 1;
    while (in + k < Count && Sequence[in + k] == v) ++k;
    in += k;
    if (v > 0) {
      for (; k >= 7; k -= 7) {
        Sequence[out++] = v;
        Sequence[out++] = Item(16, 3);
      }
      if (k > 0) {
        Sequence[out++] = v;
        const int32_t m = k - 1;
        if (m >= 3)
          Sequence[out++] = Item(16, m - 3);
        else
          for (int32_t r = 0; r < m; ++r) Sequence[out++] = v;
      }
    } else {
      for (; k >= 138; k -= 138) Sequence[out++] = Item(18, 127);
      if (k >= 11)
        Sequence[out++] = Item(18, k - 11);
      else if (k >= 4)
        Sequence[out++] = Item(17, k - 3);
      else
        for (int32_t r = 0; r < k; ++r) Sequence[out++] = 0;
    }
  }
  return out;
}

}  // namespace

void TDynamicHTree::WriteTree() {
  int32_t nlit = 258;
  for (int32_t s = LastSymbol; s >= 257; --s) {
    if (Items[s]->Len > 0) {
      nlit = s + 1;
      break;
    }
  }
  int32_t ndist = 1;
  if (Dist) {
    for (int32_t s = Dist->LastSymbol; s >= 0; --s) {
      if (Dist->Items[s]->Len > 0) {
        ndist = s + 1;
        break;
      }
    }
  }

  // One scratch area: the length sequence, then its items coded over it.
  uint16_t sequence[MaxLengthSequence] = {};
  for (int32_t s = 0; s < nlit; ++s) sequence[s] = static_cast<uint16_t>(Items[s]->Len);
  for (int32_t s = 0; s < ndist && Dist; ++s) sequence[nlit + s] = static_cast<uint16_t>(Dist->Items[s]->Len);
  const int32_t items = RunLengthCode(sequence, nlit + ndist);

  TDynamicHTree lengths(18, Bits);
  for (int32_t i = 0; i < items; ++i) ++lengths.Items[sequence[i] & 0xFF]->Count;
  lengths.BuildTree();
  lengths.LimitTo(7);
  lengths.AssignCodes();

  int32_t nclen = 0;
  for (int32_t pos = 18; pos >= 0; --pos) {
    if (lengths.Items[CodeLengthOrder[pos]]->Len > 0) {
      nclen = pos + 1;
      break;
    }
  }
  // A length item always exists (symbol 256 is counted), which puts nclen at 4 or more;
  // the floor only keeps HCLEN in range if a caller breaks that contract.
  if (nclen < 4) nclen = 4;

  Bits->WriteBits(static_cast<uint16_t>(nlit - 257), 5);
  Bits->WriteBits(static_cast<uint16_t>(ndist - 1), 5);
  Bits->WriteBits(static_cast<uint16_t>(nclen - 4), 4);
  for (int32_t pos = 0; pos < nclen; ++pos)
    Bits->WriteBits(static_cast<uint16_t>(lengths.Items[CodeLengthOrder[pos]]->Len), 3);
  static constexpr int32_t ExtraBits[3] = {2, 3, 7};  // of symbols 16, 17, 18
  for (int32_t i = 0; i < items; ++i) {
    const int32_t symbol = sequence[i] & 0xFF;
    lengths.WriteSymbol(static_cast<uint16_t>(symbol));
    if (symbol >= 16) Bits->WriteBits(static_cast<uint16_t>(sequence[i] >> 8), ExtraBits[symbol - 16]);
  }
}
