// Differential runs of the reference decoder (TLZHBlock over a TBitsStream) and the fast
// one (TFastInflate) over a payload stream in memory (header-only).
//
// Each run records the output (also what was appended before an error), the error text
// and the reader position after every block that returned: the numbers the launcher
// turns into progress. FastDiffers says how two runs differ, empty when they agree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Payload.h"
#include "codec/deflate/FastInflate.h"
#include "codec/deflate/reference/LZH.h"

using TDiffRun = TExpandResult;

inline TDiffRun RunReference(const uint8_t *Data, size_t Size) { return ExpandReference(Data, Size); }

// Through ExpandPayload, the launcher's own way in.
inline TDiffRun RunFast(const uint8_t *Data, size_t Size) {
  return CaptureExpand([&](TMemoryStream &output, TDiffRun &run) {
    ExpandPayload(Data, static_cast<int64_t>(Size), output, [&](int64_t position) {
      ++run.Blocks;
      run.Positions.push_back(position);
    });
  });
}

inline std::string FastDiffers(const TDiffRun &Ref, const TDiffRun &Fast) {
  std::string d;
  if (Ref.Error != Fast.Error) d += "error '" + Ref.Error + "' vs '" + Fast.Error + "'; ";
  if (Ref.Output != Fast.Output)
    d += "output " + std::to_string(Ref.Output.size()) + " vs " + std::to_string(Fast.Output.size()) + " bytes; ";
  if (Ref.Positions != Fast.Positions) {
    d += "positions";
    for (size_t i = 0; i < std::max(Ref.Positions.size(), Fast.Positions.size()); ++i)
      if (i >= Ref.Positions.size() || i >= Fast.Positions.size() || Ref.Positions[i] != Fast.Positions[i]) {
        d += " differ from block " + std::to_string(i) + " (" +
             (i < Ref.Positions.size() ? std::to_string(Ref.Positions[i]) : "-") + " vs " +
             (i < Fast.Positions.size() ? std::to_string(Fast.Positions[i]) : "-") + ")";
        break;
      }
  }
  return d;
}

inline std::string FastDiffers(const uint8_t *Data, size_t Size) {
  return FastDiffers(RunReference(Data, Size), RunFast(Data, Size));
}
inline std::string FastDiffers(const std::vector<uint8_t> &Stream) { return FastDiffers(Stream.data(), Stream.size()); }
