// The producers of the decoding benchmarks' streams, so that a figure over them covers
// what other compressors make, not only ours: zlib at levels 1, 6 and 9 and with its
// filtered, run-length and Huffman-only strategies; libdeflate at 1, 6 and 12 where it is
// linked (VESTREL_HAVE_LIBDEFLATE); our compressor at 1, 6 and 9. Each makes raw DEFLATE
// from the original.
#pragma once

#if VESTREL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "ZlibPeer.h"
#include "codec/LZHCompress.h"

struct TProducer {
  const char *Name;
  std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)> Deflate;
};

inline std::vector<uint8_t> OurRaw(const std::vector<uint8_t> &Data, int Level) {
  const std::vector<uint8_t> stream = LZHCompress(Data.data(), Data.size(), Level);
  return std::vector<uint8_t>(stream.begin() + 2, stream.end());  // the blocks start after the magic number
}

#if VESTREL_HAVE_LIBDEFLATE
inline std::vector<uint8_t> LibdeflateRaw(const std::vector<uint8_t> &Data, int Level) {
  libdeflate_compressor *c = libdeflate_alloc_compressor(Level);
  std::vector<uint8_t> out(libdeflate_deflate_compress_bound(c, Data.size()));
  out.resize(libdeflate_deflate_compress(c, Data.data(), Data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}
#endif

inline std::vector<TProducer> StreamProducers() {
  using TData = const std::vector<uint8_t> &;
  std::vector<TProducer> producers = {
      {"zlib1", [](TData d) { return DeflateRaw(d, 1, Z_DEFAULT_STRATEGY); }},
      {"zlib6", [](TData d) { return DeflateRaw(d, 6, Z_DEFAULT_STRATEGY); }},
      {"zlib9", [](TData d) { return DeflateRaw(d, 9, Z_DEFAULT_STRATEGY); }},
      {"filtered", [](TData d) { return DeflateRaw(d, 6, Z_FILTERED); }},
      {"rle", [](TData d) { return DeflateRaw(d, 6, Z_RLE); }},
      {"huffman", [](TData d) { return DeflateRaw(d, 6, Z_HUFFMAN_ONLY); }},
  };
  struct TLevel {
    const char *Name;
    int Level;
  };
#if VESTREL_HAVE_LIBDEFLATE
  for (TLevel l : {TLevel{"libdeflate1", 1}, TLevel{"libdeflate6", 6}, TLevel{"libdeflate12", 12}})
    producers.push_back({l.Name, [l](TData d) { return LibdeflateRaw(d, l.Level); }});
#endif
  for (TLevel l : {TLevel{"ours1", 1}, TLevel{"ours6", 6}, TLevel{"ours9", 9}})
    producers.push_back({l.Name, [l](TData d) { return OurRaw(d, l.Level); }});
  return producers;
}
