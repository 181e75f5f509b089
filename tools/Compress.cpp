// vestrelpack compress: one file into one payload stream, the form a payload resource
// stores. OUTPUT is replaced only once the whole stream is made.
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#define VESTREL_ISATTY _isatty
#define VESTREL_FILENO _fileno
#else
#include <unistd.h>
#define VESTREL_ISATTY isatty
#define VESTREL_FILENO fileno
#endif

#include "codec/LZHCompress.h"
#include "tools/Commands.h"

int CmdCompress(const TArgs &Args) {
  int level = LZHDefaultLevel;
  std::vector<std::string> files;
  for (size_t i = 0; i < Args.size(); ++i) {
    if (Args[i] == "--level") {
      if (++i == Args.size()) throw EUsageError("--level needs a value");
      const std::string &v = Args[i];
      if (v.size() != 1 || v[0] < '0' + LZHMinLevel || v[0] > '0' + LZHMaxLevel)
        throw EUsageError("--level takes 1 to 9");
      level = v[0] - '0';
    } else {
      files.push_back(Args[i]);
    }
  }
  if (files.size() != 2) throw EUsageError("compress takes INPUT and OUTPUT");

  const std::vector<unsigned char> input = ReadWholeFile(files[0]);
  const bool showProgress = VESTREL_ISATTY(VESTREL_FILENO(stderr)) != 0;
  int shownPercent = -1;
  auto progress = [&](uint64_t done, uint64_t total) {
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    if (!showProgress || percent == shownPercent) return;
    shownPercent = percent;
    std::fprintf(stderr, "\rcompressing %s %3d%%", files[0].c_str(), percent);
    std::fflush(stderr);
  };
  TMemoryStream output;
  LZHCompress(input.data(), input.size(), output, level, progress);
  if (shownPercent >= 0) std::fprintf(stderr, "\n");
  WriteFileReplacing(files[1], output.Memory(), static_cast<size_t>(output.Size()));
  return 0;
}
