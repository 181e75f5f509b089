#!/usr/bin/env python3
"""Writes the letter-case table of runner/package/CaseFold.cpp from the Unicode data.

Two constexpr tables, generated at build time so that no one maintains them by hand:

- kFoldRuns, the fold: every character that a simple case mapping (UnicodeData.txt's
  upper, lower and title fields) links to another, mapped to one capital of all the
  characters so linked. Windows upper-cases file names 1:1 through a table derived from
  the simple uppercase mappings, so two names it takes for one always fold alike here;
  the few characters that lower-case into another letter's class (KELVIN SIGN, CAPITAL
  SHARP S) fold with that letter too, which at worst refuses a package. Runs of
  characters with the same offset (step 1) or of alternating capital and small letters
  (step 2) keep it small.
- kKnownRanges, the characters outside ASCII whose capital every Windows the launcher
  runs on agrees with the fold on (see KnownCaseCharacter in CaseFold.h).

usage: casefold-table.py UnicodeData.txt SpecialCasing.txt DerivedAge.txt OUT.h
"""
import sys

# Case pairs this old are in the case tables of every Windows the launcher runs on.
OLDEST_PAIR_AGE = (3, 0)
# Windows' case tables hold UTF-16 units: characters beyond keep no capital there.
BMP_END = 0x10000
# Not printable, or not characters at all: never in a resource name.
UNPRINTABLE = {"Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp"}
MAX_RUN = 1 << 10


def read_unicode_data(path):
    """code point -> (category, upper, lower, title), First/Last ranges expanded."""
    chars, first = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            code, name, category = int(fields[0], 16), fields[1], fields[2]
            upper, lower, title = (int(x, 16) if x else None for x in fields[12:15])
            if title is None:
                title = upper  # an empty title field means the uppercase one
            if name.endswith(", First>"):
                first = code
                continue
            for c in range(first if name.endswith(", Last>") else code, code + 1):
                chars[c] = (category, upper, lower, title)
            first = None
    return chars


def read_special_uppers(path):
    """Characters whose full uppercase (in any condition) is not their simple one."""
    special = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = [x.strip() for x in line.split("#")[0].split(";")]
            if len(fields) < 4:
                continue
            special.setdefault(int(fields[0], 16), []).append([int(x, 16) for x in fields[3].split()])
    return special


def read_ages(path):
    ages = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = [x.strip() for x in line.split("#")[0].split(";")]
            if len(fields) < 2:
                continue
            span = [int(x, 16) for x in fields[0].split("..")]
            age = tuple(int(x) for x in fields[1].split("."))
            for c in range(span[0], span[-1] + 1):
                ages[c] = age
    return ages


def fold_classes(chars):
    """code point -> the capital its class folds to, for classes of two or more."""
    parent = {}

    def find(c):
        while parent.get(c, c) != c:
            c = parent[c]
        return c

    for c, (_, upper, lower, title) in chars.items():
        for other in (upper, lower, title):
            if other is not None and other != c:
                a, b = find(parent.setdefault(c, c)), find(parent.setdefault(other, other))
                if a != b:
                    parent[max(a, b)] = min(a, b)
    members = {}
    for c in parent:
        members.setdefault(find(c), []).append(c)
    fold = {}
    for group in members.values():

        # The capital most members upper-case to; then a capital letter; then the lowest.
        def rank(m):
            votes = sum(1 for x in group if (chars[x][1] or x) == m)
            return (-votes, chars[m][0] != "Lu", m)

        capital = min(group, key=rank)
        for m in group:
            fold[m] = capital
    return fold


def known(c, chars, fold, special, ages):
    """Whether every Windows gives c the capital the fold gives (or leaves c as it is)."""
    if c not in chars or chars[c][0] in UNPRINTABLE:
        return False
    category, upper, lower, title = chars[c]
    capital = fold.get(c, c)
    if c in special and any(u != [upper or c] for u in special[c]):
        return False  # a capital of several characters, or one of some languages only
    if capital == c:
        # A capital or no case: no table changes it, unless a small letter lower-cases
        # into it but not back (CAPITAL SHARP S and SHARP S).
        return lower is None or (chars[lower][1] == c and lower in fold and fold[lower] == c)
    # A small letter: known when it and its capital form a plain pair, old enough to be
    # in every table, inside the 16 bits a table covers.
    return (upper == capital and title == capital and chars[capital][2] == c and c < BMP_END
            and capital < BMP_END and ages.get(c, (99,)) <= OLDEST_PAIR_AGE
            and ages.get(capital, (99,)) <= OLDEST_PAIR_AGE)


def fold_runs(fold):
    """Runs (first, count, step, delta) covering every c with fold[c] != c."""
    runs = []
    for c in sorted(c for c in fold if fold[c] != c):
        delta = fold[c] - c
        if runs:
            first, count, step, run_delta = runs[-1]
            last = first + (count - 1) * step
            if run_delta == delta and count < MAX_RUN:
                if count == 1 and c - last in (1, 2):
                    runs[-1] = (first, 2, c - last, delta)
                    continue
                if c - last == step:
                    runs[-1] = (first, count + 1, step, delta)
                    continue
        runs.append((c, 1, 1, delta))
    return runs


def ranges(points):
    out = []
    for c in sorted(points):
        if out and out[-1][1] + 1 == c:
            out[-1][1] = c
        else:
            out.append([c, c])
    return out


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[-1])
    chars = read_unicode_data(sys.argv[1])
    special = read_special_uppers(sys.argv[2])
    ages = read_ages(sys.argv[3])
    fold = fold_classes(chars)
    runs = fold_runs(fold)
    known_ranges = ranges(c for c in range(0x80, 0x110000) if known(c, chars, fold, special, ages))

    out = ["// Generated by scripts/casefold-table.py from the Unicode data: do not edit.",
           "#pragma once", "", "#include <cstdint>", "",
           "// First code point (bits 0-20), step - 1 (bit 21), count - 1 (bits 22-31); the",
           "// capital's offset. Sorted by first code point.",
           "struct TFoldRun {", "  uint32_t Packed;", "  int32_t Delta;", "};",
           f"constexpr int kFoldRunBits = 22;",
           f"constexpr TFoldRun kFoldRuns[{len(runs)}] = {{"]
    for first, count, step, delta in runs:
        out.append(f"    {{0x{first | (step - 1) << 21 | (count - 1) << 22:08X}, {delta}}},")
    out += ["};", "",
            "// Known characters outside ASCII: first and last code point of each range, sorted.",
            f"constexpr char32_t kKnownRanges[{len(known_ranges)}][2] = {{"]
    for first, last in known_ranges:
        out.append(f"    {{0x{first:X}, 0x{last:X}}},")
    out += ["};", ""]
    with open(sys.argv[4], "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
