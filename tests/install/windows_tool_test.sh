#!/usr/bin/env bash
# vestrelpack.exe under Wine makes the launchers the Linux vestrelpack makes from the same
# inputs, byte for byte: with --stub, by default (the i686 stub, as on Linux) and with
# --arch x86_64; installed (`cmake --install`), it takes the stubs beside it. Without
# liblzma, it refuses --codec lzma with a plain message. Its expand follows no link below
# the folder it writes into.
#   windows_tool_test.sh WINE SOURCE_DIR BUILD_DIR VESTRELPACK.exe LINUX_VESTRELPACK STUB_I686 STUB_X86_64 WORKDIR
set -euo pipefail
wine=$1 src=$2 build=$3 pack=$4 linux=$5 i686=$6 x86_64=$7 work=$8

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
[ -x "$linux" ] || skip "no Linux vestrelpack '$linux' (the native tree)"
[ -f "$i686" ] || skip "no i686 stub '$i686' (the win32 tree)"

rm -rf "$work"
mkdir -p "$work/files"
cd "$work"
cp "$src"/examples/sample/files/* files/
printf 'MZ stand-in for vinstall.exe' > files/vinstall.exe
cp "$src/examples/sample/setup.manifest" .
sample=(--manifest setup.manifest --dir files)
# Every launcher is named Setup.exe, in a folder of its own: its version block names it.
mkdir -p want-i686 want-x86_64 want-project got
"$linux" build -q --stub "$i686" "${sample[@]}" -o want-i686/Setup.exe
"$linux" build -q --stub "$x86_64" "${sample[@]}" -o want-x86_64/Setup.exe

# builds TOOL.exe ARGS... WANT: the Windows tool makes WANT/Setup.exe from the sample.
builds() {
  local tool=$1 want=${*: -1} args=("${@:2:$#-2}") rc=0
  "$wine" "$tool" build -q "${args[@]}" "${sample[@]}" -o got/Setup.exe >out.txt 2>&1 || rc=$?
  [ "$rc" = 0 ] || fail "$tool build ${args[*]}: exit $rc: $(tr -d '\r' <out.txt)"
  cmp -s got/Setup.exe "$want/Setup.exe" || fail "$tool build ${args[*]}: not $want"
}
builds "$pack" --stub "Z:$i686" want-i686
builds "$pack" want-i686
builds "$pack" --arch x86_64 want-x86_64
# A project file: its paths from its own folder, its UTF-8 text taken into the Windows
# tool's code page as its command line would be.
mkdir -p proj
printf 'manifest = ../setup.manifest\ndir = ../files\nproduct = Acm\xc3\xa9 Suite\nnever-child = true\noutput = ../got/Setup.exe\n' \
  >proj/setup.vproj
"$linux" build -q --stub "$i686" "${sample[@]}" --product "$(printf 'Acm\xc3\xa9 Suite')" --never-child -o want-project/Setup.exe
rm -f got/Setup.exe
"$wine" "$pack" build -q proj/setup.vproj --stub "Z:$i686" >out.txt 2>&1 || fail "build proj/setup.vproj: $(tr -d '\r' <out.txt)"
cmp -s got/Setup.exe want-project/Setup.exe || fail "build proj/setup.vproj: not the launcher of its command line"
# It has no liblzma: asked for the LZMA codec it says so, and writes nothing.
rc=0
"$wine" "$pack" build -q --codec lzma --stub "Z:$i686" "${sample[@]}" -o lzma.exe >out.txt 2>&1 || rc=$?
[ "$rc" = 1 ] && grep -q "built without liblzma" out.txt && [ ! -e lzma.exe ] ||
  fail "--codec lzma on the Windows tool: exit $rc: $(tr -d '\r' <out.txt)"

# expand writes nothing through a Unix link planted below its folder, which Wine shows to
# the program as a plain folder: only its final path tells it apart.
mkdir -p tree/sub outside
printf 'MZ setup' > tree/setup.exe
printf 'inner' > tree/sub/f.txt
"$linux" build -q --stub "$i686" --dir tree --command setup.exe -o tree.exe
mkdir -p unpacked
ln -s "$work/outside" unpacked/sub
rc=0
"$wine" "$pack" expand tree.exe unpacked >out.txt 2>&1 || rc=$?
[ "$rc" = 1 ] && grep -q "is a symbolic link" out.txt ||
  fail "expand through a planted folder link: exit $rc: $(tr -d '\r' <out.txt)"
[ -z "$(ls -A outside)" ] || fail "expand wrote through a planted folder link: $(ls -A outside)"
rm unpacked/sub
"$wine" "$pack" expand tree.exe unpacked >out.txt 2>&1 || fail "expand: $(tr -d '\r' <out.txt)"
cmp -s unpacked/sub/f.txt tree/sub/f.txt || fail "expand of the tree: sub/f.txt"

DESTDIR=$work/stage cmake --install "$build" --prefix /vestrel >install.log
root=$work/stage/vestrel
cmp -s "$root/bin/stubs/i686/SetVestrel.exe" "$i686" || fail "i686 stub not installed beside vestrelpack.exe"
cmp -s "$root/bin/stubs/x86_64/SetVestrel.exe" "$x86_64" || fail "x86_64 stub not installed beside vestrelpack.exe"
builds "$root/bin/vestrelpack.exe" want-i686
builds "$root/bin/vestrelpack.exe" --arch x86_64 want-x86_64
# Its own stubs, not the build tree's: an x86_64 stub in the i686 place is what it takes.
cp "$x86_64" "$root/bin/stubs/i686/SetVestrel.exe"
builds "$root/bin/vestrelpack.exe" want-x86_64
echo "OK"
