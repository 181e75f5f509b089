#!/usr/bin/env python3
"""Re-encodes an uncompressed 8-bit BMP as BI_RLE8, in place.

ImageMagick's own RLE8 writer encodes each row with its padding to 4 bytes, so a
picture whose width is not a multiple of 4 gets runs that pass the row's end; strict
readers reject that and others draw it differently. This encoder fills every row
exactly: encoded runs for repeated pixels, absolute stretches (3 or more pixels,
padded to 16 bits) for the rest, an end-of-line after every row but the last and
end-of-bitmap at the end. The output depends only on the pixels.
usage: rle8.py FILE.bmp
"""
import struct
import sys


def encode_row(row):
    out = bytearray()
    i, n = 0, len(row)
    while i < n:
        run = 1
        while i + run < n and run < 255 and row[i + run] == row[i]:
            run += 1
        if run >= 2:
            out += bytes((run, row[i]))
            i += run
            continue
        # A stretch of pixels that do not repeat, up to the next pair or 255 pixels.
        j = i
        while j < n and j - i < 255 and not (j + 1 < n and row[j + 1] == row[j]):
            j += 1
        stretch = row[i:j]
        if len(stretch) >= 3:
            out += bytes((0, len(stretch))) + stretch + (b"\0" if len(stretch) & 1 else b"")
        else:
            for p in stretch:
                out += bytes((1, p))
        i = j
    return out


def main(path):
    data = bytearray(open(path, "rb").read())
    offset, = struct.unpack_from("<I", data, 10)
    size, width, height, planes, bpp, compression = struct.unpack_from("<IiiHHI", data, 14)
    if size != 40 or bpp != 8 or compression != 0 or height <= 0:
        sys.exit(f"{path}: not an uncompressed bottom-up 8-bit BMP (bpp {bpp}, compression {compression})")
    stride = (width + 3) & ~3
    bits = bytearray()
    for y in range(height):
        row = data[offset + y * stride: offset + y * stride + width]
        bits += encode_row(bytes(row))
        bits += b"\0\1" if y == height - 1 else b"\0\0"
    out = data[:offset] + bits
    struct.pack_into("<I", out, 2, len(out))           # bfSize
    struct.pack_into("<I", out, 14 + 16, 1)            # biCompression = BI_RLE8
    struct.pack_into("<I", out, 14 + 20, len(bits))    # biSizeImage
    open(path, "wb").write(out)


if __name__ == "__main__":
    main(sys.argv[1])
