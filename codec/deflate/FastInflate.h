// Fast decoder of the payload stream, equal in every observable to TLZHBlock.
//
// Decodes straight from a payload held in memory with a bit buffer of the machine word
// and wide packed tables, into a TMemoryStream that it grows geometrically and writes once.
// Observable behaviour is TLZHBlock's over a TBitsStream: the same bytes, the same error
// (ELZHError or the list index error) at the same point, and after every block the same
// Position(): the byte count the reference reader would have taken from the stream. That
// position follows the reference refill rule -- NeedBits(n) with fewer than n bits
// buffered takes n div 8 + 1 bytes -- replayed for every NeedBits the reference makes,
// which the table layout of the reference (levels of 7, 3, 3, 3 bits) determines.
// The magic number, block headers and the check value are read field by field in the
// reference's order, so their refills, errors and positions are the reference's too.
// Output goes into a TMemoryStream that grows to the whole payload, or, in sink mode,
// through a window of fixed size: when it is full, what it holds goes to a TPayloadSink
// and only the last 32 KiB (the longest match distance) stay, so memory stays bounded
// whatever the payload expands to.
// Not for: streams that are not wholly in memory; Output must be at its end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "codec/common/PayloadSink.h"
#include "codec/deflate/LZHFormat.h"
#include "rtl/Classes.h"

// An error of a tree's lengths that the reference finds when it builds its table, so at
// the tree's first decode: over-subscribed lengths, or no code at all.
enum class TTableError : uint8_t { None, IncorrectFormat, NoCodes };

// Decoding tables of one tree: packed 32-bit entries, a root of RootWidth bits and
// sub-tables behind it, with the layout facts the position replay needs.
struct TFastTable {
  // The root, then the sub-tables. Allocated once, for the widest tables of the kind;
  // filled per block before anything reads it.
  std::unique_ptr<uint32_t[]> Store;
  size_t StoreWords = 0;
  uint32_t *Entries() { return Store.get(); }
  const uint32_t *Entries() const { return Store.get(); }
  uint32_t RootWidth = 0;
  uint32_t RootMask = 0;
  int32_t MaxLen = 0;                     // longest code, 0 when none
  bool Pairs = false;                     // root entries may hold two literals
  bool FewMatches = false;                // the lengths take at most an eighth of the code space
  TTableError Error = TTableError::None;  // raised at the tree's first decode
  uint8_t LevelWidth[4] = {};             // widths of the reference's levels for this tree
  uint8_t WalkWidths[4] = {};             // the level widths Walk was made for
  uint8_t Walk[4][32] = {};               // replay::TLevelWalk for WalkWidths
  uint8_t Lens[LitLenTreeSymbols] = {};
  int32_t Count = 0;  // symbols
};

// The window of a sink-mode expansion: cache-resident, and large enough that handing
// out and moving the history cost little per byte.
constexpr int64_t PayloadWindowBytes = int64_t{1} << 20;

// Expands a whole payload stream held in memory (Size bytes at Data) into Output, which
// must be at its end: the one way the launcher and the tool expand a payload.
// AfterBlock, when given, gets the reference reader's byte position (Position()) after
// every block. At most MaxOutput bytes are written into Output; a payload that would
// write more raises EPayloadTooLarge before its memory is taken. Other errors pass as
// ReadBlock raises them; Output keeps what came before one. Returns the check value
// (the CRC register over all output, as the stream stores it).
uint32_t ExpandPayload(const uint8_t *Data, int64_t Size, TMemoryStream &Output,
                       const std::function<void(int64_t Position)> &AfterBlock = {}, int64_t MaxOutput = INT64_MAX);

// The same through a window of WindowBytes (at least MinPayloadWindowBytes): every byte
// goes to Sink, the last ones only after the final block's check value has matched, so
// a payload that fits the window reaches the sink only when it is known good. MaxOutput
// counts all bytes handed out; the window never grows.
constexpr int64_t MinPayloadWindowBytes = 4 * MaxMatchDistanceOfFormat;
uint32_t ExpandPayload(const uint8_t *Data, int64_t Size, TPayloadSink &Sink,
                       const std::function<void(int64_t Position)> &AfterBlock = {}, int64_t MaxOutput = INT64_MAX,
                       int64_t WindowBytes = PayloadWindowBytes);
// The same through the caller's Window, kept from one payload to the next, so that a
// launcher of many payloads takes and touches a window's memory once, not per payload.
// The window is its capacity (PayloadWindowBytes where that is below
// MinPayloadWindowBytes); what it held before is never history to a match.
uint32_t ExpandPayload(const uint8_t *Data, int64_t Size, TPayloadSink &Sink, TMemoryStream &Window,
                       const std::function<void(int64_t Position)> &AfterBlock = {}, int64_t MaxOutput = INT64_MAX);

