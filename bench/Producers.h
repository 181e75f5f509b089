// The producers of the decoding benchmarks' streams, so that a figure over them covers
// what other compressors make, not only ours: zlib at levels 1, 6 and 9 and with its
// filtered, run-length and Huffman-only strategies; libdeflate at 1, 6 and 12 where it is
// linked (VESTREL_HAVE_LIBDEFLATE); ISA-L's igzip at 1, 2 and 3 (VESTREL_HAVE_ISAL) and
// Zopfli (VESTREL_HAVE_ZOPFLI) where they are; GNU gzip at 1, 6 and 9 and 7-Zip at 1, 5
// and 9 where their tools are on the PATH; our compressor at 1, 6 and 9. Each makes raw
// DEFLATE from the original.
#pragma once

#if VESTREL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#include <zlib.h>
#if VESTREL_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif
#if VESTREL_HAVE_ZOPFLI
#include <zopfli/zopfli.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Corpus.h"
#include "ZlibPeer.h"
#include "codec/deflate/compress/LZHCompress.h"

struct TProducer {
  const char *Name;
  std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)> Deflate;
};

// Whether Name is one of the comma-separated names of List (the benchmarks' --producers).
inline bool Listed(const std::string &List, const char *Name) {
  return ("," + List + ",").find("," + std::string(Name) + ",") != std::string::npos;
}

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

#if VESTREL_HAVE_ISAL
// ISA-L's igzip, the whole input in one call, as its own tool writes a file.
inline std::vector<uint8_t> IsalRaw(const std::vector<uint8_t> &Data, int Level) {
  static const uint32_t levelBuffers[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                          ISAL_DEF_LVL3_DEFAULT};
  std::vector<uint8_t> work(levelBuffers[Level]);
  std::vector<uint8_t> out(Data.size() + Data.size() / 8 + 1024);
  isal_zstream s;
  isal_deflate_init(&s);
  s.level = static_cast<uint32_t>(Level);
  s.level_buf = work.data();
  s.level_buf_size = static_cast<uint32_t>(work.size());
  s.end_of_stream = 1;
  s.flush = NO_FLUSH;
  s.next_in = const_cast<uint8_t *>(Data.data());
  s.avail_in = static_cast<uint32_t>(Data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uint32_t>(out.size());
  if (isal_deflate(&s) != COMP_OK || s.internal_state.state != ZSTATE_END) return {};  // the caller's check fails
  out.resize(s.total_out);
  return out;
}
#endif

// Streams slow to make (Zopfli's, 7-Zip's best) are kept in a folder
// ($VESTREL_BENCH_CACHE, else ~/.cache/vestrel-bench) under the producer's key and the
// original's hash and size, and made again only where missing.
inline std::vector<uint8_t> CachedRaw(const char *Key, const std::vector<uint8_t> &Data,
                                      const std::function<std::vector<uint8_t>()> &Make) {
  uint64_t hash = 0xCBF29CE484222325u;  // FNV-1a
  for (uint8_t b : Data) hash = (hash ^ b) * 0x100000001B3u;
  const char *dir = std::getenv("VESTREL_BENCH_CACHE");
  const char *home = std::getenv("HOME");
  const std::string folder = dir ? dir : std::string(home ? home : "/tmp") + "/.cache/vestrel-bench";
  char name[96];
  std::snprintf(name, sizeof name, "/%s-%016llx-%zu", Key, static_cast<unsigned long long>(hash), Data.size());
  const std::string path = folder + name;
  std::vector<uint8_t> cached = ReadFileBytes(path);
  if (!cached.empty()) return cached;  // a damaged file fails the caller's check against zlib
  std::vector<uint8_t> raw = Make();
  if (raw.empty()) return raw;
  std::error_code ignored;  // no cache where the folder can't be made: the stream still counts
  std::filesystem::create_directories(folder, ignored);
  const std::string part = path + ".part";  // renamed when whole, so no reader sees half a stream
  if (FILE *f = std::fopen(part.c_str(), "wb")) {
    const bool written = std::fwrite(raw.data(), 1, raw.size(), f) == raw.size();
    if (std::fclose(f) == 0 && written) std::rename(part.c_str(), path.c_str());
  }
  return raw;
}

#if VESTREL_HAVE_ZOPFLI
inline std::vector<uint8_t> ZopfliRaw(const std::vector<uint8_t> &Data) {
  return CachedRaw("zopfli1", Data, [&Data] {
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = 1;
    unsigned char *out = nullptr;
    size_t size = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_DEFLATE, Data.data(), Data.size(), &out, &size);
    std::vector<uint8_t> raw(out, out + size);
    std::free(out);
    return raw;
  });
}
#endif

