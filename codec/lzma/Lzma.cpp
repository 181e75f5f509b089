// LZMA2 chunks and the LZMA decoder inside them.
//
// LZMA codes every decision as one bit through an adaptive binary range coder: an 11-bit
// probability per context, moved a 32nd of the way toward each bit seen. The coder holds
// a 32-bit range and the code read so far; a bit splits the range at
// (range >> 11) * probability, and a range under 2^24 takes the next input byte. A symbol
// is a literal (8 bits through a tree of probabilities chosen by the previous byte and
// the position, or, after a match, steered by the byte at the last distance), a match
// (length, then a distance slot and its extra bits), or a repeat of one of the last four
// distances. A state of 12 values remembers the kinds of the last symbols.
//
// LZMA2 cuts the stream into chunks, each starting with a control byte:
//   0x00                  end of the stream
//   0x01, 0x02            uncompressed: size-1 in 16 bits; 0x01 first resets the dictionary
//   0x80 | r << 5 | u     LZMA: unpacked size-1 in 21 bits (u the top 5), packed size-1 in
//                         16 bits; r = 0 nothing reset, 1 the state, 2 the state and new
//                         properties (a byte (pb * 5 + lp) * 9 + lc follows), 3 also the
//                         dictionary
// Sizes are big-endian. The range coder starts afresh in every LZMA chunk (a zero byte
// and the 32-bit code) and must end on the chunk's last byte with nothing left of the
// code; the state, the distances and the probabilities run on unless reset. The first
// chunk resets the dictionary, and after a reset of the dictionary the next LZMA chunk
// must bring properties.
#include "codec/lzma/Lzma.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr uint32_t StateCount = 12;
constexpr uint32_t LiteralStates = 7;  // states below this follow a literal
constexpr uint32_t PosStatesMax = 16;  // pb <= 4
constexpr uint32_t LiteralCoderSize = 0x300;
constexpr uint32_t LiteralCodersMax = 16;  // lc + lp <= 4
constexpr uint32_t LzmaMinMatch = 2;
constexpr uint32_t SlotBits = 6;
constexpr uint32_t EndSlotModel = 14;  // slots from here take direct bits and 4 aligned ones
constexpr uint32_t AlignBits = 4;
constexpr uint32_t SpecialProbs = 115;  // the reverse trees of slots 4..13, from index 1

constexpr uint32_t ProbBits = 11;
constexpr uint32_t ProbOne = 1u << ProbBits;
constexpr uint32_t MoveBits = 5;
constexpr uint32_t TopValue = 1u << 24;

// The most bits one symbol decodes, each of which may take an input byte: is-match,
// is-rep, a length (two choices and 8 bits), a slot, and the 30 extra bits of the
// farthest slot (26 direct, 4 aligned).
static_assert(TLzma2Decoder::MaxSymbolInputBytes == 2 + 2 + 8 + SlotBits + ((63 >> 1) - 1),
              "the tail's padding covers one symbol");

// A match's copy writes whole blocks of this many bytes and so may run this much less
// one past its end; the window keeps that much room beyond the farthest distance, so the
// bytes overwritten there are never history.
constexpr uint32_t CopyBlock = 16;
constexpr uint32_t WindowSlack = 64;
static_assert(WindowSlack >= CopyBlock, "the copy's overrun must stay out of reach of every distance");

const char *const SControl = "LZMA2: invalid control byte";
const char *const SNoReset = "LZMA2: chunk without the reset it needs";
const char *const SProperties = "LZMA2: invalid properties";
const char *const STruncated = "LZMA2: the input ends inside a chunk";
const char *const SAfterEnd = "LZMA2: data after the end marker";
const char *const SDistance = "LZMA: distance beyond the dictionary";
const char *const SPastChunk = "LZMA: match past the end of its chunk";
const char *const SDictionary = "LZMA2: dictionary too large";
const char *const SPacked = "LZMA: chunk's input does not match its packed size";

[[noreturn]] void Fail(const char *Why) { throw ELzmaError(Why); }

}  // namespace

