#!/usr/bin/env bash
# Our launcher against the peers on sets of real files of this Debian system: bytes exact,
# build times in wall seconds (medians of RUNS runs), one markdown table per set.
#   bash bench/peer-size-bench.sh [RUNS] [SETS...]   (after scripts/build.sh --tool-only)
# SETS (default all three; RUNS defaults to 1 for 60 and 250, 3 for small):
#   60     about 60 MB of files          250    about 250 MB
#   small  10,000 files of 1 to 8 KB each
# The files' kinds: Wine's PE files (wine-i386/, wine-x86_64/), C headers (include/), HTML
# and text documentation (doc/, gtk-doc/, and man/: manual pages, stored uncompressed as a
# product would ship them) and PNG and SVG icons (icons/). Each kind is taken in the order of
# the sha256 of its files' paths (as they are named in the set), the kinds side by side in
# fixed shares of the set's bytes, so that the same packages give the same set everywhere.
# Links are skipped, and so are names a Windows package cannot take (what `vestrelpack
# build` refuses): one that Windows takes for another in its folder after case folding,
# `< > : " | ? * \` or control characters, an ending dot or blank, a device name.
# Rows: vestrelpack build of the set's manifest (tree=1, UTF-8 names) for each of the
# `;`-separated argument lists of VESTREL_PACK_ARGS (default "--codec lzma"), less its
# stub (the --arch stub of the build folder, VESTREL_ARCH i686 by default) and whole, on
# VESTREL_JOBS threads (default nproc); tar (sorted) | xz -9e; 7zz a -t7z -mx9; NSIS 3 solid
# LZMA (64 MB dictionary), whole and less its empty installer; tar | zstd --ultra -22
# --long=27. Written to $VESTREL_BUILD/peer-bench/: SET.list (path, size, sha256 of every
# file, to compare runs by), SET.skipped (the names left out) and SET.md (the table). For
# measuring by hand, not for CI.
set -euo pipefail
cd "$(dirname "$0")/.."
runs_arg=${1:-}
shift || true
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(60 250 small)
B=${VESTREL_BUILD:-$PWD/build}
pack=$B/native/tools/vestrelpack
arch=${VESTREL_ARCH:-i686}
case $arch in
  i686) stub=$B/win32/shell/SetVestrel.exe ;;
  x86_64) stub=$B/win64/shell/SetVestrel.exe ;;
  *) echo "VESTREL_ARCH is i686 or x86_64" >&2; exit 2 ;;
