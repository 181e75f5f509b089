// Builds codec test streams field by field, in the codec's bit order (header-only).
//
// Field() packs a value least significant bit first, as headers and extra bits are
// sent; Code() sends a Huffman code given in its canonical form, first (most
// significant) bit first. Lit()/Dist() send the codes of the fixed block trees.
// Finish() pads the last byte with zero bits. Independent of TBitsStream on purpose:
// the tests must not build their input with the code under test.
#pragma once

#include <cstdint>
#include <vector>

class TTestBits {
public:
  TTestBits &Field(uint64_t Value, int Count) {  // Count up to 64
    for (int i = 0; i < Count; ++i) Bit((Value >> i) & 1);
    return *this;
  }
  TTestBits &Code(uint32_t Canonical, int Len) {
    for (int i = Len - 1; i >= 0; --i) Bit((Canonical >> i) & 1);
    return *this;
  }
  // The stream's magic number 332, bytes 4C 01.
  TTestBits &Magic() { return Field(332, 16); }
  // Block header: BFINAL then BTYPE.
  TTestBits &Header(bool Final, int Type) { return Field(Final ? 1 : 0, 1).Field(static_cast<uint32_t>(Type), 2); }
  // A literal/length symbol of the fixed tree.
  TTestBits &Lit(int Symbol) {
    if (Symbol <= 143) return Code(0x30u + Symbol, 8);
    if (Symbol <= 255) return Code(0x190u + (Symbol - 144), 9);
    if (Symbol <= 279) return Code(static_cast<uint32_t>(Symbol - 256), 7);
    return Code(0xC0u + (Symbol - 280), 8);
  }
  // A dynamic block's header whose code-length code gives all 19 symbols 5 bits, the
  // lengths sent plainly, one item per length (each at most 15).
  TTestBits &Dynamic(bool Final, const std::vector<int> &LitLens, const std::vector<int> &DistLens) {
    Header(Final, 2).Field(static_cast<uint32_t>(LitLens.size() - 257), 5);
    Field(static_cast<uint32_t>(DistLens.size() - 1), 5).Field(15, 4);
    for (int k = 0; k < 19; ++k) Field(5, 3);
    for (int v : LitLens) Code(static_cast<uint32_t>(v), 5);
    for (int v : DistLens) Code(static_cast<uint32_t>(v), 5);
    return *this;
  }
  // A distance symbol of the fixed tree (five bits, 0..31).
  TTestBits &Dist(int Symbol) { return Code(static_cast<uint32_t>(Symbol), 5); }
  // The check value, low half first.
  TTestBits &Check(uint32_t Crc) { return Field(Crc & 0xFFFF, 16).Field(Crc >> 16, 16); }

  size_t BitLength() const { return bits_; }
  std::vector<uint8_t> Finish() const { return bytes_; }

private:
  void Bit(uint32_t b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | (b << (bits_ % 8)));
    ++bits_;
  }
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};