struct TLzmaLength {
  uint16_t Choice;
  uint16_t Choice2;
  uint16_t Low[PosStatesMax][8];
  uint16_t Mid[PosStatesMax][8];
  uint16_t High[256];
};

// Every probability, laid out as one array of uint16_t so that a reset is one fill.
struct TLzmaModel {
  uint16_t IsMatch[StateCount][PosStatesMax];
  uint16_t IsRep0Long[StateCount][PosStatesMax];
  uint16_t IsRep[StateCount];
  uint16_t IsRepG0[StateCount];
  uint16_t IsRepG1[StateCount];
  uint16_t IsRepG2[StateCount];
  uint16_t Slot[4][1u << SlotBits];
  uint16_t Special[SpecialProbs];
  uint16_t Align[1u << AlignBits];
  TLzmaLength MatchLength;
  TLzmaLength RepLength;
  uint16_t Literal[LiteralCodersMax * LiteralCoderSize];  // last: a reset fills what lc + lp use
};
static_assert(sizeof(TLzmaModel) % sizeof(uint16_t) == 0 && offsetof(TLzmaModel, Literal) % 2 == 0,
              "the model is filled as an array of probabilities");
static_assert(sizeof(TLzmaModel) <= 29 * 1024, "the model is the decoder's constant memory");

#if defined(__GNUC__)
#define VESTREL_LZ_INLINE inline __attribute__((always_inline))
#define VESTREL_LZ_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define VESTREL_LZ_INLINE inline
#define VESTREL_LZ_UNLIKELY(x) (x)
#endif

namespace {

// The range decoder, kept in the decoding loop's locals. It normalises after each bit,
// so a chunk that decodes right has read exactly its packed bytes at the end.
struct TRangeDecoder {
  uint32_t Range;
  uint32_t Code;
  const uint8_t *In;

  VESTREL_LZ_INLINE void Normalize() {
    if (Range < TopValue) {
      Range <<= 8;
      Code = (Code << 8) | *In++;
    }
  }
  // A bit whose value is mostly predictable: a branch costs less than the moves.
  VESTREL_LZ_INLINE uint32_t Bit(uint16_t &Prob) {
    const uint32_t p = Prob;
    const uint32_t bound = (Range >> ProbBits) * p;
    uint32_t bit;
    if (Code < bound) {
      Range = bound;
      Prob = static_cast<uint16_t>(p + ((ProbOne - p) >> MoveBits));
      bit = 0;
    } else {
      Range -= bound;
      Code -= bound;
      Prob = static_cast<uint16_t>(p - (p >> MoveBits));
      bit = 1;
    }
    Normalize();
    return bit;
  }
  // A bit of a tree (literals, lengths, slots), where either value is as likely: both
  // outcomes are computed and one is taken by a mask, with no branch to mispredict
  // (written as a conditional, GCC made it a branch). Symbol gains the bit.
  VESTREL_LZ_INLINE uint32_t TreeBit(uint16_t &Prob, uint32_t &Symbol) {
    const uint32_t p = Prob;
    const uint32_t bound = (Range >> ProbBits) * p;
    const uint32_t one = Code >= bound;
    const uint32_t mask = 0u - one;
    Code -= bound & mask;
    Range = bound ^ ((bound ^ (Range - bound)) & mask);
    const uint32_t toward0 = p + ((ProbOne - p) >> MoveBits);
    const uint32_t toward1 = p - (p >> MoveBits);
    Prob = static_cast<uint16_t>(toward0 ^ ((toward0 ^ toward1) & mask));
    Symbol = (Symbol << 1) + one;
    Normalize();
    return one;
  }
  // Bits most significant first, Probs indexed from 1 by the bits so far with a leading 1.
  template <uint32_t Bits>
  VESTREL_LZ_INLINE uint32_t Tree(uint16_t *Probs) {
    uint32_t symbol = 1;
    for (uint32_t k = 0; k < Bits; ++k) TreeBit(Probs[symbol], symbol);
    return symbol - (1u << Bits);
  }
  // Bits least significant first, over the same kind of tree.
  VESTREL_LZ_INLINE uint32_t ReverseTree(uint16_t *Probs, uint32_t Bits) {
    uint32_t node = 1;
    uint32_t value = 0;
    for (uint32_t k = 0; k < Bits; ++k) value |= TreeBit(Probs[node], node) << k;
    return value;
  }
  // Bits of probability one half, without a model.
  VESTREL_LZ_INLINE uint32_t Direct(uint32_t Bits) {
    uint32_t value = 0;
    do {
      Range >>= 1;
      const uint32_t one = Code >= Range;
      Code -= Range & (0u - one);
      value = (value << 1) + one;
      Normalize();
    } while (--Bits != 0);
    return value;
  }
  // The long lengths come in runs of the longest (data that repeats at length): their
  // bits are predictable, and branches beat the masks there.
  VESTREL_LZ_INLINE uint32_t Length(TLzmaLength &L, uint32_t PosState) {
    if (!Bit(L.Choice)) return LzmaMinMatch + Tree<3>(L.Low[PosState]);
    if (!Bit(L.Choice2)) return LzmaMinMatch + 8 + Tree<3>(L.Mid[PosState]);
    uint32_t symbol = 1;
    for (int k = 0; k < 8; ++k) symbol = (symbol << 1) + Bit(L.High[symbol]);
    return LzmaMinMatch + 16 + symbol - 0x100;
  }
};

// A match of Length bytes from Distance back, in a ring of RingBytes, where either end
// may wrap: the careful copy, byte by byte.
void CopyWrapping(uint8_t *Ring, uint32_t RingBytes, uint32_t Pos, uint32_t Distance, uint32_t Length) {
  uint32_t from = Pos >= Distance ? Pos - Distance : Pos + RingBytes - Distance;
  for (uint32_t k = 0; k < Length; ++k) {
    Ring[Pos++] = Ring[from++];
    if (from == RingBytes) from = 0;
  }
}

}  // namespace