esac
for f in "$pack" "$stub"; do [ -e "$f" ] || { echo "no $f: run scripts/build.sh --tool-only" >&2; exit 2; }; done
jobs=${VESTREL_JOBS:-$(nproc)}
IFS=';' read -r -a configs <<<"${VESTREL_PACK_ARGS:---codec lzma}"
if ! command -v makensis >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends nsis >/dev/null
fi
for t in xz 7zz zstd python3; do command -v $t >/dev/null || { echo "no $t" >&2; exit 2; }; done
out=$B/peer-bench
mkdir -p "$out"
work=$(mktemp -d -p "$B" peer-bench.XXXXXX)
# PEER_BENCH_KEEP=1 keeps the sets' trees, manifests and archives there, to look into.
[ -n "${PEER_BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
wow=${VESTREL_WOW64_ROOT:-$HOME/.cache/vestrel-wow64/root}
first_dir() { for d in "$@"; do [ -d "$d" ] && { echo "$d"; return; }; done; echo "$1"; }
export PEER_WINE_I386 PEER_WINE_X86_64
PEER_WINE_I386=$(first_dir /usr/lib/wine/i386-windows "$wow/usr/lib/x86_64-linux-gnu/wine/i386-windows" \
  /usr/lib/x86_64-linux-gnu/wine/i386-windows)
PEER_WINE_X86_64=$(first_dir /usr/lib/wine/x86_64-windows /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)

# make_set SET TREE LIST SKIPPED: copies the set's files into TREE, writes their list and
# the names skipped as Windows would not take them.
make_set() {
  python3 - "$@" <<'EOF'
import gzip, hashlib, os, shutil, sys

set_name, tree, list_path, skipped_path = sys.argv[1:5]
# Kind: its share of the set's bytes, and its sources (prefix, folder, file test).
def head(path, n):
    with open(path, 'rb') as f:
        return f.read(n)
is_pe = lambda p: head(p, 2) == b'MZ'
anything = lambda p: True
# Documentation as text: gzipped, or no NUL byte in its first 8 KB (no pictures, no PDFs).
is_text = lambda p: p.endswith('.gz') or b'\0' not in head(p, 8192)
is_icon = lambda p: p.endswith(('.png', '.svg'))
# English manual pages: man/man1/... rather than man/de/man1/...
is_man = lambda p: p.endswith('.gz') and os.path.relpath(p, '/usr/share/man').startswith('man')
kinds = [
    (3.0, [('wine-i386', os.environ['PEER_WINE_I386'], is_pe)]),
    (3.0, [('wine-x86_64', os.environ['PEER_WINE_X86_64'], is_pe)]),
    (2.0, [('include', '/usr/include', anything)]),
    (1.5, [('doc', '/usr/share/doc', is_text), ('gtk-doc', '/usr/share/gtk-doc', is_text),
           ('man', '/usr/share/man', is_man)]),
    (0.1, [('icons', '/usr/share/icons', is_icon)]),
]
if set_name == 'small':
    target_bytes, target_files, sizes = None, 10000, (1024, 8192)
else:
    target_bytes, target_files, sizes = int(set_name) * 1000000, None, (0, 1 << 31)

def stored_size(path):
    # Documentation that Debian keeps gzipped is stored as its text; gzip's trailer
    # holds the size (modulo 2^32, which no file here reaches).
    if path.endswith('.gz'):
        with open(path, 'rb') as f:
            f.seek(-4, 2)
            return int.from_bytes(f.read(4), 'little')
    return os.path.getsize(path)

def windows_takes(name):
    if not name or name in ('.', '..') or any(c in '<>:"|?*\\/' or ord(c) < 0x20 for c in name):
        return False
    if name[-1] in '. ':
        return False
    stem = name.split('.')[0].rstrip(' .').upper()
    if stem in ('CON', 'PRN', 'AUX', 'NUL', 'CONIN$', 'CONOUT$', 'CLOCK$'):
        return False
    return not (stem[:3] in ('COM', 'LPT') and len(stem) == 4 and (stem[3].isdigit() or stem[3] in '\u00b9\u00b2\u00b3'))

def candidates(sources):
    found = []
    for prefix, root, wanted in sources:
        for folder, subfolders, files in os.walk(root):
            subfolders.sort()
            for f in files:
                path = os.path.join(folder, f)
                if os.path.islink(path) or not os.path.isfile(path) or not wanted(path):
                    continue
                name = prefix + '/' + os.path.relpath(path, root)
                if name.endswith('.gz'):
                    name = name[:-3]
                try:
                    name.encode('utf-8')
                except UnicodeEncodeError:  # bytes that are no UTF-8
                    continue
                size = stored_size(path)
                if sizes[0] <= size <= sizes[1]:
                    found.append((hashlib.sha256(name.encode()).hexdigest(), name, path, size))
    found.sort()
    return found

pools = [(weight, candidates(sources)) for weight, sources in kinds]
taken_bytes = [0] * len(pools)
next_index = [0] * len(pools)
names_in = {}  # folder -> {folded name: name}
chosen, total, refused = [], 0, []

def fits_windows(name):
    parts = name.split('/')
    for i, part in enumerate(parts):
        if not windows_takes(part):
            return False
        folder = names_in.get('/'.join(parts[:i]), {})
        for folded in (part.upper(), part.lower(), part.casefold()):
            if folder.get(folded, part) != part:
                return False
    for i, part in enumerate(parts):
        folder = names_in.setdefault('/'.join(parts[:i]), {})
        for folded in (part.upper(), part.lower(), part.casefold()):
            folder[folded] = part
    return True

while target_files is None or len(chosen) < target_files:
    # The kind furthest behind its share takes its next file.
    open_kinds = [k for k in range(len(pools)) if next_index[k] < len(pools[k][1])]
    if not open_kinds:
        break
    k = min(open_kinds, key=lambda k: (taken_bytes[k] / pools[k][0], k))
    digest, name, path, size = pools[k][1][next_index[k]]
    next_index[k] += 1
    if target_bytes is not None and total + size > target_bytes:
        continue
    if not fits_windows(name):
        refused.append(name)
        continue
    chosen.append((name, path, size))
    taken_bytes[k] += size
    total += size

with open(list_path, 'w') as listing:
    for name, path, size in sorted(chosen):
        copy = os.path.join(tree, name)
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        if path.endswith('.gz'):
            with gzip.open(path) as src, open(copy, 'wb') as dst:
                shutil.copyfileobj(src, dst)
        else:
            shutil.copyfile(path, copy)
        with open(copy, 'rb') as f:
            content = f.read()
        listing.write(f'{name}\t{len(content)}\t{hashlib.sha256(content).hexdigest()}\n')
shares = ', '.join(f'{sources[0][0]} {n}' for (weight, sources), n in zip(kinds, taken_bytes))
with open(skipped_path, 'w') as skipped:
    skipped.writelines(name + '\n' for name in sorted(refused))
print(f'{len(chosen)} files, {total} bytes ({shares}); {len(refused)} skipped for names Windows would not take')
EOF
  # Fixed times, so that the archives that store them are the same on every run.
  find "$2" -exec touch -h -d @1700000000 {} +
}

# timed VAR CMD...: runs CMD $runs times (niced) and sets VAR to the median wall seconds.
timed() {
  local var=$1 t i
  shift
  local times=()
  for ((i = 0; i < runs; i++)); do
    t=$(date +%s.%N)
    (renice -n 10 -p $BASHPID >/dev/null && "$@")
    times+=("$(echo "$(date +%s.%N) - $t" | bc)")
  done
  printf -v "$var" '%s' "$(printf '%s\n' "${times[@]}" | sort -n | awk '{v[NR]=$1} END {printf "%.1f", (v[int((NR+1)/2)]+v[int(NR/2)+1])/2}')"
}
tar_tree() { tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@1700000000 -C "$1" -cf - .; }
tar_xz() { tar_tree "$1" | xz -9e -T1 -c >"$2"; }
tar_zstd() { tar_tree "$1" | zstd -q --ultra -22 --long=27 -T1 -c >"$2"; }
seven() { rm -f "$2"; (cd "$1" && 7zz a -t7z -mx9 -bso0 -bsp0 "$2" -- *); }
# nsis OUT.exe TREE: a silent installer of TREE's files (none without TREE).
# shellcheck disable=SC2016 # $TEMP and $INSTDIR are NSIS's
nsis() {
  local script=$1.nsi
  {
    printf 'Unicode true\nName "Peer"\nOutFile "%s"\n' "$1"
    printf 'SetCompressor /SOLID lzma\nSetCompressorDictSize 64\n'
    printf 'SilentInstall silent\nRequestExecutionLevel user\nInstallDir "$TEMP\\peer"\n'
    printf 'Section\n  SetOutPath "$INSTDIR"\n'
    [ -z "$2" ] || printf '  File /r "%s/*"\n' "$2"
    printf 'SectionEnd\n'
  } >"$script"
  makensis -V1 "$script" >/dev/null
}

nsis "$work/empty.exe" ""
empty_nsis=$(stat -c %s "$work/empty.exe")
stub_bytes=$(stat -c %s "$stub")
for set in "${sets[@]}"; do
  case $set in 60 | 250) runs=${runs_arg:-1} ;; small) runs=${runs_arg:-3} ;; *) echo "unknown set $set" >&2; exit 2 ;; esac
  tree=$work/$set
  rm -rf "$tree"
  mkdir -p "$tree"
  echo "== set $set: $(make_set "$set" "$tree" "$out/$set.list" "$out/$set.skipped")"
  files=$(wc -l <"$out/$set.list")
  bytes=$(awk -F'\t' '{s += $2} END {print s}' "$out/$set.list")
  rows=()
  # row TOOL BYTES SECONDS
  row() { rows+=("$1"$'\t'"$2"$'\t'"$3"); }

  first=$(head -1 "$out/$set.list" | cut -f1 | sed 's|/|\\|g')
  "$pack" init -q --dir "$tree" --names utf8 --command "$first" -o "$work/$set.manifest"
  notes=()
  for c in "${!configs[@]}"; do
    config=${configs[$c]}
    exe=$work/$set-$c.exe
    # shellcheck disable=SC2086 # a configuration is a list of arguments
    timed secs "$pack" build -q --arch "$arch" --manifest "$work/$set.manifest" --dir "$tree" --names utf8 \
      -j "$jobs" $config -o "$exe"
    launcher=$(stat -c %s "$exe")
    label="vestrelpack ${config:-(default codec)}"
    row "$label, less its stub" $((launcher - stub_bytes)) "$secs"
    row "$label, whole launcher ($arch)" "$launcher" ""
    # Where the bytes beyond the payloads go: the manifest (HEADER) and the resources'
    # directory with every payload's name. A shared payload counts once; a package of
    # segments lists its files' own sizes, and its segments' stored bytes are the payload.
    notes+=("$("$pack" list "$exe" | awk -v less=$((launcher - stub_bytes)) -v files="$files" -v l="$label" '
      /^manifest \(HEADER/ { header = $3 }
      /^  segment [0-9]+:/ { for (i = 2; i <= NF; i++) if ($i == "stored") segments += $(i - 1); compact = 1 }
      / bytes  -> / && !/stored once\)$/ { payloads += $2 }
      END { if (compact) payloads = segments
            printf "%s less its stub, per file: %.1f bytes of payload, %.1f of HEADER, %.1f of directory and the rest\n",
              l, payloads / files, header / files, (less - payloads - header) / files }')")
  done
  timed secs tar_xz "$tree" "$work/$set.tar.xz"
  row "tar \| xz -9e" "$(stat -c %s "$work/$set.tar.xz")" "$secs"
  timed secs seven "$tree" "$work/$set.7z"
  seven_bytes=$(stat -c %s "$work/$set.7z")
  row "7zz a -t7z -mx9" "$seven_bytes" "$secs"
  timed secs nsis "$work/$set-nsis.exe" "$tree"
  nsis_bytes=$(stat -c %s "$work/$set-nsis.exe")
  row "NSIS solid LZMA, less its empty installer" $((nsis_bytes - empty_nsis)) "$secs"
  row "NSIS solid LZMA, whole installer" "$nsis_bytes" ""
  timed secs tar_zstd "$tree" "$work/$set.tar.zst"
  row "tar \| zstd --ultra -22 --long=27" "$(stat -c %s "$work/$set.tar.zst")" "$secs"

  {
    echo "Set \`$set\`: $files files, $bytes bytes (list: $set.list); times: medians of $runs run(s), -j $jobs for vestrelpack; stub $stub_bytes bytes, empty NSIS installer $empty_nsis bytes"
    echo
    echo "| tool | bytes | ratio to 7zz | build seconds |"
    echo "|---|---:|---:|---:|"
    for r in "${rows[@]}"; do
      IFS=$'\t' read -r tool n secs <<<"$r"
      T=$tool awk -v n="$n" -v z="$seven_bytes" -v secs="$secs" 'BEGIN {
        g = sprintf("%d", n); while (g ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]($|,)/, ",&", g)
        printf "| %s | %s | %.4f | %s |\n", ENVIRON["T"], g, n / z, secs }'
    done
    echo
    printf '%s\n' "${notes[@]}"
    awk -v z="$seven_bytes" -v files="$files" 'BEGIN { printf "7zz, per file: %.1f bytes\n", z / files }'
  } | tee "$out/$set.md"
done
