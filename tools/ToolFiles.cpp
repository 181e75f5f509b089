// File helpers of vestrelpack: whole-file reads and replace-on-success writes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tools/Commands.h"

std::vector<unsigned char> ReadWholeFile(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw Exception(Format("Cannot open file %s", Path.c_str()));
  // The extra parentheses round the first iterator keep this a variable; without them it would
  // declare a function.
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Exception(Format("Cannot read file %s", Path.c_str()));
  return data;
}

// The data goes to a file beside Path and takes its name only once complete, so a failed write
// leaves an existing Path as it was.
void WriteFileReplacing(const std::string &Path, const void *Data, size_t Size) {
  namespace fs = std::filesystem;
  const std::string temp = Path + ".partial";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw Exception(Format("Cannot create file %s", temp.c_str()));
    out.write(static_cast<const char *>(Data), static_cast<std::streamsize>(Size));
    // Closed before the test, because buffered bytes may reach the disk only now and a full disk
    // would show up here.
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