TLzma2Decoder::TLzma2Decoder(uint32_t DictionaryBytes)
    : Model(new TLzmaModel),
      DictionaryBytes(std::max(DictionaryBytes, MinLzmaDictionaryBytes)),
      // A multiple of 16, so that the ring's position gives the position bits (pb, lp)
      // of the stream's position since the dictionary's reset.
      WindowBytes((this->DictionaryBytes + WindowSlack + 15) & ~15u) {
  static_assert(MaxLzmaDictionaryBytes + WindowSlack + 15 + CopyBlock > MaxLzmaDictionaryBytes, "no wrap");
  if (DictionaryBytes > MaxLzmaDictionaryBytes) Fail(SDictionary);
  Window.reset(new (std::nothrow) uint8_t[size_t{WindowBytes} + CopyBlock]);
  if (!Window) throw EOutOfMemory("Out of memory for a dictionary of " + std::to_string(DictionaryBytes) + " bytes");
}

TLzma2Decoder::~TLzma2Decoder() = default;

void TLzma2Decoder::HandOut() {
  if (Pos > HandedTo) Sink->Put(Window.get() + HandedTo, Pos - HandedTo);
  HandedTo = Pos;
}

void TLzma2Decoder::ResetDictionary() {
  HandOut();
  Pos = HandedTo = Filled = 0;
  // The byte before the first is taken as zero by the literal coder.
  Window[WindowBytes - 1] = 0;
  NeedDictionaryReset = false;
  NeedProperties = true;
}

void TLzma2Decoder::ResetState() {
  State = 0;
  std::fill(std::begin(Reps), std::end(Reps), 0u);
  const size_t used = offsetof(TLzmaModel, Literal) / sizeof(uint16_t) + size_t{LiteralCoderSize} * LiteralCoders;
  std::fill_n(reinterpret_cast<uint16_t *>(Model.get()), used, static_cast<uint16_t>(ProbOne / 2));
}

