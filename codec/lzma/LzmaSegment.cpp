// See LzmaSegment.h.
#include "codec/lzma/LzmaSegment.h"

#include <algorithm>
#include <vector>

#include "codec/common/CRC32.h"
#include "codec/lzma/Bcj2.h"
#include "codec/lzma/Lzma.h"

namespace {

[[noreturn]] void Malformed() { throw ELzmaError(SIncorrectFormat); }

// Keeps what the side streams' decoder makes, up to the count the index gave.
class TBufferSink final : public TPayloadSink {
public:
  explicit TBufferSink(std::vector<uint8_t> &To) : To(To) {}
  void Put(const uint8_t *Data, size_t Size) override { To.insert(To.end(), Data, Data + Size); }
  std::vector<uint8_t> &To;
};

// Counts and checks what passes on to the file.
class TCheckedSink final : public TPayloadSink {
public:
  void Put(const uint8_t *Data, size_t Size) override {
    Bytes += Size;
    Crc = CrcUpdateFast(Data, Size, Crc);
    Next->Put(Data, Size);
  }
  TPayloadSink *Next = nullptr;
  uint64_t Bytes = 0;
  uint32_t Crc = 0xFFFFFFFFu;
};

// Hands the main stream's bytes to the segment's files in order, each through its filter.
class TSegmentRouter final : public TPayloadSink {
public:
  // Side: the call streams of the segment's BCJ2 files, then their jump streams; Rc
  // their rc streams.
  TSegmentRouter(const TLzmaSegment &Segment, TLzmaSegmentFiles &Files, const uint8_t *Side, uint64_t CallBytes,
                 const uint8_t *Rc)
      : Segment(Segment), Files(Files), X86(Checked), Bcj2(Checked), Call(Side), Jump(Side + CallBytes), Rc(Rc) {}

  void Put(const uint8_t *Data, size_t Size) override {
    while (Size != 0) {
      Advance();
      if (Current == Segment.FileCount) Malformed();  // more bytes than the files hold
      const size_t n = static_cast<size_t>(std::min<uint64_t>(Size, Left));
      Front->Put(Data, n);
      Left -= n;
      Data += n;
      Size -= n;
    }
  }

  // After the stream's last byte: every file must have had all of its bytes.
  void Finish() {
    Advance();
    if (Current != Segment.FileCount) Malformed();
  }

private:
  // Closes the file whose bytes are all in, and opens the next, passing over files with
  // no bytes in the main stream.
  void Advance() {
    for (;;) {
      if (IsOpen && Left == 0) Close();
      if (IsOpen || Current == Segment.FileCount) return;
      Open();
    }
  }

  void Open() {
    const TLzmaSegmentFile &file = Segment.Files[Current];
    Checked.Next = &Files.Open(Current);
    Checked.Bytes = 0;
    Checked.Crc = 0xFFFFFFFFu;
    Front = &Checked;
    if (file.Filter == TLzmaFilter::X86) Front = &X86;
    if (file.Filter == TLzmaFilter::Bcj2) {
      Bcj2.Start({Call, file.CallBytes, Jump, file.JumpBytes, Rc, file.RcBytes});
      Call += file.CallBytes;
      Jump += file.JumpBytes;
      Rc += file.RcBytes;
      Front = &Bcj2;
    }
    Left = file.MainBytes();
    IsOpen = true;
  }

  void Close() {
    const TLzmaSegmentFile &file = Segment.Files[Current];
    if (file.Filter == TLzmaFilter::X86) X86.Finish();
    if (file.Filter == TLzmaFilter::Bcj2) Bcj2.Finish();
    IsOpen = false;
    const uint32_t crc = ~Checked.Crc;
    Files.Close(Current++, Checked.Bytes == file.Bytes && crc == file.Crc, crc);
  }

  const TLzmaSegment &Segment;
  TLzmaSegmentFiles &Files;
  TCheckedSink Checked;
  TX86Sink X86;
  TBcj2Sink Bcj2;
  const uint8_t *Call, *Jump, *Rc;  // the next BCJ2 file's side streams
  TPayloadSink *Front = nullptr;
  size_t Current = 0;
  uint64_t Left = 0;
  bool IsOpen = false;
};

// Decodes a whole LZMA2 stream of Size bytes that must make exactly Expected bytes.
void DecodeWhole(TLzma2Decoder &Decoder, const uint8_t *Data, uint64_t Size, TPayloadSink &Sink, uint64_t Expected,
                 const std::function<void(int64_t)> &Progress) {
  int64_t made = 0;
  try {
    made = Decoder.Decode(Data, static_cast<size_t>(Size), Sink, Progress, static_cast<int64_t>(Expected));
  } catch (const EPayloadTooLarge &) {
    Malformed();
  }
  if (!Decoder.Ended() || static_cast<uint64_t>(made) != Expected) Malformed();
}

}  // namespace

void ExpandLzmaSegment(const uint8_t *Stored, const TLzmaSegment &Segment, TLzmaSegmentFiles &Files,
                       const std::function<void(int64_t Position)> &Progress) {
  uint64_t callBytes = 0, sideBytes = 0, rcBytes = 0, mainBytes = 0;
  for (size_t i = 0; i < Segment.FileCount; ++i) {
    const TLzmaSegmentFile &file = Segment.Files[i];
    if (file.CallBytes + uint64_t{file.JumpBytes} > file.Bytes) Malformed();
    callBytes += file.CallBytes;
    sideBytes += uint64_t{file.CallBytes} + file.JumpBytes;
    rcBytes += file.RcBytes;
    mainBytes += file.MainBytes();
  }
  if (rcBytes != Segment.RcBytes || (sideBytes == 0) != (Segment.SideBytes == 0) || Segment.MainBytes == 0)
    Malformed();
  std::vector<uint8_t> side;
  if (sideBytes != 0) {
    // The index's sizes are not yet borne out: what the stream makes grows the buffer.
    side.reserve(static_cast<size_t>(std::min<uint64_t>(sideBytes, uint64_t{16} << 20)));
    TBufferSink sink(side);
    TLzma2Decoder decoder(static_cast<uint32_t>(std::min<uint64_t>(sideBytes, MaxLzmaDictionaryBytes)));
    DecodeWhole(decoder, Stored, Segment.SideBytes, sink, sideBytes, {});
  }
  const uint64_t before = Segment.SideBytes + Segment.RcBytes;
  if (Progress) Progress(static_cast<int64_t>(before));
  TSegmentRouter router(Segment, Files, side.data(), callBytes, Stored + Segment.SideBytes);
  TLzma2Decoder decoder(Segment.DictionaryBytes);
  DecodeWhole(decoder, Stored + before, Segment.MainBytes, router, mainBytes, [&](int64_t position) {
    if (Progress) Progress(static_cast<int64_t>(before) + position);
  });
  router.Finish();
  if (Progress) Progress(static_cast<int64_t>(Segment.StoredBytes()));
}
