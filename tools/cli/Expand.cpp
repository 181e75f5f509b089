// vestrelpack expand: decodes one payload stream, as the launcher does, into a file.
#include "codec/deflate/FastInflate.h"
#include "runner/PayloadLimit.h"
#include "tools/cli/Subcommands.h"
#include "tools/files/ReadFile.h"
#include "tools/files/ReplacingFile.h"

namespace {

// The decoder's window goes to the file as it fills: memory stays the window's, and the
// pieces are written while they are still in the cache.
class TFileSink : public TPayloadSink {
public:
  explicit TFileSink(TReplacingFile &File) : file_(File) {}
  void Put(const uint8_t *Data, size_t Size) override { file_.Write(Data, Size); }

private:
  TReplacingFile &file_;
};

}  // namespace

int CmdExpand(const TArgs &Args) {
  if (Args.size() != 2) throw EUsageError("expand takes INPUT and OUTPUT");
  const std::vector<unsigned char> input = ReadWholeFile(Args[0]);
  // A launcher (no payload stream begins with an executable's signature).
  if (input.size() >= 2 && input[0] == 'M' && input[1] == 'Z') return ExpandLauncher(Args[0], Args[1]);
  CheckOutputIsNoInput(Args[1], {Args[0]});
  TReplacingFile file(Args[1]);
  TFileSink sink(file);
  // As much as the launcher expands, no more: a small hostile stream can expand to any size.
  ExpandPayload(input.data(), static_cast<int64_t>(input.size()), sink, {}, MaxPayloadBytes);
  // Reached only when the final block decoded and its check value matched.
  file.Commit();
  return 0;
}
