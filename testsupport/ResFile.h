// Compiled resource files (.res, as windres -O res writes them) read entry by entry, so
// that native tests can look at the launcher's resources without a Windows toolchain
// (header-only).
//
// A .res file is a list of entries, each a header (data size, header size, type, name,
// version, flags, language, ...) and its data, every entry aligned to 4 bytes. Only
// numbered types and names are kept; the empty first entry and named ones are skipped.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

struct TResEntry {
  uint16_t Type = 0, Name = 0, Language = 0xFFFF;
  std::vector<uint8_t> Data;
};

inline std::vector<TResEntry> ReadResFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto word = [&](size_t at) -> uint32_t {
    if (at + 2 > b.size()) throw std::out_of_range(path + ": past the end");
    return b[at] | b[at + 1] << 8;
  };
  std::vector<TResEntry> out;
  size_t at = 0;
  while (at + 32 <= b.size()) {
    const uint32_t dataSize = word(at) | word(at + 2) << 16, headerSize = word(at + 4) | word(at + 6) << 16;
    if (at + headerSize + dataSize > b.size()) throw std::out_of_range(path + ": entry past the end");
    TResEntry r;
    if (word(at + 8) == 0xFFFF && word(at + 12) == 0xFFFF) {
      r.Type = static_cast<uint16_t>(word(at + 10));
      r.Name = static_cast<uint16_t>(word(at + 14));
      r.Language = static_cast<uint16_t>(word(at + 22));
    }
    r.Data.assign(b.begin() + static_cast<long>(at + headerSize),
                  b.begin() + static_cast<long>(at + headerSize + dataSize));
    if (r.Type != 0) out.push_back(std::move(r));
    at = (at + headerSize + dataSize + 3) & ~size_t{3};
  }
  return out;
}

// The entry (type, name), or nullptr.
inline const TResEntry *FindResEntry(const std::vector<TResEntry> &all, uint16_t type, uint16_t name) {
  for (const TResEntry &r : all)
    if (r.Type == type && r.Name == name) return &r;
  return nullptr;
}