void TLzma2Decoder::SetProperties(uint8_t Properties) {
  if (Properties >= 9 * 5 * 5) Fail(SProperties);
  const uint32_t lc = Properties % 9;
  const uint32_t lp = Properties / 9 % 5;
  const uint32_t pb = Properties / 45;
  if (lc + lp > 4) Fail(SProperties);
  Lc = lc;
  LpMask = (1u << lp) - 1;
  LiteralCoders = 1u << (lc + lp);
  PbMask = (1u << pb) - 1;
  NeedProperties = false;
}

void TLzma2Decoder::CopyUncompressed(const uint8_t *In, uint32_t Size) {
  while (Size != 0) {
    if (Pos == WindowBytes) {
      HandOut();
      Pos = HandedTo = 0;
    }
    const uint32_t n = std::min(Size, WindowBytes - Pos);
    std::memcpy(Window.get() + Pos, In, n);
    Pos += n;
    In += n;
    Size -= n;
    Filled = std::min(DictionaryBytes, Filled + n);
  }
}

// The loop has come within MaxSymbolInputBytes of the chunk's end: the rest of the input
// moves to Tail with zeros behind it, and the loop goes on there. In Tail, a symbol that
// starts past the chunk's end has read more than the chunk holds.
const uint8_t *TLzma2Decoder::ToTail(const uint8_t *&In, const uint8_t *ChunkIn, uint32_t PackedBytes) {
  if (InTail) Fail(SPacked);
  const uint32_t at = static_cast<uint32_t>(In - ChunkIn);
  const uint32_t rest = PackedBytes - at;  // below MaxSymbolInputBytes: a symbol stays in its chunk
  std::memset(Tail, 0, sizeof Tail);
  std::memcpy(Tail, In, rest);
  InTail = true;
  TailFrom = at;
  In = Tail;
  return Tail + rest;
}

