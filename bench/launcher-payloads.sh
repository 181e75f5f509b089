# Sourced by the whole-launcher benchmarks: fills DIR with their payload set of about
# 100 MB, Wine's largest x86_64 DLLs up to 80 MB and 20 MB of C headers as text.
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
