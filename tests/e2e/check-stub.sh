#!/usr/bin/env bash
# Checks a built launcher stub from the outside:
#   check-stub.sh OBJDUMP STUB.exe [MAX_BYTES]
# a GUI-subsystem program whose import table names only KnownDLLs: the loader resolves
# imports before the first line runs, and any other DLL it looks for in the launcher's
# own folder first, where a Downloads folder may hold a planted copy. It asks for DEP and
# ASLR (high-entropy ASLR too when 64-bit); a 32-bit stub must be large-address-aware;
# when MAX_BYTES is given, no larger than that. Exit 77 (skipped) when STUB.exe has not
# been built.
set -euo pipefail
objdump=$1 stub=$2 max=${3:-}
[ -f "$stub" ] || { echo "no $stub: not built in this run"; exit 77; }

# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs of current Windows.
allowed='^(ADVAPI32|CLBCATQ|COMBASE|COMDLG32|COML2|DIFXAPI|GDI32|GDIPLUS|IMAGEHLP|IMM32|KERNEL32|MSCTF|MSVCRT|NORMALIZ|NSI|OLE32|OLEAUT32|PSAPI|RPCRT4|SECHOST|SETUPAPI|SHCORE|SHELL32|SHLWAPI|USER32|WLDAP32|WS2_32)(\.DLL)?$'
headers=$("$objdump" -p "$stub")
grep -q 'Subsystem[[:space:]]*00000002' <<<"$headers" || { echo "$stub: not a GUI-subsystem program"; exit 1; }
status=0
while read -r dll; do
  if ! grep -Eiq "$allowed" <<<"$dll"; then echo "$stub imports $dll, which is no KnownDLL"; status=1; fi
done < <(awk '/DLL Name:/ {print toupper($3)}' <<<"$headers")
if grep -q 'Magic[[:space:]]*010b' <<<"$headers"; then
  grep -q 'large address aware' <<<"$headers" || { echo "$stub: a 32-bit stub that is not large-address-aware"; status=1; }
  hardening=(DYNAMIC_BASE NX_COMPAT)
else
  hardening=(DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA)
fi
flags=$(sed -n '/^DllCharacteristics/,/^[A-Z]/p' <<<"$headers")
for flag in "${hardening[@]}"; do
  grep -qw "$flag" <<<"$flags" || { echo "$stub: DllCharacteristics lacks $flag"; status=1; }
done
echo "imports: $(awk '/DLL Name:/ {printf "%s ", $3}' <<<"$headers")"
if [ -n "$max" ]; then
  size=$(stat -c %s "$stub")
  echo "size: $size bytes (limit $max)"
  [ "$size" -lt "$max" ] || { echo "$stub is $size bytes, not under $max"; status=1; }
fi
exit $status
