// ReadLine's byte rules, the entry list's lookups and the manifest reading order.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "runner/package/Manifest.h"
#if defined(_WIN32)
#include "rtl/Win32Classes.h"
#endif

namespace {

// Calls ReadLine a fixed number of times, because an empty result means either an empty line or
// the end of the data and so cannot stop the loop. The same string is passed each time and starts
// as "stale", which shows up in the result if a call leaves its argument unchanged.
std::vector<std::string> AllLines(const std::string &bytes, int calls) {
  TCustomMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::vector<std::string> lines;
  std::string line = "stale";
  for (int i = 0; i < calls; ++i) {
    ReadLine(stream, line);
    lines.push_back(line);
  }
  return lines;
}

// A CR ends the line and takes the following byte with it, whatever that is: "ab\rXcd" gives "ab"
// and then "cd", without the X. An LF with no CR before it is ordinary content.
TEST(ReadLine, ByteRules) {
  struct Case {
    const char *name;
    std::string bytes;
    std::vector<std::string> lines;  // what successive calls return
  } cases[] = {
      {"crlf", "a=b\r\nc\r\n", {"a=b", "c", "", ""}},
      {"lf alone is a byte", "x\ny\n", {"x\ny\n", ""}},
      {"cr swallows any next byte", "ab\rXcd\r\n", {"ab", "cd", ""}},
      {"last line without crlf", "one\r\ntwo", {"one", "two", ""}},
      {"cr at the very end", "one\r", {"one", ""}},
      {"empty line in the middle", "cmd\r\n\r\nlater\r\n", {"cmd", "", "later", ""}},
      {"nul and high bytes kept", std::string("a\0\xE9", 3) + "\r\n", {std::string("a\0\xE9", 3), ""}},
      {"empty resource", "", {"", ""}},
  };
  for (const Case &c : cases) {
    // The expected list also sets the number of calls, so its trailing empty strings check reads
    // past the end.
    EXPECT_EQ(AllLines(c.bytes, static_cast<int>(c.lines.size())), c.lines) << c.name;
  }
}

// Nothing is trimmed: the entry " two = two.exe" has the name " two " and the value " two.exe". A
// line without '=' keeps its place in the list but has an empty name and an empty value.
TEST(EntryList, NamesAndValues) {
  TEntryList list;
  list.Add("ONE=one.dll");
  list.Add("noequals");
  list.Add(" two = two.exe");
  list.Add("One=second.dll");
  list.Add("empty=");
  list.Add("path=a=b");

  EXPECT_EQ(list.Names(0), "ONE");
  EXPECT_EQ(list.Names(1), "");
  EXPECT_EQ(list.Names(2), " two ");
  EXPECT_EQ(list.Names(5), "path");

  EXPECT_EQ(list.Values("one"), "one.dll") << "first match wins, letter case ignored";
  EXPECT_EQ(list.Values(" TWO "), " two.exe") << "blanks belong to name and file name";
  EXPECT_EQ(list.Values("two"), "");
  // The same answer as for a missing name, so Values alone cannot tell "empty=" from no entry.
  EXPECT_EQ(list.Values("empty"), "");
  EXPECT_EQ(list.Values("path"), "a=b") << "split at the first '='";
  EXPECT_EQ(list.Values("missing"), "");

  // By index: every entry's own value, also where an earlier entry has the same name.
  EXPECT_EQ(list.ValueFromIndex(3), "second.dll");
  EXPECT_EQ(list.ValueFromIndex(1), "");
  EXPECT_EQ(list.ValueFromIndex(5), "a=b");

  // Six entries were added, so 6 is the first index past the end.
  EXPECT_THROW(list.Names(6), EListError);
  EXPECT_THROW(list.ValueFromIndex(6), EListError);
  try {
    list.Strings(-1);
    // Reached if Strings returns instead of throwing.
    FAIL();
  } catch (const EListError &e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (-1)");
  }
}

TEST(EntryList, UsesItsComparer) {
  // A comparer that only accepts exact text: the list must not fold case by itself.
  TEntryList exact([](const std::string &a, const std::string &b) { return a == b; });
  exact.Add("Name=x");
  EXPECT_EQ(exact.Values("NAME"), "");
  EXPECT_EQ(exact.Values("Name"), "x");
}

// Two lists built in different ways get the same lines and must answer alike. For "x" the answer
// is the empty value of "x=", not "later" from the following "X=later": an empty value is still a
// match and ends the search. For "a=b" nothing is found, since the entry "a=b=c" is named just
// "a".
TEST(EntryList, IndexFindsWhatAScanFinds) {
  // The first entry whose name matches wins, whatever the entries after it hold;
  // lines without '=' never match, not even the empty name.
  const std::vector<std::string> lines = {
      "noequals", "Data=first.bin", "DATA=second.bin", "=empty name", "other=o.txt", "data=third.bin", "Other=o2.txt",
      "x=",       "a=b=c",          "X=later"};
  TEntryList indexed;
  TEntryList scanned(SameTextAscii);
  for (const std::string &line : lines) {
    indexed.Add(line);
    scanned.Add(line);
  }
  struct Case {
    const char *name, *value;
  } cases[] = {
      {"data", "first.bin"}, {"DaTa", "first.bin"}, {"OTHER", "o.txt"}, {"", "empty name"}, {"x", ""},     {"a", "b=c"},
      {"a=b", ""},           {"noequals", ""},      {"missing", ""},    {"dat", ""},        {"data ", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(indexed.Values(c.name), c.value) << c.name;
    EXPECT_EQ(scanned.Values(c.name), c.value) << c.name;
  }
  // Every entry's own name, as the launcher looks them up.
  for (int32_t i = 0; i < indexed.Count(); ++i)
    EXPECT_EQ(indexed.Values(indexed.Names(i)), scanned.Values(scanned.Names(i))) << lines[static_cast<size_t>(i)];
}

// What one run of ReadManifest left behind. The measured names are in callback order, and a final
// "!" marks a run that EResNotFound cut short.
struct Reading {
  std::string commandLine;
  std::vector<std::string> entries;
  std::vector<std::string> measured;
};

// Runs ReadManifest over the bytes with a callback that stands for measuring a resource and throws
// at the name failOn. The default is a name that none of the inputs here contains; an empty
// default would not do, because a line without '=' has the empty name.
Reading Read(const std::string &bytes, const std::string &failOn = "\x01") {
  TCustomMemoryStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  Reading r;
  TEntryList list;
  try {
    ReadManifest(stream, r.commandLine, list, [&](const std::string &name) {
      // Every entry is measured before the next line is read.
      EXPECT_EQ(list.Count(), static_cast<int32_t>(r.measured.size()) + 1);
      // Thrown before the name is recorded, so the failing entry appears in the list but not among
      // the measured names.
      if (name == failOn) throw EResNotFound(Format("Resource %s not found", name.c_str()));
      r.measured.push_back(name);
    });
  } catch (const EResNotFound &) {
    r.measured.push_back("!");
  }
  // Copied after the catch, so the entries read before a failure are kept as well.
  for (int32_t i = 0; i < list.Count(); ++i) r.entries.push_back(list.Strings(i));
  return r;
}

// The first line is the command line and each later one an entry, until an empty line, which is
// also what the end of the data looks like.
TEST(ReadManifest, Shapes) {
  Reading normal = Read("a.exe /Q p.lzp|b.exe  q.lzp\r\nA=a.exe\r\nP=p.lzp\r\n");
  EXPECT_EQ(normal.commandLine, "a.exe /Q p.lzp|b.exe  q.lzp");
  EXPECT_EQ(normal.entries, (std::vector<std::string>{"A=a.exe", "P=p.lzp"}));
  EXPECT_EQ(normal.measured, (std::vector<std::string>{"A", "P"}));

  // The blank line ends the list, so B=b is not read.
  Reading stopAtEmpty = Read("cmd\r\nA=a\r\n\r\nB=b\r\n");
  EXPECT_EQ(stopAtEmpty.entries, (std::vector<std::string>{"A=a"}));

  // With no CR in the data there is a single line, so the entries end up inside the command line.
  Reading lfOnly = Read("cmd\nA=a\nB=b\n");
  EXPECT_EQ(lfOnly.commandLine, "cmd\nA=a\nB=b\n");
  EXPECT_TRUE(lfOnly.entries.empty());

  Reading empty = Read("");
  EXPECT_EQ(empty.commandLine, "");
  EXPECT_TRUE(empty.entries.empty());

  Reading twice = Read("c\r\nX=1\r\nx=2\r\n");
  EXPECT_EQ(twice.measured, (std::vector<std::string>{"X", "x"})) << "duplicates measured twice";

  // A missing resource stops the reading at its entry; later lines are never read.
  Reading missing = Read("c\r\nA=a\r\nnoequals\r\nB=b\r\n", "");
  // The empty failOn matches the name of "noequals", the second entry, so A is measured and the
  // next call throws.
  EXPECT_EQ(missing.measured, (std::vector<std::string>{"A", "!"}));
  EXPECT_EQ(missing.entries, (std::vector<std::string>{"A=a", "noequals"}));
}

#if defined(_WIN32)
// The launcher's name comparer, under the user's locale.
TEST(SameTextUserLocale, IgnoresCaseBeyondAscii) {
  EXPECT_TRUE(SameTextUserLocale("QXInstall", "qxinstall"));
  EXPECT_FALSE(SameTextUserLocale("abc", "abd"));
  // A trailing blank counts as a difference.
  EXPECT_FALSE(SameTextUserLocale("abc", "abc "));
  EXPECT_TRUE(SameTextUserLocale("", ""));
  // Latin-1 letters fold under the user's locale (code page 1252 here), unlike SameTextAscii.
  EXPECT_TRUE(SameTextUserLocale("\xC9T\xC9", "\xE9t\xE9"));
  EXPECT_FALSE(SameTextAscii("\xC9T\xC9", "\xE9t\xE9"));
}

// The index of the launcher's entry list rests on this: equal keys exactly for the texts
// the comparer takes as the same, also where their lengths differ.
TEST(TextKeyUserLocale, EqualExactlyWhenTheComparerSaysSame) {
  std::string keys[256];
  // Each key is built once, so the 65536 pairs below cost no further key building.
  for (int c = 0; c < 256; ++c) keys[c] = TextKeyUserLocale(std::string(1, static_cast<char>(c)));
  int same = 0;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const bool equal = SameTextUserLocale(std::string(1, static_cast<char>(a)), std::string(1, static_cast<char>(b)));
      same += equal;
      ASSERT_EQ(keys[a] == keys[b], equal) << "bytes " << a << " and " << b;
    }
  // Guards against a comparer that folds nothing, with which the loop could still agree. Each byte
  // matching itself gives 256 pairs, and the 26 ASCII letters add 52 more, since a with A and A
  // with a are counted separately: 308, above the bound of 282.
  EXPECT_GT(same, 256 + 26) << "letter case folds";
  // Longer texts, among them ligatures against their two letters, a soft hyphen inside a word and
  // a lone NUL against nothing. The strings with a NUL need an explicit length, or they would end
  // there.
  struct Case {
    std::string a, b;
  } cases[] = {
      {"QXInstall", "qxinstall"},
      {"abc", "abd"},
      {"abc", "abc "},
      {"", ""},
      {"", std::string("\0", 1)},
      {std::string("x\0y", 3), "XY"},
      {"\xC6", "ae"},
      {"\xC6X", "AEx"},
      {"\xDF", "SS"},
      {"a\xAD"
       "b",
       "AB"},
      {"\x8C", "oe"},
      {"\xC9T\xC9", "\xE9t\xE9"},
      {"ENGINE", "ENGINES"},
      {"a-b", "ab"},
  };
  // The table states no verdicts; what is checked is that key and comparer agree on each pair.
  for (const Case &c : cases)
    EXPECT_EQ(TextKeyUserLocale(c.a) == TextKeyUserLocale(c.b), SameTextUserLocale(c.a, c.b)) << c.a << " / " << c.b;
}

// The launcher keeps its manifest in UTF-8 whatever the package's form: converted from
// the ANSI code page, a text must compare and key as it did unconverted.
TEST(SameTextUtf8UserLocale, AgreesWithTheAnsiComparerOnConvertedText) {
  std::string keys[256];
  for (int c = 0; c < 256; ++c) keys[c] = TextKeyUtf8UserLocale(Utf8FromAnsi(std::string(1, static_cast<char>(c))));
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string ansiA(1, static_cast<char>(a)), ansiB(1, static_cast<char>(b));
      const bool equal = SameTextUserLocale(ansiA, ansiB);
      ASSERT_EQ(SameTextUtf8UserLocale(Utf8FromAnsi(ansiA), Utf8FromAnsi(ansiB)), equal) << a << " / " << b;
      ASSERT_EQ(keys[a] == keys[b], equal) << "bytes " << a << " and " << b;
    }
  // Japanese characters next to an accented letter, which the loop over single bytes does not
  // reach.
  EXPECT_TRUE(SameTextUtf8UserLocale("\u65E5\u672C\u00C4", "\u65E5\u672C\u00E4"));
  EXPECT_EQ(TextKeyUtf8UserLocale("\u00DCBER"), TextKeyUtf8UserLocale("\u00FCber"));
  // A lone NUL has the key of the empty text, so the two count as the same name.
  EXPECT_EQ(TextKeyUtf8UserLocale(""), TextKeyUtf8UserLocale(std::string("\0", 1)));
}

