#!/usr/bin/env bash
# The manual page renders without a warning, and documents every option the program's
# help lists, so that a new option cannot ship undocumented.
#   man_page_test.sh VESTRELPACK.1 VESTRELPACK
set -euo pipefail
page=$1 pack=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v groff >/dev/null || { echo "SKIP: no groff"; exit 77; }
warnings=$(groff -man -ww -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff: $warnings"
# The page spells a dash \- ; the options as a reader sees them:
text=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$page")
missing=()
for option in $("$pack" --help | grep -oE -- '(^|[^A-Za-z0-9-])--?[a-z][a-z0-9-]*' | sed 's/^[^-]*//' | sort -u); do
  grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" <<<"$text" || missing+=("$option")
done
[ ${#missing[@]} = 0 ] || fail "not in the manual page: ${missing[*]}"
echo "OK"
