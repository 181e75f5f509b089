// Match finders of the compressor: hash chains (fast levels) and binary trees (the
// near-optimal levels), both over one buffer addressed by 32-bit positions from its base.
//
// Contract: positions are inserted in increasing order; a position is searched or
// inserted only when at least MinHashBytes bytes remain after it (the caller emits the
// last few bytes as literals); MaxLen passed in never reaches past the buffer's end.
// Distances run 1..MaxMatchDistance: the ring of links holds MatchWindow entries, and
// a candidate exactly MatchWindow back would share its slot with the current position.
// Callers keep positions below 2^30 (the compressor restarts the finder with a new base
// for longer inputs). Not for: deciding which match to take.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codec/deflate/LZHFormat.h"

constexpr int32_t MatchWindow = 32768;
constexpr int32_t MatchWindowMask = MatchWindow - 1;
constexpr int32_t MaxMatchDistance = MatchWindow - 1;
static_assert(MaxMatchDistance < MaxMatchDistanceOfFormat, "every distance has a code");
constexpr int32_t MinHashBytes = 4;
static_assert((MatchWindow & MatchWindowMask) == 0, "the link ring is indexed by masking");

// A match found at some position: Length bytes equal those Dist bytes back.
struct TMatch {
  uint16_t Length;
  uint16_t Dist;
};
static_assert(MaxMatchDistance <= 0xFFFF && MaxMatchLength <= 0xFFFF, "a match fits two 16-bit fields");

namespace matchfinder {

constexpr int32_t Nil = -(int32_t{1} << 30);  // older than every cutoff

inline uint32_t Load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t Load64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
// Hash of the 4 bytes at p, and of the 3 bytes at p (3-byte matches are found through
// a single-entry table, they are only worth it when near).
template <int Bits>
inline uint32_t Hash4(const uint8_t *p) {
  return (Load32(p) * 0x1E35A7BDu) >> (32 - Bits);
}
template <int Bits>
inline uint32_t Hash3(const uint8_t *p) {
  return ((Load32(p) << 8) * 0x9E3779B1u) >> (32 - Bits);
}

// Number of equal bytes of a and b from Start on, at most Max.
inline int32_t MatchLength(const uint8_t *a, const uint8_t *b, int32_t Start, int32_t Max) {
  int32_t len = Start;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  while (len + 8 <= Max) {
    const uint64_t x = Load64(a + len) ^ Load64(b + len);
    if (x) return len + __builtin_ctzll(x) / 8;
    len += 8;
  }
#endif
  while (len < Max && a[len] == b[len]) ++len;
  return len;
}

}  // namespace matchfinder

// Hash chains: a head per 4-byte hash and a link per position to the previous position
// with the same hash, plus the last position of each 3-byte hash.
class THashChains {
public:
  static constexpr int HashBits = 16;
  static constexpr int Hash3Bits = 14;

  THashChains() : Head(size_t{1} << HashBits), Head3(size_t{1} << Hash3Bits), Prev(MatchWindow) { Reset(); }

  void Reset() {
    std::fill(Head.begin(), Head.end(), matchfinder::Nil);
    std::fill(Head3.begin(), Head3.end(), matchfinder::Nil);
  }

  void Insert(const uint8_t *Base, int32_t Pos) {
    const uint32_t h = matchfinder::Hash4<HashBits>(Base + Pos);
    Prev[Pos & MatchWindowMask] = Head[h];
    Head[h] = Pos;
    Head3[matchfinder::Hash3<Hash3Bits>(Base + Pos)] = Pos;
  }

  // Inserts Pos and looks for a match longer than BestLen (at most MaxLen), walking at
  // most Depth links and stopping at Nice. Returns the length found, or BestLen when
  // none is longer; Dist is set only when a longer match is found.
  int32_t FindAndInsert(const uint8_t *Base, int32_t Pos, int32_t MaxLen, int32_t BestLen, int32_t Depth, int32_t Nice,
                        int32_t &Dist) {
    using namespace matchfinder;
    const uint8_t *cur = Base + Pos;
    const uint32_t h = Hash4<HashBits>(cur);
    const uint32_t h3 = Hash3<Hash3Bits>(cur);
    int32_t cand = Head[h];
    const int32_t cand3 = Head3[h3];
    Prev[Pos & MatchWindowMask] = cand;
    Head[h] = Pos;
    Head3[h3] = Pos;
    const int32_t cutoff = Pos - MatchWindow;
    if (BestLen >= MaxLen) return BestLen;
    if (BestLen < MinMatchLength && cand3 > cutoff && Base[cand3] == cur[0] && Base[cand3 + 1] == cur[1] &&
        Base[cand3 + 2] == cur[2]) {
      BestLen = MatchLength(Base + cand3, cur, 3, MaxLen);
      Dist = Pos - cand3;
      if (BestLen >= Nice || BestLen >= MaxLen) return BestLen;
    }
    const uint32_t first4 = Load32(cur);
    while (cand > cutoff && Depth-- > 0) {
      const uint8_t *m = Base + cand;
      // Only a candidate that agrees at the byte that would make it longer is worth
      // extending; the 4 bytes ending there are checked with one load.
      const int32_t probe = BestLen < 4 ? 0 : BestLen - 3;
      if (Load32(m + probe) == Load32(cur + probe) && Load32(m) == first4) {
        const int32_t len = MatchLength(m, cur, 4, MaxLen);
        if (len > BestLen) {
          BestLen = len;
          Dist = Pos - cand;
          if (len >= Nice || len >= MaxLen) break;
        }
      }
      cand = Prev[cand & MatchWindowMask];
    }
    return BestLen;
  }

private:
  std::vector<int32_t> Head, Head3, Prev;
};

