// Letter case as Windows folds it in file names and resource names, and the UTF-8 both
// travel in.
//
// Portable: no platform headers; the launcher (names that clash, payload keys) and the
// packaging tool (the same, and what a resource name may hold) share it. The table comes
// from the Unicode data at build time (scripts/casefold-table.py). Not for text in a
// code page, nor for sorting or display: a fold is a key, never shown.
//
// Windows takes two file names for one when its upcase table, a 1:1 map of UTF-16 units
// built from Unicode's simple uppercase mappings, gives them the same capitals. The fold
// here is coarser on purpose, since folding less than Windows loses a file and folding
// more only refuses a package:
// - every character a simple case mapping (upper, lower or title) links to another folds
//   to one capital of all so linked, also where Windows' table leaves a letter alone
//   (MICRO SIGN with MU, DOTLESS I with I, KELVIN SIGN with K, SHARP S with its capital);
// - characters beyond the 16-bit range fold too (Deseret, Osage, ...), although NTFS's
//   table, being 16-bit, leaves them as they are.
// A resource name is upper-cased by the loader before it is looked up, so there only the
// characters whose capital every Windows agrees with the fold on may appear
// (KnownCaseCharacter).
#pragma once

#include <string>

// The capital c folds to (c itself for characters without case). For a character of
// KnownCaseCharacter, the capital Windows gives it.
char32_t UpperCaseLetter(char32_t c);
// True when c is printable and every Windows the launcher runs on upper-cases it to
// UpperCaseLetter(c) (or leaves it as it is, being a capital or without case): printable
// ASCII, capitals and small letters of plain pairs as old as Unicode 3.0 inside the
// 16-bit range, and printable characters without case. Refused: letters whose capital
// is disputed or missing somewhere (SHARP S, DOTLESS I, final sigma, title-case
// digraphs, letters that gained a capital later such as Georgian Mkhedruli and
// Cherokee small letters, small letters beyond 16 bits), format and private characters,
// and code points not assigned in the table's Unicode version.
bool KnownCaseCharacter(char32_t c);
// Decodes UTF-8 into code points; false for text that is not UTF-8 (an overlong form,
// a surrogate, a cut sequence).
bool DecodeUtf8(const std::string &text, std::u32string &out);
void AppendUtf8(std::string &out, char32_t c);
// text (UTF-8) with UpperCaseLetter applied: the key under which Windows takes two file
// names for the same. Text that is no UTF-8 gets its ASCII letters upper-cased only.
std::string FoldCaseUtf8(const std::string &text);
