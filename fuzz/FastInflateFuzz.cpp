// libFuzzer target: the fast decoder against the reference over mutated payload streams.
// Output (also before an error), error text and the reader position after every block
// must agree; anything else aborts with the difference. The same stream through the
// smallest window (the launcher's way to a file) must give the same error, positions
// and check value, and where it decodes, the same bytes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FastDiff.h"

namespace {

struct TCollectingSink : TPayloadSink {
  void Put(const uint8_t *Data, size_t Size) override { Bytes.insert(Bytes.end(), Data, Data + Size); }
  std::vector<uint8_t> Bytes;
};

std::string WindowDiffers(const uint8_t *Data, size_t Size, const TDiffRun &Ref) {
  TCollectingSink sink;
  std::vector<int64_t> positions;
  std::string error;
  try {
    ExpandPayload(
        Data, static_cast<int64_t>(Size), sink, [&](int64_t position) { positions.push_back(position); }, INT64_MAX,
        MinPayloadWindowBytes);
  } catch (const std::exception &e) {
    error = e.what();
  }
  std::string d;
  if (error != Ref.Error) d += "error '" + Ref.Error + "' vs '" + error + "'; ";
  if (positions != Ref.Positions) d += "positions; ";
  if (error.empty() && sink.Bytes != Ref.Output)
    d += "output " + std::to_string(Ref.Output.size()) + " vs " + std::to_string(sink.Bytes.size()) + " bytes; ";
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const TDiffRun ref = RunReference(Data, Size);
  std::string difference = FastDiffers(ref, RunFast(Data, Size));
  if (difference.empty()) {
    difference = WindowDiffers(Data, Size, ref);
    if (!difference.empty()) difference = "through the window: " + difference;
  }
  if (!difference.empty()) {
    std::fprintf(stderr, "fast decoder differs: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
