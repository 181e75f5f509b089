// Writes the streams of LzmaFixtures() with liblzma into a folder, for the codec tests of
// the trees that have no liblzma: make_lzma_fixtures tests/codec/lzma
// (Only when the inputs or the table change; LzmaPeerTest checks the files decode right.)
#include <cstdio>
#include <string>

#include "LzmaCases.h"
#include "LzmaPeer.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_lzma_fixtures FOLDER\n");
    return 2;
  }
  for (const lzmacases::TLzmaFixture &f : lzmacases::LzmaFixtures()) {
    TLzmaOptions options;
    options.DictionaryBytes = f.DictionaryBytes;
    options.Lc = f.Lc, options.Lp = f.Lp, options.Pb = f.Pb;
    options.X86 = f.X86;
    TLzmaOptions later = options;
    later.Lc = f.LaterLc, later.Lp = f.LaterLp, later.Pb = f.LaterPb;
    std::vector<uint8_t> bytes;
    if (f.TwoStreams) {
      for (const auto &piece : f.Pieces) {
        std::vector<uint8_t> one = Lzma2RawEncode(piece, options).Bytes;
        if (!bytes.empty()) bytes.pop_back();  // the first stream's end marker
        bytes.insert(bytes.end(), one.begin(), one.end());
      }
    } else {
      bytes = Lzma2RawEncode(f.Pieces, options, f.LaterLc >= 0 ? &later : nullptr).Bytes;
    }
    const std::string path = std::string(argv[1]) + "/" + f.Name + ".lzma2";
    FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  return 0;
}