// One list gets the key function besides the comparer, the other the comparer alone. The keys must
// not change which entry is found, even where several entries match.
TEST(EntryList, UserLocaleIndexKeepsTheFirstMatch) {
  // A ligature matches its two letters: the lookup finds the entry the comparer finds
  // first, whichever spelling comes first.
  TEntryList indexed(SameTextUserLocale, TextKeyUserLocale);
  TEntryList scanned(SameTextUserLocale);
  for (const char *line : {"\xC6THER=ligature.txt", "AEther=letters.txt", "\xE9t\xE9=ete.txt", "\xC9T\xC9=ETE.txt"}) {
    indexed.Add(line);
    scanned.Add(line);
  }
  // Most of these spellings differ from the stored names, so a lookup by plain bytes would miss
  // them.
  for (const char *name : {"aether", "\xE6ther", "\xC9t\xE9", "ete", "AETHER"}) {
    EXPECT_EQ(indexed.Values(name), scanned.Values(name)) << name;
  }
  // Both of the first two entries match "aether", and the ligature line was added first.
  EXPECT_EQ(indexed.Values("aether"), "ligature.txt");
  EXPECT_EQ(indexed.Values("\xC9t\xE9"), "ete.txt");
}
#endif

}  // namespace

namespace {

// A name yields one fault even where several could apply: ".." ends in a dot but is reported as
// leaving the folder. For device names the part before the dot counts, without blanks at its end,
// so "nul .txt" is one. COM takes a single digit, which leaves COM10 usable, while the superscript
// digit in the lpt case still counts. A colon anywhere leaves the folder, as it can select a drive
// or a stream.
TEST(FileNames, FaultsThatKeepANameOutOfItsFolder) {
  const struct {
    const char *name;
    TFileNameFault fault;
  } cases[] = {
      {"setup.exe", TFileNameFault::None},
      {"naïve.txt", TFileNameFault::None},
      {"..setup", TFileNameFault::None},
      {"console.txt", TFileNameFault::None},
      {"COM10", TFileNameFault::None},
      {"", TFileNameFault::Empty},
      {"..", TFileNameFault::LeavesFolder},
      {".", TFileNameFault::LeavesFolder},
      {"..\\x", TFileNameFault::LeavesFolder},
      {"a/b", TFileNameFault::LeavesFolder},
      {"\\x", TFileNameFault::LeavesFolder},
      {"C:x", TFileNameFault::LeavesFolder},
      {"x:stream", TFileNameFault::LeavesFolder},
      {"NUL", TFileNameFault::DeviceName},
      {"nul .txt", TFileNameFault::DeviceName},
      {"con.log", TFileNameFault::DeviceName},
      {"COM1.dat", TFileNameFault::DeviceName},
      {"lpt\xC2\xB9", TFileNameFault::DeviceName},
      {"CONIN$", TFileNameFault::DeviceName},
      {"a?b", TFileNameFault::BadCharacter},
      {"a\x01", TFileNameFault::BadCharacter},
      {"setup.", TFileNameFault::TrailingDotOrBlank},
      {"setup ", TFileNameFault::TrailingDotOrBlank},
  };
  for (const auto &c : cases) EXPECT_EQ(FileNameFault(c.name), c.fault) << c.name;
}

}  // namespace

