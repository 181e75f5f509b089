// See Bcj2Encoder.h. The range encoder is LZMA's binary one with its carry cache; it
// writes nothing until the first bit, and flushes its whole low word at the end, so that
// the decoder reads exactly these bytes and ends on a zero code. Its first byte, always
// zero (no carry reaches it: low + range never passes 2^32 before the first shift), is
// left out.
#include "codec/lzma/compress/Bcj2Encoder.h"

#include <algorithm>

#include "codec/lzma/Bcj2.h"

using namespace bcj2;

namespace {

class TRangeEncoder {
public:
  explicit TRangeEncoder(std::vector<uint8_t> &Out) : Out(Out) {}

  void Encode(uint16_t &P, bool Bit) {
    Started = true;
    const uint32_t bound = (Range >> ProbabilityBits) * P;
    if (!Bit) {
      Range = bound;
      P = static_cast<uint16_t>(P + ((ProbabilityOne - P) >> AdaptShift));
    } else {
      Low += bound;
      Range -= bound;
      P = static_cast<uint16_t>(P - (P >> AdaptShift));
    }
    if (Range < RangeTop) {
      Range <<= 8;
      ShiftLow();
    }
  }

  void Finish() {
    if (!Started) return;
    for (int i = 0; i < 5; ++i) ShiftLow();
    Out.erase(Out.begin());
  }

private:
  // Low's top byte goes out once no carry can reach it any more; a run of FF bytes waits
  // in CacheRun until it is known whether a carry turns them to 00.
  void ShiftLow() {
    if (static_cast<uint32_t>(Low) < 0xFF000000u || (Low >> 32) != 0) {
      const uint8_t carry = static_cast<uint8_t>(Low >> 32);
      Out.push_back(static_cast<uint8_t>(Cache + carry));
      for (; CacheRun != 0; --CacheRun) Out.push_back(static_cast<uint8_t>(0xFF + carry));
      Cache = static_cast<uint8_t>(Low >> 24);
    } else {
      ++CacheRun;
    }
    Low = (Low & 0x00FFFFFFu) << 8;
  }

  std::vector<uint8_t> &Out;
  uint64_t Low = 0;
  uint32_t Range = 0xFFFFFFFFu;
  uint8_t Cache = 0;  // the first byte out is this zero
  uint64_t CacheRun = 0;
  bool Started = false;
};

void PutBigEndian(std::vector<uint8_t> &Out, uint32_t Value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(Value >> 24), static_cast<uint8_t>(Value >> 16),
                            static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value)};
  Out.insert(Out.end(), bytes, bytes + 4);
}

}  // namespace

TBcj2Streams Bcj2Encode(const uint8_t *Data, size_t Size, const TBcj2Options &Options) {
  TBcj2Streams s;
  s.Main.reserve(Size);
  TRangeEncoder rc(s.Rc);
  uint16_t probability[Probabilities];
  std::fill(probability, probability + Probabilities, static_cast<uint16_t>(ProbabilityOne / 2));
  const uint32_t limit = Options.RelativeLimit;
  uint32_t previous = 0;
  size_t i = 0;
  while (i < Size) {
    const uint32_t b = Data[i++];
    s.Main.push_back(static_cast<uint8_t>(b));
    if (!IsCandidate(previous, b)) {
      previous = b;
      continue;
    }
    bool convert = false;
    uint32_t absolute = 0;
    if (Size - i >= 4) {
      const uint8_t *o = Data + i;
      const uint32_t relative = o[0] | o[1] << 8 | o[2] << 16 | uint32_t{o[3]} << 24;
      absolute = relative + static_cast<uint32_t>(i) + 4;
      convert = (limit == 0 || static_cast<uint32_t>(relative + limit) < 2 * uint64_t{limit}) && (!Options.WithinFile || absolute < Size);
    }
    rc.Encode(probability[ProbabilityOf(previous, b)], convert);
    if (!convert) {
      previous = b;
      continue;
    }
    PutBigEndian(b == 0xE8 ? s.Call : s.Jump, absolute);
    i += 4;
    previous = Data[i - 1];
  }
  rc.Finish();
  return s;
}
