// The second payload codec: a decoder of raw LZMA2 and the x86 branch converter undone.
//
// TLzma2Decoder reads the chunk sequence an LZMA2 filter writes, with no container
// around it. One window serves as the dictionary and as the output buffer: its bytes go
// to the sink after every chunk (and when it is full), and stay behind as the
// history that later matches (also those of the next call) reach back into. Memory is
// the window (the dictionary size, at least 4 KiB, plus a little slack) and the
// probability model (28 KiB), both taken at construction; nothing per chunk or symbol.
// Every malformed stream raises ELzmaError, whatever the bytes: a bad control byte or
// properties, a chunk without the resets it needs, a distance beyond the bytes decoded
// since the dictionary's reset or beyond the dictionary, a match past its chunk's end, a
// chunk whose range coder does not end on its last byte with a zero code, a piece that
// ends inside a chunk, bytes after the end marker.
// Not for: LZMA outside LZMA2 chunks (.lzma files, the end-of-payload marker), .xz framing,
// a chunk split across Decode calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "codec/common/PayloadSink.h"
#include "rtl/Exception.h"

// Raised on every malformed stream.
VESTREL_DECLARE_EXCEPTION(ELzmaError, Exception);

// The smallest dictionary the decoder keeps: a smaller one given is taken as this, as
// the reference encoder does (its least is 4 KiB).
constexpr uint32_t MinLzmaDictionaryBytes = 4096;
// The largest: the reference encoder's. A larger one given raises ELzmaError.
constexpr uint32_t MaxLzmaDictionaryBytes = 1536u << 20;

struct TLzmaModel;

// Decoder of raw LZMA2 whose dictionary and state run on from one call of Decode to the
// next: the payloads of a solid package are consecutive pieces of one stream, each a
// whole number of chunks, decoded in order.
class TLzma2Decoder {
public:
  // Allocates the window (EOutOfMemory when it cannot).
  explicit TLzma2Decoder(uint32_t DictionaryBytes);
  ~TLzma2Decoder();
  TLzma2Decoder(const TLzma2Decoder &) = delete;
  TLzma2Decoder &operator=(const TLzma2Decoder &) = delete;

  // Decodes Size bytes at Data, which hold whole chunks (the piece may not end with the
  // end marker 0x00; the stream's last piece does), handing every output byte to Sink in
  // order before it returns. Progress, when given, gets the count of bytes of Data
  // consumed after each chunk (a chunk holds at most 64 KiB of input). At most MaxOutput
  // bytes are handed out: a chunk that would pass it raises EPayloadTooLarge before it is
  // decoded. Returns the number of bytes output by this call. A piece that ends inside a
  // chunk, or a chunk that reads past the piece, raises ELzmaError.
  int64_t Decode(const uint8_t *Data, size_t Size, TPayloadSink &Sink,
                 const std::function<void(int64_t Position)> &Progress = {}, int64_t MaxOutput = INT64_MAX);
  bool Ended() const { return EndSeen; }  // the end marker has been read

  // The largest input an LZMA symbol takes: one byte per bit decoded at most, and a
  // match decodes 48 bits (is-match, is-rep, a length of 10, a slot of 6, 26 direct
  // bits and 4 aligned ones). The chunk's last bytes are decoded from a copy with this
  // much zero padding, so that the loop reads input without a bound per bit.
  static constexpr uint32_t MaxSymbolInputBytes = 48;

private:
  void ResetDictionary();
  void ResetState();
  void SetProperties(uint8_t Properties);
  void CopyUncompressed(const uint8_t *In, uint32_t Size);
  void DecodeLzmaChunk(const uint8_t *In, uint32_t PackedBytes, uint32_t UnpackedBytes);
  const uint8_t *ToTail(const uint8_t *&In, const uint8_t *ChunkIn, uint32_t PackedBytes);
  void HandOut();

  std::unique_ptr<TLzmaModel> Model;
  std::unique_ptr<uint8_t[]> Window;
  uint32_t DictionaryBytes;  // the farthest a match may reach
  uint32_t WindowBytes;      // the window's ring; matches may write 16 bytes past it
  uint32_t Pos = 0;          // where the next byte goes
  uint32_t HandedTo = 0;     // the window's bytes before this are with the sink
  uint32_t Filled = 0;       // bytes since the dictionary's reset, at most DictionaryBytes
  TPayloadSink *Sink = nullptr;

  uint32_t State = 0;
  uint32_t Reps[4] = {};
  uint32_t Lc = 0, LpMask = 0, PbMask = 0;
  uint32_t LiteralCoders = 1;  // 1 << (lc + lp)
  bool NeedDictionaryReset = true;
  bool NeedProperties = true;
  bool EndSeen = false;

  // The chunk's last bytes, and zeros behind them, while the loop decodes them.
  uint32_t TailFrom = 0;  // offset in the chunk of Tail[0]
  bool InTail = false;
  uint8_t Tail[2 * MaxSymbolInputBytes] = {};
};

// Decodes Size bytes at Data, one whole stream ending with its end marker, into Sink:
// ELzmaError "Incorrect format" unless it makes exactly Expected bytes. Progress as Decode's.
void DecodeLzma2Stream(TLzma2Decoder &Decoder, const uint8_t *Data, size_t Size, TPayloadSink &Sink,
                       uint64_t Expected, const std::function<void(int64_t Position)> &Progress = {});
// The same into memory, through a decoder whose dictionary is the Expected bytes: a
// stream's own output is as far as a match in it can reach.
std::vector<uint8_t> DecodeLzma2Bytes(const uint8_t *Data, size_t Size, uint64_t Expected);

// The x86 branch converter (BCJ) undone, as a pure function over a buffer: call and jump
// targets the filter made absolute are made relative again, in place.
//   type x86 (E8 call, E9 jump), little-endian 32-bit operands, no alignment, look-ahead
//   4 bytes: an instruction needs its opcode and operand in one call.
// State carries what one call leaves for the next over consecutive bytes of one file;
// it starts at offset 0 for each file (the tool filters each PE file on its own).
struct TX86State {
  uint32_t Position = 0;    // file offset of the next call's Data[0]
  uint32_t LastOpcode = 0;  // offset of the last E8 or E9 byte looked at
  uint32_t Recent = 0;      // what was seen at and before LastOpcode (see X86Decode)
};
// Converts Data[0..Size) and returns how many bytes are final; the rest (at most 4) may
// begin an instruction whose operand is still to come: give them again at the front of
// the next call, or, at the file's end, keep them as they are. Advances State.Position
// by the bytes returned.
size_t X86Decode(uint8_t *Data, size_t Size, TX86State &State);

// X86Decode as a sink in front of another: it holds back at most 4 bytes between Puts;
// Finish hands out the rest, and the sink starts over for another file.
class TX86Sink final : public TPayloadSink {
public:
  explicit TX86Sink(TPayloadSink &Next);
  void Put(const uint8_t *Data, size_t Size) override;
  void Finish();

private:
  TPayloadSink &Next;
  std::unique_ptr<uint8_t[]> Buffer;
  size_t Held = 0;  // bytes at Buffer's front not yet converted
  TX86State State;
};