// The DEFLATE blocks of a gzip member: after its header and the optional fields the flags
// announce, before the eight-byte trailer. Empty when Gz is not one.
inline std::vector<uint8_t> GzipMemberRaw(const std::vector<uint8_t> &Gz) {
  size_t at = 10;
  if (Gz.size() < at + 8 || Gz[0] != 0x1F || Gz[1] != 0x8B || Gz[2] != 8) return {};
  const uint8_t flags = Gz[3];
  if (flags & 4) at += 2 + (Gz[at] | Gz[at + 1] << 8);  // extra field
  for (uint8_t zeroEnded : {uint8_t{8}, uint8_t{16}})    // name, comment
    if (flags & zeroEnded)
      while (at < Gz.size() && Gz[at++] != 0) {
      }
  if (flags & 2) at += 2;  // header check value
  if (at + 8 > Gz.size()) return {};
  return std::vector<uint8_t>(Gz.begin() + static_cast<std::ptrdiff_t>(at), Gz.end() - 8);
}

#ifndef _WIN32
// A command-line compressor that writes a gzip file, run in a fresh temporary folder:
// Command makes its command line from the original's path and the output's.
inline std::vector<uint8_t> GzipToolRaw(const std::function<std::string(const std::string &, const std::string &)> &Command,
                                        const std::vector<uint8_t> &Data) {
  char folder[] = "/tmp/vestrel-producer-XXXXXX";
  if (!mkdtemp(folder)) return {};
  const std::string in = std::string(folder) + "/original", out = std::string(folder) + "/stream.gz";
  std::vector<uint8_t> raw;
  if (FILE *f = std::fopen(in.c_str(), "wb")) {
    const bool written = std::fwrite(Data.data(), 1, Data.size(), f) == Data.size();
    if (std::fclose(f) == 0 && written && std::system(Command(in, out).c_str()) == 0)
      raw = GzipMemberRaw(ReadFileBytes(out));
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return raw;
}

inline bool OnPath(const std::string &Tool) {
  return std::system(("command -v " + Tool + " >/dev/null 2>&1").c_str()) == 0;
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
#if VESTREL_HAVE_ISAL
  for (TLevel l : {TLevel{"isal1", 1}, TLevel{"isal2", 2}, TLevel{"isal3", 3}})
    producers.push_back({l.Name, [l](TData d) { return IsalRaw(d, l.Level); }});
#endif
#if VESTREL_HAVE_ZOPFLI
  producers.push_back({"zopfli", [](TData d) { return ZopfliRaw(d); }});
#endif
#ifndef _WIN32
  // GNU gzip's and 7-Zip's encoders, where their tools are installed.
  if (OnPath("gzip"))
    for (TLevel l : {TLevel{"gzip1", 1}, TLevel{"gzip6", 6}, TLevel{"gzip9", 9}})
      producers.push_back({l.Name, [l](TData d) {
                             return GzipToolRaw(
                                 [l](const std::string &in, const std::string &out) {
                                   return "gzip -" + std::to_string(l.Level) + " -n -c <" + in + " >" + out;
                                 },
                                 d);
                           }});
  if (OnPath("7zz"))
    for (TLevel l : {TLevel{"7zip1", 1}, TLevel{"7zip5", 5}, TLevel{"7zip9", 9}})
      producers.push_back({l.Name, [l](TData d) {
                             return CachedRaw(l.Name, d, [l, &d] {
                               return GzipToolRaw(
                                   [l](const std::string &in, const std::string &out) {
                                     return "7zz a -tgzip -mx=" + std::to_string(l.Level) + " -bso0 -bse0 -bsp0 " + out +
                                            " " + in;
                                   },
                                   d);
                             });
                           }});
#endif
  for (TLevel l : {TLevel{"ours1", 1}, TLevel{"ours6", 6}, TLevel{"ours9", 9}})
    producers.push_back({l.Name, [l](TData d) { return OurRaw(d, l.Level); }});
  return producers;
}
