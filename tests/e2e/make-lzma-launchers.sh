#!/usr/bin/env bash
# The LZMA launchers of lzma_launcher_e2e_test, made by the Linux vestrelpack (the
# Windows one has no liblzma):
#   make-lzma-launchers.sh VESTRELPACK STUB PROBE OUT
# OUT/files: probe.exe (x86 code: the filter's case), text, incompressible bytes, an
# empty file; OUT/ok.exe runs the probe (log OUT/probe.log) after expanding them, one
# entry listed twice; OUT/corrupt.exe is ok.exe with the check value of DATA's piece
# changed. OUT/compact.exe is ok.exe's package built --codec lzma-compact, and
# OUT/compact-corrupt.exe that one with a byte of big.bin's incompressible stretch
# changed where its stream holds it as it is; OUT/segments.exe the compact package in
# segments of 1 MiB.
set -euo pipefail
pack=$1 stub=$2 probe=$3 out=$4
rm -rf "$out"
mkdir -p "$out/files"
cp "$probe" "$out/files/probe.exe"
python3 - "$out/files" <<'PY'
import random, sys
d = sys.argv[1]
rng = random.Random(24)
words = ["setup ", "vendor ", "launcher ", "payload\r\n", "file ", "window ", "0123 "]
open(d + "/data.txt", "w").write("".join(rng.choice(words) for _ in range(60000)))
open(d + "/big.bin", "wb").write(bytes(rng.getrandbits(8) for _ in range(1500000)) + b"vestrel" * 100000)
open(d + "/empty.dat", "wb").close()
PY
log="Z:$(tr / '\\' <<<"$out/probe.log")"
printf 'probe.exe %s run\nPROBE=probe.exe\nDATA=data.txt\nBIG=big.bin\nEMPTY=empty.dat\nDATA=data.txt\n' "$log" \
  >"$out/files/manifest.txt"
"$pack" build -q --codec lzma --stub "$stub" --manifest "$out/files/manifest.txt" -o "$out/ok.exe"
python3 - "$out/ok.exe" "$out/corrupt.exe" "$(stat -c %s "$out/files/data.txt")" <<'PY'
import struct, sys
image = bytearray(open(sys.argv[1], "rb").read())
# DATA's piece: the magic, flags, then data.txt's size (the stub's code holds the magic too).
at = image.find(b"VLZ2" + bytes([0]) + struct.pack("<I", int(sys.argv[3])))
assert at > 0
image[at + 9] ^= 1
open(sys.argv[2], "wb").write(image)
PY
"$pack" build -q --codec lzma-compact --stub "$stub" --manifest "$out/files/manifest.txt" -o "$out/compact.exe"
python3 - "$out/compact.exe" "$out/compact-corrupt.exe" "$out/files/big.bin" <<'PY'
import sys
image = bytearray(open(sys.argv[1], "rb").read())
stretch = open(sys.argv[3], "rb").read()[700000:700064]
at = image.find(stretch)
assert at > 0 and image.find(stretch, at + 1) < 0
image[at + 32] ^= 1
open(sys.argv[2], "wb").write(image)
PY
# Its files in four segments of about 1 MiB, which the launcher expands on several threads.
"$pack" build -q --codec lzma-compact --segment 1 --stub "$stub" --manifest "$out/files/manifest.txt" -o "$out/segments.exe"
