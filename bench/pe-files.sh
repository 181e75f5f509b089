# Sourced by the benches that measure on Wine's PE files: where they are ($i386, the
# WoW64 root's i386 files or the host's; $x64) and take, which copies some of them.
wow=${VESTREL_WOW64_ROOT:-$HOME/.cache/vestrel-wow64/root}
i386=$wow/usr/lib/x86_64-linux-gnu/wine/i386-windows
[ -d "$i386" ] || i386=/usr/lib/x86_64-linux-gnu/wine/i386-windows
x64=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

# take DIR BYTES FILES...: copies whole files into DIR until BYTES are taken.
take() {
  local dir=$1 budget=$2 n=0
  shift 2
  mkdir -p "$dir"
  for f in "$@"; do
    local size
    size=$(stat -c %s "$f")
    [ $((n + size)) -le "$budget" ] || continue
    cp "$f" "$dir/"
    n=$((n + size))
  done
}
