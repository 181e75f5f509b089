# Sourced by the whole-launcher benchmarks: fills DIR with their payload set of about
# 100 MB, Wine's largest x86_64 DLLs up to 80 MB and 20 MB of C headers as text, and sets
# up what they share (launcher_bench_setup, below).
#   launcher_payloads DIR
launcher_payloads() {
  local dir=$1 dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows total=0 size path
  local list=()
  while read -r size path; do
    [ $((total + size)) -le 80000000 ] || continue
    list+=("$path")
    total=$((total + size))
  done < <(find "$dlls" -name '*.dll' -printf '%s %p\n' | sort -k1,1nr -k2)
  rm -f "$dir"/*.dll
  cp -p "${list[@]}" "$dir/"  # their times kept: a compressed copy stays valid
  if [ "$(stat -c %s "$dir/headers.txt" 2>/dev/null)" != 20000000 ]; then
    # head closes the pipe early on purpose.
    (set +o pipefail; find /usr/include -name '*.h' -type f | LC_ALL=C sort | xargs cat 2>/dev/null |
      head -c 20000000 >"$dir/headers.txt")
  fi
}

# launcher_bench_setup ARCH WORK: what the whole-launcher benchmarks of an ARCH launcher
# (i686 or x86_64) share: $pack and $stub, the tool and the probe built, WORK/files holding
# the payload set and the probe, and winpath.
launcher_bench_setup() {
  local arch=$1 work=$2
  pack=$B/native/tools/vestrelpack
  case $arch in
    x86_64) stub=$B/win64/shell/SetVestrel.exe ;;
    i686) stub=$B/win32/shell/SetVestrel.exe ;;
    *) echo "ARCH is x86_64 or i686" >&2; exit 2 ;;
  esac
  cmake --build "$B/native" --target vestrelpack >/dev/null
  cmake --build "$B/win64" --target bench-probe launcher-bench >/dev/null
  mkdir -p "$work/files"
  launcher_payloads "$work/files"
  cp "$B/win64/bench/bench-probe.exe" "$work/files/bench-probe.exe"
}
winpath() { echo "Z:$1" | tr / '\\'; }