void TLzma2Decoder::DecodeLzmaChunk(const uint8_t *ChunkIn, uint32_t PackedBytes, uint32_t UnpackedBytes) {
  // The coder's first byte is always zero; then the code, big-endian.
  if (PackedBytes < 5 || ChunkIn[0] != 0) Fail(SPacked);
  TRangeDecoder rc{0xFFFFFFFFu, 0, ChunkIn + 5};
  for (int k = 1; k < 5; ++k) rc.Code = (rc.Code << 8) | ChunkIn[k];
  InTail = false;
  // The loop checks the input once per symbol, against this.
  const uint8_t *inLimit = PackedBytes >= 5 + MaxSymbolInputBytes ? ChunkIn + (PackedBytes - MaxSymbolInputBytes)
                                                                   : ChunkIn;

  TLzmaModel &m = *Model;
  uint8_t *const win = Window.get();
  const uint32_t ring = WindowBytes;
  const uint32_t lc = Lc, lpMask = LpMask, pbMask = PbMask;
  uint32_t state = State;
  uint32_t rep0 = Reps[0], rep1 = Reps[1], rep2 = Reps[2], rep3 = Reps[3];
  uint32_t pos = Pos;
  uint32_t left = UnpackedBytes;  // bytes of the chunk not yet decoded
  uint32_t carry = 0;             // a match's bytes left for after the ring wraps

  while (left != 0) {
    if (pos == ring) {
      Pos = pos;
      HandOut();
      pos = Pos = HandedTo = 0;
    }
    // A stretch of the chunk that fits in the ring before it wraps.
    const uint32_t start = pos;
    const uint32_t end = pos + std::min(left, ring - pos);
    const uint32_t filledBefore = Filled;
    if (carry != 0) {
      CopyWrapping(win, ring, pos, rep0 + 1, carry);
      pos += carry;
      carry = 0;
    }
    while (pos < end) {
      if (VESTREL_LZ_UNLIKELY(rc.In > inLimit)) inLimit = ToTail(rc.In, ChunkIn, PackedBytes);
      const uint32_t posState = pos & pbMask;
      if (!rc.Bit(m.IsMatch[state][posState])) {
        const uint32_t previous = win[(pos != 0 ? pos : ring) - 1];
        uint16_t *probs = m.Literal + LiteralCoderSize * ((((pos & lpMask) << 8) + previous) >> (8 - lc));
        uint32_t symbol = 1;
        if (state < LiteralStates) {
          for (int k = 0; k < 8; ++k) rc.TreeBit(probs[symbol], symbol);
        } else {
          // After a match: while the bits agree with the byte at the last distance, they
          // have probabilities of their own (0x100 + ... for a 0 there, 0x200 + ... for a 1).
          uint32_t match = win[pos > rep0 ? pos - rep0 - 1 : pos + ring - rep0 - 1];
          uint32_t offset = 0x100;
          do {
            match <<= 1;
            const uint32_t matchBit = match & offset;
            const uint32_t bit = rc.TreeBit(probs[offset + matchBit + symbol], symbol);
            offset &= bit ? matchBit : ~matchBit;
          } while (symbol < 0x100);
        }
        win[pos++] = static_cast<uint8_t>(symbol);
        state = state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
        continue;
      }
      uint32_t length;
      if (!rc.Bit(m.IsRep[state])) {
        length = rc.Length(m.MatchLength, posState);
        const uint32_t slot = rc.Tree<SlotBits>(m.Slot[std::min(length - LzmaMinMatch, 3u)]);
        uint32_t distance = slot;
        if (slot >= 4) {
          const uint32_t bits = (slot >> 1) - 1;
          distance = (2 | (slot & 1)) << bits;
          if (slot < EndSlotModel) {
            distance += rc.ReverseTree(m.Special + distance - slot, bits);
          } else {
            distance += rc.Direct(bits - AlignBits) << AlignBits;
            distance += rc.ReverseTree(m.Align, AlignBits);
          }
        }
        rep3 = rep2;
        rep2 = rep1;
        rep1 = rep0;
        rep0 = distance;  // the end-of-payload marker (all ones) fails the check below
        state = state < LiteralStates ? 7 : 10;
      } else {
        if (!rc.Bit(m.IsRepG0[state])) {
          if (!rc.Bit(m.IsRep0Long[state][posState])) {
            // One byte from the last distance.
            const uint32_t have = std::min(DictionaryBytes, filledBefore + (pos - start));
            if (rep0 >= have) Fail(SDistance);
            win[pos] = win[pos > rep0 ? pos - rep0 - 1 : pos + ring - rep0 - 1];
            ++pos;
            state = state < LiteralStates ? 9 : 11;
            continue;
          }
        } else {
          uint32_t distance;
          if (!rc.Bit(m.IsRepG1[state])) {
            distance = rep1;
          } else {
            if (!rc.Bit(m.IsRepG2[state])) {
              distance = rep2;
            } else {
              distance = rep3;
              rep3 = rep2;
            }
            rep2 = rep1;
          }
          rep1 = rep0;
          rep0 = distance;
        }
        length = rc.Length(m.RepLength, posState);
        state = state < LiteralStates ? 8 : 11;
      }
      const uint32_t have = std::min(DictionaryBytes, filledBefore + (pos - start));
      if (rep0 >= have) Fail(SDistance);
      const uint32_t distance = rep0 + 1;
      if (VESTREL_LZ_UNLIKELY(length > end - pos)) {
        // Past the stretch: past the chunk is an error; past the ring's end, the rest
        // comes after the bytes before it are handed out.
        if (length > left - (pos - start)) Fail(SPastChunk);
        carry = length - (end - pos);
        length = end - pos;
      }
      if (pos >= distance && distance >= CopyBlock) {
        // The source lies wholly before the copy and every block reads bytes already
        // final; the last block may write up to CopyBlock - 1 bytes too many.
        uint8_t *to = win + pos;
        const uint8_t *from = to - distance;
        uint8_t *const stop = to + length;
        do {
          std::memcpy(to, from, CopyBlock);
          to += CopyBlock;
          from += CopyBlock;
        } while (to < stop);
      } else if (distance == 1 && pos != 0) {
        std::memset(win + pos, win[pos - 1], length);
      } else {
        CopyWrapping(win, ring, pos, distance, length);
      }
      pos += length;
    }
    left -= pos - start;
    Filled = std::min(DictionaryBytes, filledBefore + (pos - start));
  }
  Pos = pos;
  State = state;
  Reps[0] = rep0;
  Reps[1] = rep1;
  Reps[2] = rep2;
  Reps[3] = rep3;
  const uint32_t consumed = InTail ? TailFrom + static_cast<uint32_t>(rc.In - Tail)
                                   : static_cast<uint32_t>(rc.In - ChunkIn);
  if (consumed != PackedBytes || rc.Code != 0) Fail(SPacked);
}

