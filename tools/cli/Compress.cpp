// vestrelpack compress: one file into one payload stream, the form a payload resource
// stores. OUTPUT is replaced only once the whole stream is made.
#include <string>

#include "codec/deflate/compress/LZHCompress.h"
#include "tools/cli/Subcommands.h"
#include "tools/cli/Options.h"
#include "tools/cli/Output.h"
#include "tools/files/ReadFile.h"
#include "tools/files/ReplacingFile.h"

int CmdCompress(const TArgs &Args) {
  int level = LZHDefaultLevel;
  bool levelGiven = false;
  std::vector<std::string> files;
  for (size_t i = 0; i < Args.size(); ++i) {
    if (Args[i] == "--level") {
      if (++i == Args.size()) throw EUsageError("--level needs a value");
      if (levelGiven) throw EUsageError("--level given twice");
      levelGiven = true;
      level = ParseLevel(Args[i]);
    } else {
      files.push_back(Args[i]);
    }
  }
  if (files.size() != 2) throw EUsageError("compress takes INPUT and OUTPUT");

  const std::vector<unsigned char> input = ReadWholeFile(files[0]);
  CheckOutputIsNoInput(files[1], {files[0]});
  TMemoryStream output;
  {
    TProgress progress("compressing");
    LZHCompress(input.data(), input.size(), output, level, [&](uint64_t done, uint64_t total) {
      progress.Step(0, 1, files[0], total ? static_cast<int>(done * 100 / total) : 100);
    });
  }
  WriteFileReplacing(files[1], output.Memory(), static_cast<size_t>(output.Size()));
  return 0;
}
