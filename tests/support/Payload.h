// Runs the decoder over a whole payload stream as the launcher does (header-only).
//
// ExpandPayload calls ReadBlock until Last or an error. The error's message is kept,
// and the output stays what the decoder had appended when the error came.
// IsDefinedError tells the decoder's own errors from anything else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/LZH.h"

struct TExpandResult {
  std::vector<uint8_t> Output;
  std::string Error;  // empty after a clean end
  int Blocks = 0;     // ReadBlock calls that returned
};

inline TExpandResult ExpandPayload(const uint8_t *Data, size_t Size) {
  TExpandResult result;
  TCustomMemoryStream source(Data, static_cast<int64_t>(Size));
  TBitsStream bits(&source);
  TLZHBlock decoder(&bits);
  TMemoryStream output;
  try {
    do {
      decoder.ReadBlock(output);
      ++result.Blocks;
    } while (!decoder.Last);
  } catch (const Exception &e) {
    result.Error = e.Message();
    if (result.Error.empty()) result.Error = "(empty message)";
  }
  result.Output.assign(output.Memory(), output.Memory() + output.Size());
  return result;
}

// True for a clean end and for the errors the decoder defines: the four ELZHError
// messages and the list index error.
inline bool IsDefinedError(const std::string &Message) {
  return Message.empty() || Message == SIncorrectFormat || Message == SUnknownAlgorithm || Message == SCrcError ||
         Message == SEndOfInputStream || Message.rfind("List index out of bounds (", 0) == 0;
}

inline TExpandResult ExpandPayload(const std::vector<uint8_t> &Stream) {
  return ExpandPayload(Stream.data(), Stream.size());
}