namespace {

// A tree's paths: every component is a file name, with the same faults.
TEST(FileNames, EveryComponentOfATreePath) {
  const struct {
    const char *path;
    TFileNameFault fault;
  } cases[] = {
      {"data\\levels\\one.lvl", TFileNameFault::None},
      {"data\\empty\\", TFileNameFault::None},
      {"日本\\über 😀.txt", TFileNameFault::None},
      {"data\\..\\x", TFileNameFault::LeavesFolder},
      {"..\\x", TFileNameFault::LeavesFolder},
      {".\\x", TFileNameFault::LeavesFolder},
      {"\\x", TFileNameFault::LeavesFolder},
      {"data\\\\x", TFileNameFault::LeavesFolder},
      {"data\\\\", TFileNameFault::LeavesFolder},
      {"C:\\x", TFileNameFault::LeavesFolder},
      {"a\\b:s", TFileNameFault::LeavesFolder},
      {"a/b\\c", TFileNameFault::LeavesFolder},
      {"a\\con\\b", TFileNameFault::DeviceName},
      {"a\\COM1.txt", TFileNameFault::DeviceName},
      {"a\\b?\\c", TFileNameFault::BadCharacter},
      {"a \\b", TFileNameFault::TrailingDotOrBlank},
      {"a.\\b", TFileNameFault::TrailingDotOrBlank},
      {"", TFileNameFault::Empty},
  };
  for (const auto &c : cases) EXPECT_EQ(PathNameFault(c.path, true), c.fault) << c.path;
  // Outside a tree a separator leaves the folder, as it always did.
  EXPECT_EQ(PathNameFault("data\\x", false), TFileNameFault::LeavesFolder);
  // Outermost folder first, so creating them in this order finds each parent in place.
  EXPECT_EQ(ParentFolders("a\\b\\c.txt"), (std::vector<std::string>{"a", "a\\b"}));
  // The folder an entry names is not among its own parents, so "a\b\" gives just "a".
  EXPECT_EQ(ParentFolders("a\\b\\"), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(ParentFolders("c.txt").empty());
  // Both conditions are needed: an empty first argument and a path that ends in a backslash.
  EXPECT_TRUE(IsFolderEntry("", "a\\"));
  EXPECT_FALSE(IsFolderEntry("A", "a\\"));
  EXPECT_FALSE(IsFolderEntry("", "a"));
}

TEST(FileNames, CaseFoldsAsWindowsDoesAndTellsClashes) {
  EXPECT_EQ(FoldCaseUtf8("data\\Ärger über ÿ straße ıi Ωω Яя ёЁ ａＺ ĳĲ ŀĿ žŽ 日本😀"),
            "DATA\\ÄRGER ÜBER Ÿ STRAẞE II ΩΩ ЯЯ ЁЁ ＡＺ ĲĲ ĿĿ ŽŽ 日本😀")
      << "ß with its capital, ı with I: folding more than Windows refuses, folding less loses";
  EXPECT_EQ(FoldCaseUtf8("\xC4rger"), "\xC4RGER") << "no UTF-8: ASCII letters only";
  std::u32string chars;
  for (const char *bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE6\x97", "\xF5\x80\x80\x80", "\x80"})
    EXPECT_FALSE(DecodeUtf8(bad, chars)) << bad;
  EXPECT_TRUE(DecodeUtf8("a\xF0\x9F\x98\x80", chars));
  EXPECT_EQ(chars, (std::u32string{U'a', 0x1F600}));

  EXPECT_EQ(TreeClash({"a\\x", "a\\y", "a\\x", "b\\", "b\\c"}), "") << "the same spelling is the same entry";
  size_t at = 0;
  EXPECT_EQ(TreeClash({"Data\\x", "e", "data\\y"}, &at),
            "The names Data and data differ only in letter case, which Windows does not tell apart");
  EXPECT_EQ(at, 2u);
  EXPECT_EQ(TreeClash({"über.txt", "ÜBER.TXT"}),
            "The names über.txt and ÜBER.TXT differ only in letter case, which Windows does not tell apart");
  EXPECT_EQ(TreeClash({"a\\b", "a\\b\\c"}), "The name a\\b is both a file and a folder");
  EXPECT_EQ(TreeClash({"a\\b\\", "a\\b"}), "The name a\\b is both a file and a folder");
}

// Pairs NTFS's upcase table takes for one, across scripts: a pair the fold missed made two
// files of a tree one on disk, and the launcher lost one without a word. Where Windows leaves
// a letter alone (beyond 16 bits, or a mapping newer than the system) the fold still
// joins it: that refuses a package, never loses a file. A resource name holds a letter
// only where every Windows gives the same capital.
TEST(FileNames, LettersOfEveryScriptFoldWithTheirCapitals) {
  const struct {
    const char *script, *small, *capital;
    bool smallKnown, capitalKnown;
  } pairs[] = {
      {"Armenian", "ա", "Ա", true, true},                                              // U+0561 U+0531
      {"Latin Extended-B", "ǎ", "Ǎ", true, true},                                      // U+01CE U+01CD
      {"Latin Extended-B, pair of 5.0", "ƀ", "Ƀ", false, true},                        // U+0180 U+0243
      {"Cyrillic", "ѣ", "Ѣ", true, true},                                              // U+0463 U+0462
      {"Glagolitic", "ⰰ", "Ⰰ", false, true},                                           // U+2C30 U+2C00
      {"Georgian Mkhedruli, Mtavruli", "ა", "Ა", false, true},                       // U+10D0 U+1C90 (Unicode 11)
      {"Georgian Nuskhuri, Asomtavruli", "ⴀ", "Ⴀ", false, true},                       // U+2D00 U+10A0
      {"Cherokee", "ꭰ", "Ꭰ", false, true},                                           // U+AB70 U+13A0 (Unicode 8)
      {"Coptic", "ⲁ", "Ⲁ", false, true},                                               // U+2C81 U+2C80
      {"Deseret, beyond 16 bits", "𐐨", "𐐀", false, true},                              // U+10428 U+10400
      {"Osage, beyond 16 bits", "𐓘", "𐒰", false, true},                          // U+104D8 U+104B0
      {"final sigma", "ς", "Σ", false, true},                                          // U+03C2 U+03A3
      {"micro sign", "µ", "Μ", false, true},                                           // U+00B5 U+039C
      {"title-case digraph", "ǅ", "Ǆ", false, true},                                   // U+01C5 U+01C4
      {"long s", "ſ", "S", false, true},                                               // U+017F
      {"Kelvin sign, a capital lower-casing to k", "k", "\xE2\x84\xAA", true, false},  // U+212A
      {"sharp s, whose capital no table gives", "ß", "ẞ", false, false},               // U+00DF U+1E9E
  };
  for (const auto &p : pairs) {
    SCOPED_TRACE(p.script);
    EXPECT_EQ(FoldCaseUtf8(p.small), FoldCaseUtf8(p.capital));
    const std::string small = std::string("x\\") + p.small + "\\a", capital = std::string("x\\") + p.capital + "\\b";
    EXPECT_EQ(TreeClash({small, capital}), "The names " + small.substr(0, small.size() - 2) + " and " +
                                               capital.substr(0, capital.size() - 2) +
                                               " differ only in letter case, which Windows does not tell apart");
    std::u32string smallChars, capitalChars;
    ASSERT_TRUE(DecodeUtf8(p.small, smallChars) && DecodeUtf8(p.capital, capitalChars));
    EXPECT_EQ(KnownCaseCharacter(smallChars[0]), p.smallKnown);
    EXPECT_EQ(KnownCaseCharacter(capitalChars[0]), p.capitalKnown);
  }
  for (char32_t c : {U'ä', U'日', char32_t(0x1F600), char32_t(0x0E01), char32_t(0xD7)})
    EXPECT_TRUE(KnownCaseCharacter(c)) << std::hex << c;
  // Controls, format characters (ZERO WIDTH JOINER), private use, unassigned, DOTLESS I.
  for (char32_t c : {U'\t', char32_t(0x85), char32_t(0x200D), char32_t(0xE000), char32_t(0x378), U'ı', U'İ'})
    EXPECT_FALSE(KnownCaseCharacter(c)) << std::hex << c;
}

// The fold judged by the Unicode data itself, read here without the build's generator:
// every simple case mapping joins two characters Windows may take for one, and a
// character a resource name may hold gets the capital of its simple uppercase mapping.
TEST(FileNames, TheFoldJoinsEverySimpleCaseMappingOfTheUnicodeData) {
  std::ifstream data(VESTREL_UNICODE_DATA);
  ASSERT_TRUE(data) << VESTREL_UNICODE_DATA;
  size_t mappings = 0;
  for (std::string line; std::getline(data, line);) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t cut = line.find(';', start);
      fields.push_back(line.substr(start, cut - start));
      if (cut == std::string::npos) break;
      start = cut + 1;
    }
    ASSERT_GE(fields.size(), 15u) << line;
    const char32_t c = static_cast<char32_t>(std::stoul(fields[0], nullptr, 16));
    const char32_t upper = fields[12].empty() ? c : static_cast<char32_t>(std::stoul(fields[12], nullptr, 16));
    for (size_t field : {12, 13, 14}) {
      if (fields[field].empty()) continue;
      const char32_t other = static_cast<char32_t>(std::stoul(fields[field], nullptr, 16));
      EXPECT_EQ(UpperCaseLetter(c), UpperCaseLetter(other)) << line;
      ++mappings;
    }
    if (KnownCaseCharacter(c)) {
      EXPECT_EQ(UpperCaseLetter(c), upper) << line;
      if (upper != c) {
        EXPECT_LT(upper, 0x10000u) << "Windows' tables hold 16 bits: " << line;
        EXPECT_TRUE(KnownCaseCharacter(upper)) << line;
      }
    }
  }
  EXPECT_GT(mappings, 2800u) << "the whole data was read";
}

}  // namespace
