#!/usr/bin/env bash
# The launcher's own texts in the user's UI language, under Wine:
#   languages_wine_test.sh EMULATOR VESTRELPACK.exe STUB.exe WORKDIR
# A launcher with a German table (de) and an Austrian one (0c07): a user of de_AT gets
# the Austrian texts (the exact language; English where that table has none), one of
# de_DE the German, one of en the English built in; each for a refused switch with its
# usage on standard error, and for a damaged launcher run with /S, whose message comes
# in the ANSI code page.
# Wine takes the UI language from the Unix locale (LC_MESSAGES): the two German locales
# are made here with localedef and found through LOCPATH.
set -euo pipefail
emulator=$1 pack=$2 stub=$3 work=$4
rm -rf "$work"
mkdir -p "$work/files" "$work/locale"
cd "$work"
command -v localedef >/dev/null || { echo "skipped: no localedef"; exit 77; }
for locale in de_DE de_AT; do
  localedef -i "$locale" -f UTF-8 "locale/$locale.UTF-8" >/dev/null 2>&1 || true
  [ -f "locale/$locale.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES" ] || { echo "skipped: localedef made no $locale"; exit 77; }
done

cat > de.txt <<'TEXTS'
# Deutsch
unknown-switch = Unbekannter Schalter: %s
usage = Aufruf: %s [/S | /P] [/X:ORDNER] [/L:DATEI]\n(Exit-Codes: %u, %u, %d, %d)\n
damaged-package = Die Setup-Datei ist beschädigt oder unvollständig. Bitte laden Sie sie erneut herunter.
TEXTS
printf 'unknown-switch = Unbekannter Schalter (AT): %%s\n' > at.txt
printf 'marker-0123456789-marker\n' > files/a.txt
printf '\r\nA=a.txt\r\n' > header.txt
"$emulator" "$pack" build -q --stub "$stub" --header header.txt --raw A=files/a.txt \
  --language de=de.txt --language 0c07=at.txt -o Setup.exe
# The same launcher with one byte of its payload changed: its check value no longer holds.
sed 's/marker-0123456789-marker/marker-0123456789-markes/' Setup.exe > Damaged.exe
cmp -s Setup.exe Damaged.exe && { echo "FAIL: the payload was not found to damage"; exit 1; }

run() {  # LOCALE PROGRAM ARGS...: standard error of the run
  local locale=$1
  shift
  LOCPATH=$work/locale LANG=$locale LC_ALL=$locale "$emulator" "$@" 2>&1 >/dev/null || true
}
status=0
expect() {  # WHAT TEXT OUTPUT
  if ! grep -aqF -- "$2" <<<"$3"; then
    echo "FAIL: $1: no \"$2\" in:"
    printf '%s\n' "$3"
    status=1
  fi
}
german=$(run de_DE.UTF-8 ./Setup.exe /Z)
expect "de_DE /Z" "Unbekannter Schalter: /Z" "$german"
expect "de_DE usage" "Aufruf: Setup.exe [/S | /P] [/X:ORDNER] [/L:DATEI]"$'\r'$'\n'"(Exit-Codes: 3010, 1641, 1603, 2)" "$german"
expect "de_AT /Z" "Unbekannter Schalter (AT): /Z" "$(run de_AT.UTF-8 ./Setup.exe /Z)"
# A key that the user's table leaves out is English, not another table's.
expect "de_AT usage" "Usage: Setup.exe" "$(run de_AT.UTF-8 ./Setup.exe /Z)"
english=$(run C.UTF-8 ./Setup.exe /Z)
expect "en /Z" "Unknown switch: /Z" "$english"
expect "en usage" "Usage: Setup.exe [/S | /P] [/X:DIR] [/L:FILE] [-- ARGUMENTS]" "$english"
# Windows-1252, the ANSI code page of German.
expect "de_DE damaged" "$(printf 'Die Setup-Datei ist besch\xe4digt oder unvollst\xe4ndig.')" \
  "$(LC_ALL=C run de_DE.UTF-8 ./Damaged.exe /S /L:log.txt)"
expect "the log stays English" "Failed: The setup file is damaged or incomplete. Download it again." "$(cat log.txt)"
expect "en damaged" "The setup file is damaged or incomplete. Download it again." "$(run C.UTF-8 ./Damaged.exe /S)"
[ "$status" = 0 ] && echo "ok: German, Austrian and English texts"
exit $status
