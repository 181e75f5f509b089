#!/usr/bin/env python3
"""Writes a payload resource for the splash tests: the input file as a compressed
stream of literal-only fixed-Huffman blocks, framed by the magic number 4C 01 and
closed by the check value (the one's complement of the file's CRC-32) right after
the last end-of-block code, then zero bits to the byte boundary and two zero bytes.

It needs nothing of the codec under test, and its block size sets how many progress
messages a payload causes (one per block), which is what the splash tests vary.
usage: fixed_payload.py INPUT OUTPUT [LITERALS_PER_BLOCK] [REPEAT] [EXPANDED]
  REPEAT concatenates the input that many times first (a long payload from a small file);
  EXPANDED names a file that receives those bytes, the payload as it expands.
"""
import sys
import zlib


def code_bits(code, length):
    # Huffman codes go out first bit first; the stream is read least significant bit
    # first, so in stream order the code's bits appear from its most significant down.
    return format(code, "0%db" % length)


# Fixed literal codes of RFC 1951: 0..143 are 8 bits from 0x30, 144..255 9 bits from 0x190.
LITERAL = [code_bits(0x30 + v, 8) if v < 144 else code_bits(0x190 + v - 144, 9) for v in range(256)]
END_OF_BLOCK = code_bits(0, 7)


def field_bits(value, count):
    # A plain field, least significant bit first.
    return "".join("1" if value >> i & 1 else "0" for i in range(count))


def encode(data, per_block):
    parts = [field_bits(0x014C, 16)]
    blocks = [data[i:i + per_block] for i in range(0, len(data), per_block)] or [b""]
    for n, block in enumerate(blocks):
        final = n == len(blocks) - 1
        parts.append(field_bits(1 if final else 0, 1) + field_bits(1, 2))  # BFINAL, BTYPE fixed
        parts.append("".join(LITERAL[b] for b in block))
        parts.append(END_OF_BLOCK)
    parts.append(field_bits(zlib.crc32(data) ^ 0xFFFFFFFF, 32))
    bits = "".join(parts)
    bits += "0" * (-len(bits) % 8)
    out = int(bits[::-1], 2).to_bytes(len(bits) // 8, "little") if bits else b""
    return out + b"\0\0"


def main():
    data = open(sys.argv[1], "rb").read()
    per_block = int(sys.argv[3]) if len(sys.argv) > 3 else 4096
    data *= int(sys.argv[4]) if len(sys.argv) > 4 else 1
    open(sys.argv[2], "wb").write(encode(data, per_block))
    if len(sys.argv) > 5:
        open(sys.argv[5], "wb").write(data)


if __name__ == "__main__":
    main()
