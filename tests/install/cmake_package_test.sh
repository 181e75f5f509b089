#!/usr/bin/env bash
# find_package(vestrelpack) from a `cmake --install` into a scratch DESTDIR: the example of
# examples/cmake cross-compiled with MinGW-w64 makes the launcher the command line makes
# from the same inputs, byte for byte, as a target and through CPack's External
# generator. A second build does nothing; every kind of input changed (a packed file,
# a file or folder added to or removed from DIR, a picture, the stub, the tool) builds the
# launcher again, and only then.
#   cmake_package_test.sh SOURCE_DIR BUILD_DIR STUB_I686 STUB_X86_64 WORKDIR
set -euo pipefail
src=$1 build=$2 i686=$3 x86_64=$4 work=$5

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
[ -f "$i686" ] || skip "no i686 stub '$i686' (scripts/build.sh builds it in the win32 tree)"
[ -f "$x86_64" ] || skip "no x86_64 stub '$x86_64' (scripts/build.sh builds it in the win64 tree)"
command -v i686-w64-mingw32-gcc >/dev/null || skip "no i686-w64-mingw32-gcc"
command -v ninja >/dev/null || skip "no ninja"

rm -rf "$work"
mkdir -p "$work"
cd "$work"
DESTDIR=$work/stage cmake --install "$build" --prefix /opt/vestrel >install.log
root=$work/stage/opt/vestrel
pack=$root/bin/vestrelpack
config=$root/lib/cmake/vestrelpack
for f in vestrelpackConfig.cmake vestrelpackConfigVersion.cmake vestrelpackLauncher.cmake \
         vestrelpackDepfile.cmake vestrelpackCPack.cmake; do
  [ -f "$config/$f" ] || fail "not installed: lib/cmake/vestrelpack/$f"
done

# built DIR WHAT: builds the project in DIR and says whether the launcher was made again.
built() {
  cmake --build "$1" >build.log 2>&1 || { cat build.log; fail "$2: the build failed"; }
  grep -q "vestrelpack: building" build.log
}
# rebuilds DIR WHAT: the change WHAT builds the launcher again, and the build after does not.
rebuilds() {
  built "$1" "$2" || fail "$2: the launcher was not built again"
  ! built "$1" "$2 (once more)" || fail "$2: the build after it built the launcher again"
}
# same WANT GOT WHAT: GOT verifies and is WANT, byte for byte (of one file name, in a
# folder of its own: a launcher's version block names its file).
same() {
  "$pack" verify -q "$2" || fail "$3: vestrelpack verify $2"
  cmp -s "$1" "$2" || fail "$3: $2 is not the launcher of the command line"
}

mkdir -p want want-cpack want-dir
# The example, as a target: branded, from its manifest, over its program built into payload/
# (a copy, whose inputs the test touches).
cp -r "$src/examples/cmake" example
cmake -S example -B acme -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/example/toolchain-mingw-i686.cmake" \
      -Dvestrelpack_DIR="$config" >configure.log 2>&1 || { cat configure.log; fail "configure examples/cmake"; }
built acme "the first build" || fail "the first build made no launcher"
[ -f acme/AcmeSetup.exe ] || fail "no acme/AcmeSetup.exe"
branding=(--product "Acme Hello" --company "Acme Ltd" --description "Acme Hello Setup" --file-version 2.1.0
          --product-version 2.1.0 --splash-text "Installing Acme Hello 2.1.0..." --execution-level asInvoker)
"$pack" build -q --manifest example/acme.manifest --dir acme/payload "${branding[@]}" \
        --original-filename AcmeSetup.exe -o want/AcmeSetup.exe
same want/AcmeSetup.exe acme/AcmeSetup.exe "vestrelpack_add_launcher"
! built acme "the second build" || fail "the second build built the launcher again"
touch acme/payload/readme.txt
rebuilds acme "a file the manifest names, touched"
touch example/acme.manifest
rebuilds acme "the manifest, touched"

# The example through CPack: the install tree packed as the command line packs it.
cpack --config acme/CPackConfig.cmake -B acme/package >cpack.log 2>&1 || { cat cpack.log; fail "cpack"; }
cmake --install acme --prefix "$work/acme-tree" >/dev/null
"$pack" build -q "${branding[@]}" --command "acme-setup.exe /Q" --dir acme-tree -o want-cpack/AcmeHello-2.1.0-win32.exe
same want-cpack/AcmeHello-2.1.0-win32.exe acme/package/AcmeHello-2.1.0-win32.exe "vestrelpack_cpack_external"

