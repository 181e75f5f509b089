#!/usr/bin/env bash
# Checks a built launcher stub from the outside:
#   check-stub.sh OBJDUMP STUB.exe [MAX_BYTES]
# a GUI-subsystem program whose import table names only Windows' own DLLs (the stub is
# linked statically and must start on a bare system), and, when MAX_BYTES is given, no
# larger than that. A 32-bit stub must be large-address-aware. Exit 77 (skipped) when
# STUB.exe has not been built.
set -euo pipefail
objdump=$1 stub=$2 max=${3:-}
[ -f "$stub" ] || { echo "no $stub: not built in this run"; exit 77; }

allowed='^(KERNEL32|USER32|GDI32|COMCTL32|ADVAPI32|SHELL32|OLE32|OLEAUT32|COMDLG32|WINSPOOL\.DRV|MSVCRT|VERSION)(\.DLL)?$'
headers=$("$objdump" -p "$stub")
grep -q 'Subsystem[[:space:]]*00000002' <<<"$headers" || { echo "$stub: not a GUI-subsystem program"; exit 1; }
status=0
while read -r dll; do
  if ! grep -Eiq "$allowed" <<<"$dll"; then echo "$stub imports $dll, which is not one of Windows' own DLLs"; status=1; fi
done < <(awk '/DLL Name:/ {print toupper($3)}' <<<"$headers")
if grep -q 'Magic[[:space:]]*010b' <<<"$headers"; then
  grep -q 'large address aware' <<<"$headers" || { echo "$stub: a 32-bit stub that is not large-address-aware"; status=1; }
fi
echo "imports: $(awk '/DLL Name:/ {printf "%s ", $3}' <<<"$headers")"
if [ -n "$max" ]; then
  size=$(stat -c %s "$stub")
  echo "size: $size bytes (limit $max)"
  [ "$size" -lt "$max" ] || { echo "$stub is $size bytes, not under $max"; status=1; }
fi
exit $status