int64_t TLzma2Decoder::Decode(const uint8_t *Data, size_t Size, TPayloadSink &Output,
                              const std::function<void(int64_t Position)> &Progress, int64_t MaxOutput) {
  Sink = &Output;
  int64_t produced = 0;
  size_t at = 0;
  while (at < Size) {
    if (EndSeen) Fail(SAfterEnd);
    const uint32_t control = Data[at];
    if (control == 0) {
      EndSeen = true;
      ++at;
    } else {
      const bool lzma = control >= 0x80;
      if (!lzma && control > 2) Fail(SControl);
      const size_t header = !lzma ? 3 : control >= 0xC0 ? 6 : 5;
      if (Size - at < header) Fail(STruncated);
      const uint8_t *h = Data + at;
      const uint32_t unpacked = ((lzma ? (control & 0x1F) << 16 : 0) | h[1] << 8 | h[2]) + 1;
      const uint32_t packed = lzma ? (h[3] << 8 | h[4]) + 1 : unpacked;
      if (Size - at - header < packed) Fail(STruncated);
      if (unpacked > MaxOutput - produced)
        throw EPayloadTooLarge("Payload expands past " + std::to_string(MaxOutput) + " bytes");
      if (control == 1 || control >= 0xE0)
        ResetDictionary();
      else if (NeedDictionaryReset)
        Fail(SNoReset);
      if (!lzma) {
        CopyUncompressed(h + header, unpacked);
      } else {
        if (control >= 0xC0)
          SetProperties(h[5]);
        else if (NeedProperties)
          Fail(SNoReset);
        if (control >= 0xA0) ResetState();
        DecodeLzmaChunk(h + header, packed, unpacked);
      }
      produced += unpacked;
      at += header + packed;
    }
    // Each chunk's bytes go out before the next is decoded: the files of one long stream
    // are written as it runs, not when a window of up to the dictionary's size is full.
    HandOut();
    if (Progress) Progress(static_cast<int64_t>(at));
  }
  HandOut();
  return produced;
}

void DecodeLzma2Stream(TLzma2Decoder &Decoder, const uint8_t *Data, size_t Size, TPayloadSink &Sink,
                       uint64_t Expected, const std::function<void(int64_t)> &Progress) {
  int64_t made = 0;
  try {
    made = Decoder.Decode(Data, Size, Sink, Progress, static_cast<int64_t>(std::min<uint64_t>(Expected, INT64_MAX)));
  } catch (const EPayloadTooLarge &) {
    throw ELzmaError(SIncorrectFormat);
  }
  if (!Decoder.Ended() || static_cast<uint64_t>(made) != Expected) throw ELzmaError(SIncorrectFormat);
}

std::vector<uint8_t> DecodeLzma2Bytes(const uint8_t *Data, size_t Size, uint64_t Expected) {
  struct TBufferSink final : TPayloadSink {
    void Put(const uint8_t *data, size_t size) override { Bytes.insert(Bytes.end(), data, data + size); }
    std::vector<uint8_t> Bytes;
  } sink;
  // What the caller expects is not yet borne out: the stream's output grows the buffer.
  sink.Bytes.reserve(static_cast<size_t>(std::min<uint64_t>(Expected, uint64_t{16} << 20)));
  TLzma2Decoder decoder(static_cast<uint32_t>(std::min<uint64_t>(Expected, MaxLzmaDictionaryBytes)));
  DecodeLzma2Stream(decoder, Data, Size, sink, Expected);
  return std::move(sink.Bytes);
}
