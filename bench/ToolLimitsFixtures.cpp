// Launchers that push vestrelpack's list and verify to their limits, for
// tool-limits-bench.sh: written into DIR, each from the test image of tests/pe.
//   entries.exe   a HEADER of ENTRIES entries (E00001=e00001.txt, ...); the first 60,000
//                 are packed, one short compressed line each (a resource directory holds
//                 at most 65,535 names), the rest are missing
//   big.exe       one payload of MB megabytes of zeros and text, in many blocks
//   leaves.exe    a resource directory whose language directories overlap, so that a
//                 file of about 1 MB lists millions of leaves
//   names.exe     thousands of names that all point to one name of 32,767 characters
//   tool_limits_fixtures DIR [ENTRIES] [MB]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/deflate/compress/LZHCompress.h"
#include "tests/pe/TestImage.h"
#include "tools/pe/PEImage.h"

namespace {

using namespace pe_test;

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

std::vector<uint8_t> Text(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tool_limits_fixtures DIR [ENTRIES] [MB]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int entries = argc > 2 ? std::atoi(argv[2]) : 80000;
  const int mb = argc > 3 ? std::atoi(argv[3]) : 256;
  const TResourceKey rcdata = TResourceKey::FromId(RT_RCDATA_ID);

  {
    TPEImage image(MakeImage(false, TLayout::ResourcesThenReloc).Bytes);
    std::string header = "e00001.txt\r\n";
    for (int i = 1; i <= entries; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "E%05d=e%05d.txt\r\n", i, i);
      header += line;
      if (i <= 60000) {
        const std::string content = "entry " + std::to_string(i) + "\n";
        image.SetResource(rcdata, TResourceKey::FromName(std::string(line, 6)),
                          LZHCompress(reinterpret_cast<const uint8_t *>(content.data()), content.size(), 1));
      }
    }
    image.SetResource(rcdata, TResourceKey::FromName("HEADER"), Text(header));
    WriteFile(dir + "/entries.exe", image.Save());
  }
  {
    std::vector<uint8_t> data(static_cast<size_t>(mb) << 20, 0);
    for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<uint8_t>('a' + i / 4096 % 26);
    TPEImage image(MakeImage(false, TLayout::ResourcesThenReloc).Bytes);
    image.SetResource(rcdata, TResourceKey::FromName("BIG"), LZHCompress(data.data(), data.size(), 1));
    image.SetResource(rcdata, TResourceKey::FromName("HEADER"), Text("big.bin\r\nBIG=big.bin\r\n"));
    WriteFile(dir + "/big.exe", image.Save());
  }
  WriteFile(dir + "/leaves.exe", ImageWithResourceSection(OverlappingDirectories(2000, 0x400)));
  WriteFile(dir + "/names.exe", ImageWithResourceSection(SharedNameDirectories(12000, 32767)));
  return 0;
}
