/*
 * Makes and reads headerless DEFLATE data with zlib, and wraps such a stream and its check value
 * into a payload stream. Position is counted in bits, not bytes: InflateRawPeer measures where the
 * DEFLATE bits end, and FramePayload needs that length because the check value may start in the
 * middle of a byte. Each zlib stream is set up and ended within one call, so calls share no state.
 */
#include "ZlibPeer.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

std::vector<uint8_t> DeflateRaw(const std::vector<uint8_t> &Data, int Level, int Strategy, int MemLevel) {
  z_stream s;
  std::memset(&s, 0, sizeof s);
  // Negative window bits select raw DEFLATE with a 32 KB window and no zlib header or trailer.
  if (deflateInit2(&s, Level, Z_DEFLATED, -15, MemLevel, Strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  // deflateBound leaves room for the whole result, so a single Z_FINISH call must reach the
  // stream's end.
  std::vector<uint8_t> out(deflateBound(&s, static_cast<uLong>(Data.size())) + 16);
  s.next_in = const_cast<Bytef *>(Data.data());
  s.avail_in = static_cast<uInt>(Data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const int ret = deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  if (ret != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

TPeerInflate InflateRawPeer(const uint8_t *Data, size_t Size) {
  TPeerInflate result;
  z_stream s;
  std::memset(&s, 0, sizeof s);
  if (inflateInit2(&s, -15) != Z_OK) return result;
  s.next_in = const_cast<Bytef *>(Data);
  s.avail_in = static_cast<uInt>(Size);
  result.Output.resize(Size * 4 + 1024);
  // Block type of the block whose header starts at bit position pos.
  auto typeAt = [&](uint64_t pos) -> int {
    // Bit pos is BFINAL; the two bits after it are BTYPE, low bit first.
    int type = 0;
    for (int k = 1; k <= 2; ++k) {
      const uint64_t bit = pos + static_cast<uint64_t>(k);
      if (bit / 8 >= Size) return -1;
      type |= ((Data[bit / 8] >> (bit % 8)) & 1) << (k - 1);
    }
    return type;
  };
  auto blockAt = [&](uint64_t pos) {
    const int type = typeAt(pos);
    result.BlockTypes.push_back(type);
    if (type == 0) result.HasStoredBlock = true;
  };
  if (Size > 0) blockAt(0);
  for (;;) {
    if (s.total_out == result.Output.size()) result.Output.resize(result.Output.size() * 2);
    // Set again on each pass, because the resize may have moved the buffer.
    s.next_out = result.Output.data() + s.total_out;
    s.avail_out = static_cast<uInt>(result.Output.size() - s.total_out);
    // Z_BLOCK makes inflate return at block boundaries. With 10 bytes taken and 3 bits unused, pos
    // is 77.
    const int ret = inflate(&s, Z_BLOCK);
    // Bits of the last bytes taken that zlib holds unused.
    const uint64_t pos = 8 * static_cast<uint64_t>(s.total_in) - static_cast<uint64_t>(s.data_type & 63);
    if (ret == Z_STREAM_END) {
      // The end position was taken at the final boundary: at the end zlib has already
      // dropped the padding bits of the last byte.
      result.Ok = true;
      break;
    }
    if (ret != Z_OK) break;
    if (s.data_type & 128) {  // just after an end-of-block code
      if (s.data_type & 64)
        result.BitLength = pos;  // of the final block
      else
        blockAt(pos);
    }
  }
  result.Output.resize(s.total_out);
  inflateEnd(&s);
  return result;
}

uint32_t PayloadCrc(const std::vector<uint8_t> &Data) {
  const uLong crc = crc32(0L, Data.data(), static_cast<uInt>(Data.size()));
  // crc32 inverts its result at the end; inverting again gives back the register, 0xFFFFFFFF for
  // empty data.
  return ~static_cast<uint32_t>(crc);
}

std::vector<uint8_t> FramePayload(const std::vector<uint8_t> &Raw, uint64_t BitLength, uint32_t Crc) {
  std::vector<uint8_t> out = {0x4C, 0x01};
  uint64_t bits = 16;
  auto put = [&](uint32_t b) {
    if (bits % 8 == 0) out.push_back(0);
    out.back() = static_cast<uint8_t>(out.back() | (b << (bits % 8)));
    ++bits;
  };
  for (uint64_t i = 0; i < BitLength; ++i) put((Raw[i / 8] >> (i % 8)) & 1);
  for (int i = 0; i < 32; ++i) put((Crc >> i) & 1);
  out.push_back(0);
  out.push_back(0);
  return out;
}
