// vestrelpack expand: decodes one payload stream, as the launcher does, into a file.
#include "codec/FastInflate.h"
#include "tools/Subcommands.h"

int CmdExpand(const TArgs &Args) {
  if (Args.size() != 2) throw EUsageError("expand takes INPUT and OUTPUT");
  const std::vector<unsigned char> input = ReadWholeFile(Args[0]);
  TMemoryStream output;
  CheckOutputIsNoInput(Args[1], {Args[0]});
  // As much as the launcher could hold, no more: a small hostile stream can expand to
  // any size.
  ExpandPayload(input.data(), static_cast<int64_t>(input.size()), output, {}, MaxPayloadBytes);
  // Reached only when the final block decoded and its check value matched.
  WriteFileReplacing(Args[1], output.Memory(), static_cast<size_t>(output.Size()));
  return 0;
}
