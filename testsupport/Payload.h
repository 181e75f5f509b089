// Runs the reference decoder (TLZHBlock over a TBitsStream) over a whole payload stream,
// as the judge of the fast decoder that ships (header-only).
//
// ExpandReference calls ReadBlock until Last or an error. The error's message is kept,
// and the output stays what the decoder had appended when the error came.
// IsDefinedError tells the decoder's own errors from anything else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/deflate/reference/LZH.h"

struct TExpandResult {
  std::vector<uint8_t> Output;
  std::string Error;               // empty after a clean end
  int Blocks = 0;                  // ReadBlock calls that returned
  std::vector<int64_t> Positions;  // the reader's byte position after each of them
};

// Runs Expand(output, result) and records its error text and the output it left, however
// it ends.
template <class TExpand>
TExpandResult CaptureExpand(TExpand &&Expand) {
  TExpandResult result;
  TMemoryStream output;
  try {
    Expand(output, result);
  } catch (const Exception &e) {
    result.Error = e.Message().empty() ? "(empty message)" : e.Message();
  }
  result.Output.assign(output.Memory(), output.Memory() + output.Size());
  return result;
}

// Runs Step(output, position) -> last block? until the last block or an error.
template <class TStep>
TExpandResult RunBlocks(TStep &&Step) {
  return CaptureExpand([&](TMemoryStream &output, TExpandResult &result) {
    for (bool last = false; !last;) {
      int64_t position = 0;
      last = Step(output, position);
      ++result.Blocks;
      result.Positions.push_back(position);
    }
  });
}

inline TExpandResult ExpandReference(const uint8_t *Data, size_t Size) {
  TCustomMemoryStream source(Data, static_cast<int64_t>(Size));
  TBitsStream bits(&source);
  TLZHBlock decoder(&bits);
  return RunBlocks([&](TMemoryStream &output, int64_t &position) {
    decoder.ReadBlock(output);
    position = source.Position();
    return decoder.Last;
  });
}

// True for a clean end and for the errors the decoder defines: the four ELZHError
// messages and the list index error.
inline bool IsDefinedError(const std::string &Message) {
  return Message.empty() || Message == SIncorrectFormat || Message == SUnknownAlgorithm || Message == SCrcError ||
         Message == SEndOfInputStream || Message.rfind("List index out of bounds (", 0) == 0;
}

inline TExpandResult ExpandReference(const std::vector<uint8_t> &Stream) {
  return ExpandReference(Stream.data(), Stream.size());
}
