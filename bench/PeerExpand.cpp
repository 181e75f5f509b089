// peer_expand: the libdeflate-based expander that `vestrelpack expand` is measured
// against. Same job: read a payload stream file (magic number, raw DEFLATE, check value),
// decode it, compute the check value (the work of checking it), write the output file.
// It is told the output size (the stream does not carry it), so it decodes once into a
// buffer of exactly that size: the best case for the peer.
//   peer_expand INPUT OUTPUT SIZE
#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: peer_expand INPUT OUTPUT SIZE\n");
    return 2;
  }
  std::FILE *in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 1;
  std::fseek(in, 0, SEEK_END);
  const long inSize = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  std::vector<unsigned char> input(static_cast<size_t>(inSize));
  if (std::fread(input.data(), 1, input.size(), in) != input.size()) return 1;
  std::fclose(in);
  const size_t outSize = std::strtoull(argv[3], nullptr, 10);
  // Uninitialised, as a decoder's own buffer would be: the first touch is the decoder's.
  unsigned char *output = static_cast<unsigned char *>(std::malloc(outSize ? outSize : 1));
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  size_t inUsed = 0, outUsed = 0;
  if (input.size() < 2 || libdeflate_deflate_decompress_ex(d, input.data() + 2, input.size() - 2, output, outSize,
                                                           &inUsed, &outUsed) != LIBDEFLATE_SUCCESS)
    return 1;
  // The check value follows the last block; its register is the CRC without inversions.
  const uint32_t crc = ~libdeflate_crc32(0, output, outUsed);
  (void)crc;
  std::FILE *out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(output, 1, outUsed, out) != outUsed || std::fclose(out) != 0) return 1;
  libdeflate_free_decompressor(d);
  std::free(output);
  return 0;
}
