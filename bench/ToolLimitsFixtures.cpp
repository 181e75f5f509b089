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

#include "codec/LZHCompress.h"
#include "tests/pe/TestImage.h"
#include "tools/PEImage.h"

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

void Dir(std::vector<uint8_t> &r, size_t at, uint32_t named, uint32_t ids) {
  Put16(r, at + 12, named), Put16(r, at + 14, ids);
}
void Entry(std::vector<uint8_t> &r, size_t at, uint32_t name, uint32_t target) {
  Put32(r, at, name), Put32(r, at + 4, target);
}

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
  {
    // Root (0x00) -> RCDATA names (0x410, Names ids) -> language directory i at Run + 8i.
    // The run's slots are {id k, Leaves}: as a directory header's second half they say
    // Leaves named entries, as an entry they point to the data entry at offset Leaves.
    constexpr uint32_t Names = 2000, Leaves = 0x400, Level2 = 0x410, Run = Level2 + 16 + 8 * Names;
    std::vector<uint8_t> r(Run + 8 * (Names + Leaves + 2), 0);
    Dir(r, 0, 0, 1), Entry(r, 0x10, RT_RCDATA_ID, 0x80000000u | Level2);
    Put32(r, Leaves, kRsrcRva), Put32(r, Leaves + 4, 0);  // the data entry: no bytes
    Dir(r, Level2, 0, Names);
    for (uint32_t i = 0; i < Names; ++i) Entry(r, Level2 + 16 + 8 * i, i + 1, 0x80000000u | (Run + 8 * i));
    for (uint32_t k = 0; k < Names + Leaves + 2; ++k) Entry(r, Run + 8 * k, k + 1, Leaves);
    WriteFile(dir + "/leaves.exe", ImageWithResourceSection(r));
  }
  {
    // Root -> RCDATA names: Count entries, each named by the one long name at Name and
    // each with a language directory of its own holding one leaf.
    constexpr uint32_t Count = 12000, Length = 32767, Name = 0x20 + 16 + 8 * Count;
    constexpr uint32_t Langs = Name + 2 + 2 * Length + 2, DataEntry = Langs + 24 * Count;
    std::vector<uint8_t> r(DataEntry + 16, 0);
    Dir(r, 0, 0, 1), Entry(r, 0x10, RT_RCDATA_ID, 0x80000020);
    Dir(r, 0x20, Count, 0);
    Put16(r, Name, Length);
    for (uint32_t c = 0; c < Length; ++c) Put16(r, Name + 2 + 2 * c, 'N');
    for (uint32_t i = 0; i < Count; ++i) {
      Entry(r, 0x30 + 8 * i, 0x80000000u | Name, 0x80000000u | (Langs + 24 * i));
      Dir(r, Langs + 24 * i, 0, 1), Entry(r, Langs + 24 * i + 16, i, DataEntry);
    }
    Put32(r, DataEntry, kRsrcRva);
    WriteFile(dir + "/names.exe", ImageWithResourceSection(r));
  }
  return 0;
}
