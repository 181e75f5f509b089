// See LzmaSegment.h.
#include "codec/lzma/LzmaSegment.h"

#include <algorithm>
#include <vector>

#include "codec/common/CheckedSink.h"
#include "codec/lzma/Bcj2.h"
#include "codec/lzma/Lzma.h"

namespace {

// Expands one stored segment, laid out as a packed side stream, rc bytes and a packed main stream,
// into its files. ExpandLzmaSegment checks the declared sizes, decodes the side stream whole into
// memory, then decodes the main stream into a TSegmentRouter. The router cuts that output at file
// boundaries and passes each file's share through its filter, if it has one, into one shared
// checking sink. Finish must follow the last byte, since a full file stays open until more bytes
// or Finish arrive.
[[noreturn]] void Malformed() { throw ELzmaError(SIncorrectFormat); }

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
      // Advance leaves an open file with Left above 0, so n is at least 1 and the loop moves on; a
      // Put spanning two files is split here.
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
    // Loops because a file with no main bytes is opened with Left at 0 and must be closed on the
    // next turn.
    for (;;) {
      if (IsOpen && Left == 0) Close();
      if (IsOpen || Current == Segment.FileCount) return;
      Open();
    }
  }

  void Open() {
    const TLzmaSegmentFile &file = Segment.Files[Current];
    Checked.Restart(Files.Open(Current));
    Front = &Checked;
    if (file.Filter == TLzmaFilter::X86) Front = &X86;
    if (file.Filter == TLzmaFilter::Bcj2) {
      // Call and jump streams lie in two runs: with call sizes 8 and 4 and a first jump size of 4,
      // the second file's streams start at Side + 8 and Side + 16.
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
    // The filter must finish before the check: TX86Sink may hold back 4 bytes, which would be
    // missing from the size and CRC.
    if (file.Filter == TLzmaFilter::X86) X86.Finish();
    if (file.Filter == TLzmaFilter::Bcj2) Bcj2.Finish();
    IsOpen = false;
    const uint32_t crc = Checked.Check();
    // A mismatch is reported to Files as false, not raised, so the following files still expand.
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
  // MainBytes cannot be 0, as even an empty LZMA2 stream has its end marker.
  if (rcBytes != Segment.RcBytes || (sideBytes == 0) != (Segment.SideBytes == 0) || Segment.MainBytes == 0)
    Malformed();
  std::vector<uint8_t> side;
  if (sideBytes != 0) side = DecodeLzma2Bytes(Stored, static_cast<size_t>(Segment.SideBytes), sideBytes);
  const uint64_t before = Segment.SideBytes + Segment.RcBytes;
  if (Progress) Progress(static_cast<int64_t>(before));
  // The router keeps pointers into side, which must stay alive and unresized until Finish.
  TSegmentRouter router(Segment, Files, side.data(), callBytes, Stored + Segment.SideBytes);
  TLzma2Decoder decoder(Segment.DictionaryBytes);
  DecodeLzma2Stream(decoder, Stored + before, static_cast<size_t>(Segment.MainBytes), router, mainBytes,
                    [&](int64_t position) {
                      if (Progress) Progress(static_cast<int64_t>(before) + position);
                    });
  router.Finish();
  if (Progress) Progress(static_cast<int64_t>(Segment.StoredBytes()));
}
