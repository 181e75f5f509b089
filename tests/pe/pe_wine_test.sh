#!/usr/bin/env bash
# Launchers built by the Windows vestrelpack from a MinGW stub, run under Wine:
# FindResourceA finds every added resource in any letter case, the stub's own resources
# survive, builds are byte-identical, list and verify report, a bad manifest writes
# nothing, and Authenticode works afterwards (a signed stub loses its signature, noted).
# A stripped stub (.rsrc, then .reloc) takes the other way of build: resources rebuilt in
# place, relocations moved behind them.
#   pe_wine_test.sh WINE VESTRELPACK.exe PE_STUB.exe PE_STUB_STRIPPED.exe WORKDIR
set -euo pipefail
wine=$1 pack=$2 stub=$3 stripped=$4 work=$5
rm -rf "$work"
mkdir -p "$work/files"
cd "$work"
cp "$stub" stub.exe
cp "$stripped" stripped.exe

fail() { echo "FAIL: $*" >&2; exit 1; }
# Windows programs end their lines in CR LF.
win() { "$wine" "$@" 2>stderr.txt | tr -d '\r'; return "${PIPESTATUS[0]}"; }
fnv() { python3 -c 'import sys
h=2166136261
for b in open(sys.argv[1],"rb").read(): h=((h^b)*16777619)&0xFFFFFFFF
print("%08x"%h)' "$1"; }

printf '\x4c\x01\x4b\x04\x03\xc0\x81\xf9\x46\x29' > six.bin  # payload stream of six 'a'
printf '\x4c\x01\x4b\x04\x03\xc0\x81\xf9\x46\x28' > bad.bin  # the same, check value damaged
printf 'a.txt\r\nMixedCase=a.txt\r\nOldPayload=b.txt\r\n' > header.txt
seq 1 30000 > big.txt

# The stub alone: what its own resources look like (exit 77: the emulator cannot run
# programs of this build here, so the test is skipped).
rc=0
win ./stub.exe > own.txt || rc=$?
[ "$rc" != 77 ] || { cat stderr.txt; exit 77; }
grep -q '^dialog [0-9]' own.txt && grep -q '^bitmap ok' own.txt || fail "stub lacks its own resources: $(cat own.txt)"

# --header mode: a precompressed stream, a replaced stub resource and a compressed file.
win "$pack" build --stub stub.exe --header header.txt --raw MixedCase=six.bin --raw oldpayload=six.bin \
    --payload Big=big.txt -o out.exe || fail "build: $(cat stderr.txt)"
win ./out.exe MIXEDCASE mixedcase OldPayload HEADER big > found.txt || fail "resources missing: $(cat found.txt)"
for name in MIXEDCASE mixedcase OldPayload; do
  grep -qx "$name 10 $(fnv six.bin)" found.txt || fail "$name: $(cat found.txt)"
done
grep -qx "HEADER $(wc -c < header.txt) $(fnv header.txt)" found.txt || fail "HEADER: $(cat found.txt)"
grep -q '^big [0-9]' found.txt || fail "big: $(cat found.txt)"
# What the build does not brand stays as the stub has it (the version block names the
# launcher's file).
for kind in dialog stubdata bitmap icon; do
  grep "^$kind " own.txt | cmp -s - <(grep "^$kind " found.txt) || fail "stub resource $kind changed: $(cat found.txt)"
done

# Reproducible, byte for byte (under the same name: the version block names the file).
mkdir -p again
win "$pack" build --stub stub.exe --header header.txt --raw MixedCase=six.bin --raw oldpayload=six.bin \
    --payload Big=big.txt -o again/out.exe
cmp out.exe again/out.exe || fail "two builds differ"
cp out.exe out2.exe
win "$pack" build --stub stub.exe --header header.txt --raw MixedCase=bad.bin --raw OldPayload=six.bin -o out2.exe ||
  fail "rebuild over an existing file"
cmp -s out.exe out2.exe && fail "out2.exe not replaced"

# list and verify.
win "$pack" list out.exe > list.txt || fail "list: $(cat stderr.txt)"
grep -Eq '^  MIXEDCASE +10 bytes  -> a.txt$' list.txt || fail "list: $(cat list.txt)"
grep -Eq '^  BIG +[0-9]+ bytes  \(not named by the manifest\)$' list.txt || fail "list: $(cat list.txt)"
win "$pack" verify out.exe > verify.txt || fail "verify of a good launcher: $(cat verify.txt)"
grep -Eq '^MixedCase +OK  check A51BE607  6 bytes from 10 stored  -> a.txt$' verify.txt || fail "verify: $(cat verify.txt)"
win "$pack" build --stub stub.exe --header header.txt --raw MixedCase=bad.bin --raw OldPayload=six.bin -o bad.exe
if win "$pack" verify bad.exe > verify.txt; then fail "verify passed a damaged payload"; fi
grep -Eq '^MixedCase +FAILED: CRC error$' verify.txt || fail "verify: $(cat verify.txt)"

# --manifest mode (LF line ends) over a directory; then a bad manifest writes nothing.
cp stub.exe files/Setup.exe
printf 'payload\n' > files/a.txt
printf 'Setup.exe /Q a.txt\nSETUP=Setup.exe\nMixedCase=a.txt\n' > files/manifest.txt
win "$pack" build --stub stub.exe --manifest files/manifest.txt -o man.exe || fail "manifest build: $(cat stderr.txt)"
win "$pack" verify man.exe > verify.txt || fail "verify: $(cat verify.txt)"
win ./man.exe HEADER > found.txt || fail "manifest launcher: $(cat found.txt)"
printf 'Setup.exe /Q a.txt\r\nSETUP=Setup.exe\r\nMixedCase=a.txt\r\n' > crlf.txt
grep -qx "HEADER $(wc -c < crlf.txt) $(fnv crlf.txt)" found.txt || fail "HEADER not in CR LF: $(cat found.txt)"
printf 'Setup.exe\nSETUP=Setup.exe\nX=gone.txt\n' > files/bad.txt
if win "$pack" build --stub stub.exe --manifest files/bad.txt -o never.exe; then fail "bad manifest accepted"; fi
grep -q 'line 3: source file "gone.txt" not found' stderr.txt || fail "message: $(cat stderr.txt)"
[ ! -e never.exe ] && ! ls never.exe* >/dev/null 2>&1 || fail "output written despite the error"

# Authenticode after the build: signs, verifies, still runs; the checksum we wrote is right.
# osslsigncode prints "PE checksum" alone when the stored one is the one it calculates.
osslsigncode verify -in out.exe > unsigned.txt 2>&1 || true
grep -q '^PE checksum' unsigned.txt || fail "PE checksum: $(cat unsigned.txt)"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 -subj "/CN=Vestrel test" 2>/dev/null
osslsigncode sign -certs cert.pem -key key.pem -n "Vestrel test" -in out.exe -out signed.exe >/dev/null
osslsigncode verify -CAfile cert.pem -in signed.exe > signed.txt 2>&1 || fail "signature: $(cat signed.txt)"
win ./signed.exe MIXEDCASE HEADER > found.txt || fail "signed launcher: $(cat found.txt)"

# A signed stub: built from, its signature goes, with a note on standard error.
win "$pack" build --stub signed.exe --header header.txt --raw MixedCase=six.bin --raw OldPayload=six.bin -o resigned.exe
grep -q 'is signed; the signature does not survive the build' stderr.txt || fail "no note: $(cat stderr.txt)"
if osslsigncode verify -CAfile cert.pem -in resigned.exe >/dev/null 2>&1; then fail "stale signature kept"; fi
win ./resigned.exe MIXEDCASE > found.txt || fail "launcher from a signed stub: $(cat found.txt)"
# The stripped stub: .rsrc rebuilt in place, .reloc moved behind it.
win ./stripped.exe > own.txt || fail "stripped stub: $(cat own.txt)"
win "$pack" build --stub stripped.exe --header header.txt --raw MixedCase=six.bin --raw OldPayload=six.bin \
    --payload Big=big.txt -o small.exe ||
  fail "build: $(cat stderr.txt)"
[ "$(x86_64-w64-mingw32-objdump -h small.exe | grep -c ' \.rsrc ')" = 1 ] || fail "a second .rsrc section in small.exe"
win ./small.exe MIXEDCASE Big > found.txt || fail "launcher from the stripped stub: $(cat found.txt)"
for kind in dialog stubdata bitmap icon; do
  grep "^$kind " own.txt | cmp -s - <(grep "^$kind " found.txt) || fail "stub resource $kind changed: $(cat found.txt)"
done
echo "pe_wine: all passed"
