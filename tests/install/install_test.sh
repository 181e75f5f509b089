#!/usr/bin/env bash
# The installed vestrelpack builds the same launchers as the build tree's tool given the
# stub explicitly: without --stub from the installed i686 stub, with --arch x86_64 from
# the x86_64 one, found relative to the program itself.
#   stage  `cmake --install` into a scratch DESTDIR; then the installation moved, and its
#          stubs swapped and removed, to show where it looks and in which order
#   deb    the Debian package (cpack) installed into this machine with apt-get, used from
#          /usr/bin, and removed again; needs root, and leaves a vestrelpack package of
#          any other origin alone (skipped)
#   install_test.sh stage|deb SOURCE_DIR BUILD_DIR VESTRELPACK STUB_I686 STUB_X86_64 WORKDIR
set -euo pipefail
mode=$1 src=$2 build=$3 pack=$4 i686=$5 x86_64=$6 work=$7

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
[ -f "$i686" ] || skip "no i686 stub '$i686' (scripts/build.sh builds it in the win32 tree)"
[ -f "$x86_64" ] || skip "no x86_64 stub '$x86_64' (scripts/build.sh builds it in the win64 tree)"

rm -rf "$work"
mkdir -p "$work/files"
cd "$work"
# The sample package, with a stand-in for its installer program (a Windows tree builds it).
cp "$src"/examples/sample/files/* files/
printf 'MZ stand-in for vinstall.exe' > files/vinstall.exe
sample=(--manifest "$src/examples/sample/setup.manifest" --dir files)
# Every launcher is named Setup.exe, in a folder of its own: its version block names it.
mkdir -p want-i686 want-x86_64 got
"$pack" build -q --stub "$i686" "${sample[@]}" -o want-i686/Setup.exe
"$pack" build -q --stub "$x86_64" "${sample[@]}" -o want-x86_64/Setup.exe
! cmp -s want-i686/Setup.exe want-x86_64/Setup.exe || fail "the two stubs make the same launcher"

# builds TOOL ARGS... WANT: TOOL makes the launcher WANT/Setup.exe from the sample.
builds() {
  local tool=$1 want=${*: -1} args=("${@:2:$#-2}")
  "$tool" build -q "${args[@]}" "${sample[@]}" -o got/Setup.exe || fail "$tool build ${args[*]}"
  cmp -s got/Setup.exe "$want/Setup.exe" || fail "$tool build ${args[*]}: not $want"
}
# The defaults of an installed tool: build and check, i686 unless --arch says otherwise.
installed_tool_works() {
  local tool=$1
  builds "$tool" want-i686
  builds "$tool" --arch i686 want-i686
  builds "$tool" --arch x86_64 want-x86_64
  "$tool" check -q --arch x86_64 "${sample[@]}" || fail "$tool check --arch x86_64"
  local rc=0
  "$tool" build --stub "$i686" --arch i686 "${sample[@]}" -o got.exe 2>err.txt || rc=$?
  [ "$rc" = 2 ] && grep -q -- "--arch picks an installed stub" err.txt || fail "--arch with --stub: $rc $(cat err.txt)"
}

case $mode in
stage)
  DESTDIR=$work/stage cmake --install "$build" --prefix /opt/vestrel >install.log
  root=$work/stage/opt/vestrel
  for f in bin/vestrelpack share/man/man1/vestrelpack.1.gz share/doc/vestrelpack/README.md \
           share/doc/vestrelpack/LICENSE lib/cmake/vestrelpack/vestrelpackConfig.cmake; do
    [ -f "$root/$f" ] || fail "not installed: $f"
  done
  cmp -s "$root/lib/vestrelpack/stubs/i686/SetVestrel.exe" "$i686" || fail "i686 stub not installed"
  cmp -s "$root/lib/vestrelpack/stubs/x86_64/SetVestrel.exe" "$x86_64" || fail "x86_64 stub not installed"
  installed_tool_works "$root/bin/vestrelpack"

  # Moved elsewhere, it takes its own stubs, not the build tree's: an x86_64 stub put in
  # the i686 place is what it builds from.
  mv "$root" moved
  cp "$x86_64" moved/lib/vestrelpack/stubs/i686/SetVestrel.exe
  builds moved/bin/vestrelpack want-x86_64
  # With no installed stub, the build tree's (the tool was configured with it) follows.
  rm moved/lib/vestrelpack/stubs/i686/SetVestrel.exe
  builds moved/bin/vestrelpack want-i686
  # Started through a symbolic link, it looks beside the program, not beside the link.
  ln -s "$work/moved/bin/vestrelpack" linked-vestrelpack
  cp "$x86_64" moved/lib/vestrelpack/stubs/i686/SetVestrel.exe
  builds ./linked-vestrelpack want-x86_64
  ;;
deb)
  [ "$(id -u)" = 0 ] || skip "installing a package needs root"
  command -v dpkg-deb >/dev/null && command -v apt-get >/dev/null || skip "no dpkg-deb or apt-get"
  cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >cpack.log || { cat cpack.log; fail "cpack"; }
  debs=("$work"/pkg/vestrelpack_*.deb)
  [ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single package: ${debs[*]}"
  deb=${debs[0]}
  dpkg-deb -c "$deb" | awk '{print $6}' > contents.txt
  for f in ./usr/bin/vestrelpack ./usr/lib/vestrelpack/stubs/i686/SetVestrel.exe \
           ./usr/lib/vestrelpack/stubs/x86_64/SetVestrel.exe ./usr/share/man/man1/vestrelpack.1.gz \
           ./usr/share/doc/vestrelpack/LICENSE ./usr/share/doc/vestrelpack/README.md \
           ./usr/lib/cmake/vestrelpack/vestrelpackConfig.cmake ./usr/lib/cmake/vestrelpack/vestrelpackConfigVersion.cmake; do
    grep -qxF "$f" contents.txt || fail "not in the package: $f"
  done
  dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "no computed dependencies: $(dpkg-deb -f "$deb" Depends)"

  # A package left behind by an earlier run of this test is replaced; any other is not ours.
  maintainer=$(dpkg-deb -f "$deb" Maintainer)
  if dpkg-query -W -f='${Status}' vestrelpack 2>/dev/null | grep -q ' installed$'; then
    [ "$(dpkg-query -W -f='${Maintainer}' vestrelpack)" = "$maintainer" ] || skip "another vestrelpack package is installed"
  elif [ -e /usr/bin/vestrelpack ]; then
    skip "/usr/bin/vestrelpack exists and belongs to no vestrelpack package"
  fi
  apt=(apt-get -y -q -o DPkg::Lock::Timeout=300)
  trap '"${apt[@]}" purge vestrelpack >/dev/null 2>&1 || dpkg --purge vestrelpack >/dev/null 2>&1 || true' EXIT
  "${apt[@]}" install --allow-downgrades "$deb" >apt.log 2>&1 || { cat apt.log; fail "apt-get install $deb"; }
  [ "$(command -v vestrelpack)" = /usr/bin/vestrelpack ] || fail "vestrelpack is not /usr/bin/vestrelpack"
  installed_tool_works /usr/bin/vestrelpack
  [ "$(man -w vestrelpack)" = /usr/share/man/man1/vestrelpack.1.gz ] || fail "man -w: $(man -w vestrelpack 2>&1)"
  "${apt[@]}" purge vestrelpack >apt.log 2>&1 || { cat apt.log; fail "apt-get purge vestrelpack"; }
  trap - EXIT
  [ ! -e /usr/bin/vestrelpack ] && [ ! -e /usr/lib/vestrelpack ] || fail "the package left files behind"
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "OK ($mode)"