class TFastInflate {
public:
  TFastInflate(const uint8_t *Data, int64_t Size, int64_t MaxOutput = INT64_MAX);

  // Decodes the next block and appends it to Output, as TLZHBlock::ReadBlock.
  void ReadBlock(TMemoryStream &Output);
  // Sink mode: from here on ReadBlock's Output is a window that never grows (the same
  // stream at every call, its capacity at least MinPayloadWindowBytes); when it is full,
  // its bytes go to Sink and the last 32 KiB move to its front.
  void SetSink(TPayloadSink &Output);
  // Sink mode, after the final block: hands the window's last bytes to the sink.
  void Flush();
  // Bytes the reference reader would have taken from the stream so far.
  int64_t Position() const { return static_cast<int64_t>(End / 8); }

  bool Last = false;
  bool MagicRead = false;
  uint32_t Crc = 0xFFFFFFFFu;

private:
  // The reference's NeedBits(Count) at consumed bit At: with fewer than Count bits held, a
  // refill of Count div 8 + 1 bytes, or the end of input when no byte is left. Branch-free
  // but for the end of input: whether a refill falls due follows the data.
  void Need(uint64_t At, uint32_t Count) {
    if (!NeedOn(End, At, Count, 8 * Size)) EndOfInput();
  }
  // The same on a copy of End, for an input of SizeBits bits: false where it fails.
  static bool NeedOn(uint64_t &End, uint64_t At, uint32_t Count, uint64_t SizeBits) {
    // It fails only where a refill falls due and every byte is taken already: one comparison
    // against a fence that stays out of reach until End is at the input's end.
    const uint64_t fence = End >= SizeBits ? End : UINT64_MAX;
    if (At + Count > fence) return false;
    const uint64_t refilled = End + 8 * (Count / 8 + 1);
    End = End < At + Count ? std::min(refilled, SizeBits) : End;
    return true;
  }
  [[noreturn]] void EndOfInput();
  void RefillCareful();
  void Consume(uint32_t Count) {
    BitBuf >>= Count;
    BitCnt -= Count;
    Consumed += Count;
  }
  void WalkLevels(const TFastTable &Tree, uint32_t Levels);
  uint64_t DecodeCareful(const TFastTable &Tree);
  uint32_t ReadFieldCareful(uint32_t Count);
  void ReadTreeCareful(uint8_t *LitLens, uint8_t *DistLens);
  void CopyMatchCareful(uint32_t Length);
  void InflateBody();
  void FastLoop();
  template <bool Bmi2, bool Checked, bool Pairs, bool LookPastMatch>
  void FastLoopBody();
  void FastLoopPlain();
  void FastLoopBmi2();
  void FastLoopBmi2Pairs();
  void SaveLoop(const uint8_t *InPtr, uint8_t *OutPtr, uint64_t Bits, uint32_t Count);
  void ReplayExit(const uint8_t *const *RingIn, const uint32_t *RingCnt, size_t Iterations, uint64_t EntryAt,
                  uint32_t EntryHeld);
  uint32_t ReplayHeld(uint64_t From, uint32_t States, uint64_t To) const;
  void Grow(int64_t Room);
  void Slide();

  const uint8_t *In;
  uint64_t Size;
  uint64_t Next = 0;    // index of the next byte to enter BitBuf (may pass Size: zero bytes)
  uint64_t BitBuf = 0;  // stream bits from Consumed on; bits above BitCnt are stream bits or zero
  uint32_t BitCnt = 0;
  uint64_t Consumed = 0;  // bits used so far
  uint64_t End = 0;       // 8 x the reference reader's byte position

  int64_t MaxOutput;  // the output may grow to this many bytes, no further
  TMemoryStream *Out = nullptr;
  uint8_t *OutMem = nullptr;
  int64_t OutPos = 0;
  int64_t OutCap = 0;
  int64_t CrcFrom = 0;  // the check value covers the output before this index of OutMem
  // Sink mode: the window's bytes before HandedTo are with the sink, and Flushed bytes
  // came before the window's first.
  TPayloadSink *Sink = nullptr;
  int64_t HandedTo = 0;
  int64_t Flushed = 0;

  TFastTable DynLit, DynDist, CodeLens;
  const TFastTable *Lit = nullptr;
  const TFastTable *Dist = nullptr;
  int64_t LastBlockBytes = 0;  // output of the block before
};
