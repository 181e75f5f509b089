// See ToolSupport.h.
#include "tools/ToolSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "codec/LZHCompress.h"
#include "rtl/Classes.h"

std::vector<unsigned char> ReadWholeFile(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw Exception(Format("Cannot open file %s", Path.c_str()));
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Exception(Format("Cannot read file %s", Path.c_str()));
  return data;
}

void WriteFileReplacing(const std::string &Path, const void *Data, size_t Size) {
  namespace fs = std::filesystem;
  const std::string temp = Path + ".partial";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw Exception(Format("Cannot create file %s", temp.c_str()));
    out.write(static_cast<const char *>(Data), static_cast<std::streamsize>(Size));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      throw Exception(Format("Cannot write file %s", temp.c_str()));
    }
  }
  std::error_code ec;
  fs::rename(temp, Path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw Exception(Format("Cannot create file %s", Path.c_str()));
  }
}

int ParseLevel(const std::string &Value) {
  if (Value.size() != 1 || Value[0] < '0' + LZHMinLevel || Value[0] > '0' + LZHMaxLevel)
    throw EUsageError("--level takes 1 to 9");
  return Value[0] - '0';
}

bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

TProgress::TProgress(const char *Verb) : verb_(Verb), shown_(StderrIsTerminal()) {}

TProgress::~TProgress() {
  if (shown_ && used_) std::fprintf(stderr, "\r\033[K");
}

void TProgress::Step(size_t Index, size_t Count, const std::string &What, int Percent) {
  if (!shown_ || (used_ && Index == index_ && Percent == percent_)) return;
  used_ = true;
  index_ = Index;
  percent_ = Percent;
  std::fprintf(stderr, "\r\033[K%s %zu/%zu %s %d%%", verb_, Index + 1, Count, What.c_str(), Percent);
  std::fflush(stderr);
}