// Binary trees: per 4-byte hash, a tree of the earlier positions ordered by the bytes
// that follow them, rebuilt as each position is inserted at its root. The walk meets the
// candidates that share the longest prefixes, so it reports every length improvement
// with the nearest position that achieves it.
class TBinaryTrees {
public:
  static constexpr int HashBits = 16;
  static constexpr int Hash3Bits = 15;

  TBinaryTrees() : Head(size_t{1} << HashBits), Head3(size_t{1} << Hash3Bits), Children(2 * size_t{MatchWindow}) {
    Reset();
  }

  void Reset() {
    std::fill(Head.begin(), Head.end(), matchfinder::Nil);
    std::fill(Head3.begin(), Head3.end(), matchfinder::Nil);
  }

  // Inserts Pos and writes its matches to Out in increasing length (and distance);
  // returns how many. Out needs room for MaxMatchLength entries.
  int32_t FindAndInsert(const uint8_t *Base, int32_t Pos, int32_t MaxLen, int32_t Depth, int32_t Nice, TMatch *Out) {
    return Walk<true>(Base, Pos, MaxLen, Depth, Nice, Out);
  }
  // Inserts Pos without reporting matches.
  void Insert(const uint8_t *Base, int32_t Pos, int32_t MaxLen, int32_t Depth, int32_t Nice) {
    Walk<false>(Base, Pos, MaxLen, Depth, Nice, nullptr);
  }

private:
  template <bool Record>
  int32_t Walk(const uint8_t *Base, int32_t Pos, int32_t MaxLen, int32_t Depth, int32_t Nice, TMatch *Out) {
    using namespace matchfinder;
    const uint8_t *cur = Base + Pos;
    const int32_t cutoff = Pos - MatchWindow;
    if (Nice > MaxLen) Nice = MaxLen;
    int32_t found = 0;
    int32_t bestLen = MinMatchLength - 1;

    const uint32_t h3 = Hash3<Hash3Bits>(cur);
    const int32_t cand3 = Head3[h3];
    Head3[h3] = Pos;
    if (Record && cand3 > cutoff && Base[cand3] == cur[0] && Base[cand3 + 1] == cur[1] && Base[cand3 + 2] == cur[2]) {
      bestLen = 3;
      Out[found++] = TMatch{3, static_cast<uint16_t>(Pos - cand3)};
    }

    const uint32_t h = Hash4<HashBits>(cur);
    int32_t node = Head[h];
    Head[h] = Pos;
    int32_t *pendingLt = &Children[2 * (Pos & MatchWindowMask)];
    int32_t *pendingGt = pendingLt + 1;
    if (node <= cutoff) {
      *pendingLt = *pendingGt = Nil;
      return found;
    }
    int32_t bestLtLen = 0, bestGtLen = 0, len = 0;
    for (;;) {
      const uint8_t *m = Base + node;
      if (m[len] == cur[len]) {
        len = MatchLength(m, cur, len + 1, MaxLen);
        if (Record && len > bestLen) {
          bestLen = len;
          Out[found++] = TMatch{static_cast<uint16_t>(len), static_cast<uint16_t>(Pos - node)};
        }
        if (len >= Nice) {
          // The new root takes over this node's subtrees: it equals it as far as we look.
          *pendingLt = Children[2 * (node & MatchWindowMask)];
          *pendingGt = Children[2 * (node & MatchWindowMask) + 1];
          return found;
        }
      }
      int32_t *links = &Children[2 * (node & MatchWindowMask)];
      if (m[len] < cur[len]) {
        *pendingLt = node;
        pendingLt = links + 1;
        node = *pendingLt;
        bestLtLen = len;
        if (bestGtLen < len) len = bestGtLen;
      } else {
        *pendingGt = node;
        pendingGt = links;
        node = *pendingGt;
        bestGtLen = len;
        if (bestLtLen < len) len = bestLtLen;
      }
      if (node <= cutoff || --Depth <= 0) {
        *pendingLt = *pendingGt = Nil;
        return found;
      }
    }
  }

  std::vector<int32_t> Head, Head3, Children;
};