# A folder and its command, with a picture: what the depfile lists is what counts.
mkdir -p dir/files/data
cp "$src/tests/pe/tiny.bmp" dir/logo.bmp
printf 'MZ stand-in for setup.exe' > dir/files/setup.exe
printf 'one' > dir/files/data/one.txt
cat > dir/CMakeLists.txt <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(DirLauncher LANGUAGES NONE)
find_package(vestrelpack REQUIRED)
vestrelpack_add_launcher(setup ALL OUTPUT Setup.exe DIR files COMMAND "setup.exe /Q" "setup.exe /R"
                         ARCH x86_64 OPTIONS --splash-logo logo.bmp --product "Dir & Co")
EOF
cmake -S dir -B dir/b -G Ninja -Dvestrelpack_DIR="$config" >configure.log 2>&1 || { cat configure.log; fail "configure dir"; }
built dir/b "the first build" || fail "the folder's first build made no launcher"
"$pack" build -q --arch x86_64 --dir dir/files --command "setup.exe /Q" --command "setup.exe /R" \
        --splash-logo dir/logo.bmp --product "Dir & Co" -o want-dir/Setup.exe
same want-dir/Setup.exe dir/b/Setup.exe "DIR and COMMAND"
! built dir/b "the second build" || fail "the folder's second build built the launcher again"
printf 'two' > dir/files/data/two.txt
rebuilds dir/b "a file added to DIR"
"$pack" list dir/b/Setup.exe | grep -q 'data\\two.txt' || fail "the file added is not in the launcher"
rm dir/files/data/two.txt
rebuilds dir/b "a file removed from DIR"
mkdir dir/files/data/empty
rebuilds dir/b "an empty folder added to DIR"
printf 'ONE' > dir/files/data/one.txt
rebuilds dir/b "a file of DIR changed"
touch dir/logo.bmp
rebuilds dir/b "the picture, touched"
touch "$root/lib/vestrelpack/stubs/x86_64/SetVestrel.exe"
rebuilds dir/b "the stub, touched"
touch "$pack"
rebuilds dir/b "the tool, touched"
"$pack" build -q --arch x86_64 --dir dir/files --command "setup.exe /Q" --command "setup.exe /R" \
        --splash-logo dir/logo.bmp --product "Dir & Co" -o want-dir/Setup.exe
same want-dir/Setup.exe dir/b/Setup.exe "DIR and COMMAND after the changes"

# Calls refused when the project is configured: CALL, then what the message says.
refused=(
  'vestrelpack_add_launcher(t OUTPUT ${CMAKE_CURRENT_SOURCE_DIR}/files/Setup.exe DIR files COMMAND setup.exe)|is inside DIR'
  'vestrelpack_add_launcher(t OUTPUT Setup.exe MANIFEST m DIR files COMMAND setup.exe)|MANIFEST or COMMAND, not both'
  'vestrelpack_add_launcher(t OUTPUT Setup.exe DIR files)|DIR <folder> and COMMAND'
  'vestrelpack_add_launcher(t DIR files COMMAND setup.exe)|no OUTPUT'
  'vestrelpack_add_launcher(t OUTPUT Setup.exe DIR files COMMAND setup.exe ARCH x86_64 STUB s.exe)|STUB and ARCH together'
  'vestrelpack_add_launcher(t OUTPUT Setup.exe DIR files COMMAND setup.exe ARCH arm64)|ARCH arm64: i686 or x86_64'
  'vestrelpack_cpack_external(OPTIONS --product P)|MANIFEST <file> or COMMAND <cmd>'
)
for case in "${refused[@]}"; do
  call=${case%%|*} message=${case#*|}
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(Refused LANGUAGES NONE)\nfind_package(vestrelpack REQUIRED)\n%s\n' \
         "$call" > dir/CMakeLists.txt
  rm -rf dir/r
  ! cmake -S dir -B dir/r -Dvestrelpack_DIR="$config" >configure.log 2>&1 || fail "configured: $call"
  # CMake wraps a message to its width, wherever a long path puts the break.
  tr -s ' \n' '  ' <configure.log | grep -qF -- "$message" || fail "$call: not \"$message\": $(cat configure.log)"
done
echo "OK"
