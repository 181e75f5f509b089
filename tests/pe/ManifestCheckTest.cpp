// CheckManifest: the HEADER text it makes and a table of bad manifests with the message
// each gives. Source files "exist" when their name is in a fixed set.
#include <gtest/gtest.h>

#include <set>

#include "tools/manifest/ManifestCheck.h"
#include "tools/manifest/ManifestGenerate.h"
#include "tools/text/CodePage.h"

namespace {

// Feeds short literal manifests to the checker and compares what comes back, then does the same
// for the functions that derive resource names and convert text to a code page. A manifest is a
// command line first, then Name=FileName lines. Accepted texts are judged by the rebuilt header,
// the entries, the warnings and the form; refused ones by the exception's message, which begins
// with the line at fault. The checker asks a callback whether a source file is there, so a test
// chooses between the fixed set here and a lambda that accepts more names. The tests share no
// changing state and can run in any order.
bool Exists(const std::string &fileName) {
  static const std::set<std::string> files = {"setup.exe", "a.pkg", "b.pkg", "lib.dll", "x y.dat", "naïve.txt"};
  // The match is exact, case included: SETUP.EXE is not in the set, although the checker treats it
  // as the same name as setup.exe.
  return files.count(fileName) != 0;
}

// Keeps only the header, for tests that need nothing else. A refusal passes through as the
// exception, which the table of bad lines relies on.
std::string Check(const std::string &text) { return CheckManifest(text, Exists).Header; }

TEST(ManifestCheck, WritesCrLfLinesAndListsEachNameOnce) {
  // LF, CR LF and a missing last line end all give the same HEADER.
  const std::string expected =
      "setup.exe /Q a.pkg|setup.exe  b.pkg\r\nSETUP=setup.exe\r\nA=a.pkg\r\nB=b.pkg\r\na=a.pkg\r\n";
  // The third text mixes both line ends and closes with empty lines. Those are dropped because
  // nothing follows them; an empty line with an entry after it is refused, as the table of bad
  // lines shows.
  for (const std::string &text :
       {std::string("setup.exe /Q a.pkg|setup.exe  b.pkg\nSETUP=setup.exe\nA=a.pkg\nB=b.pkg\na=a.pkg\n"),
        std::string("setup.exe /Q a.pkg|setup.exe  b.pkg\r\nSETUP=setup.exe\r\nA=a.pkg\r\nB=b.pkg\r\na=a.pkg"),
        std::string("setup.exe /Q a.pkg|setup.exe  b.pkg\nSETUP=setup.exe\r\nA=a.pkg\nB=b.pkg\na=a.pkg\n\n\n")}) {
    const TCheckedManifest m = CheckManifest(text, Exists);
    EXPECT_EQ(m.Header, expected);
    // The command line comes back as written, with both blanks before b.pkg.
    EXPECT_EQ(m.CommandLine, "setup.exe /Q a.pkg|setup.exe  b.pkg");
    // Four entry lines give three entries. Names are compared without regard to case, and a repeat
    // is accepted only because it gives the same file; its line still stays in the header. With
    // another file name it would be refused.
    ASSERT_EQ(m.Entries.size(), 3u) << "a=a.pkg repeats A=a.pkg";
    EXPECT_EQ(m.Entries[1].Name, "A");
    EXPECT_EQ(m.Entries[1].FileName, "a.pkg");
    // Lines count from 1 and the command line is the first, so SETUP is on 2, A on 3 and B on 4.
    EXPECT_EQ(m.Entries[2].Line, 4);
  }
}

TEST(ManifestCheck, AcceptsWhatTheLauncherHandles) {
  EXPECT_NO_THROW(Check("setup.exe|\nsetup.exe=setup.exe\n")) << "a trailing '|' changes nothing";
  EXPECT_NO_THROW(Check("SETUP.EXE\nsetup.exe=setup.exe\n")) << "programs match without regard to case";
  EXPECT_NO_THROW(Check("setup.exe\nIn Side=setup.exe\nD=x y.dat\n")) << "inner blanks";
  EXPECT_NO_THROW(CheckManifest("setup.exe\nS=setup.exe\nN=naïve.txt\n", Exists, true)) << "text in a code page";
  // The placeholder of the launcher's arguments, as a word after the program of any command.
  EXPECT_NO_THROW(Check("setup.exe /Q <*> /x|setup.exe <*>\nS=setup.exe\n"));
  EXPECT_NO_THROW(Check("setup.exe <* *> /f=<x> <>\nS=setup.exe\n")) << "other angle brackets are arguments";
  // A system program needs no packed file; packed, the file is the program, as before.
  for (const char *text : {"msiexec /i a.pkg /qn\nA=a.pkg\n", "setup.exe|CMD.EXE /c del a.pkg\nS=setup.exe\n",
                           "RegSvr32 /s lib.dll <*>|rundll32.exe lib.dll,Entry\nL=lib.dll\n", "msiexec.exe\nA=a.pkg\n"})
    EXPECT_NO_THROW(Check(text)) << text;
  // An editor's byte-order mark is left out; a long name works but draws a warning.
  const TCheckedManifest bom = CheckManifest("\xEF\xBB\xBFsetup.exe\nS=setup.exe\n", Exists);
  EXPECT_TRUE(bom.SkippedBom);
  EXPECT_EQ(bom.Header, "setup.exe\r\nS=setup.exe\r\n");
  EXPECT_TRUE(bom.Warnings.empty());
  const std::string longName = std::string(200, 'n') + ".exe";
  const TCheckedManifest warned =
      CheckManifest(longName + "\nS=" + longName + "\n", [](const std::string &) { return true; });
  ASSERT_EQ(warned.Warnings.size(), 1u);
  EXPECT_EQ(warned.Warnings[0].rfind("line 2: file name of 204 characters", 0), 0u) << warned.Warnings[0];
}

TEST(ManifestCheck, SourceFilesLoseCommentsAndBlankLinesAndKeepTheirLineNumbers) {
  const std::string text =
      "\xEF\xBB\xBF# Acme setup\n\nsetup.exe /Q a.pkg\n  # the programs\nSETUP=setup.exe\n\t\n"
      "# data, 日本 in a comment\nA=a.pkg\n\n";
  const TCheckedManifest m = CheckSourceManifest(text, Exists);
  EXPECT_EQ(m.Header, "setup.exe /Q a.pkg\r\nSETUP=setup.exe\r\nA=a.pkg\r\n");
  EXPECT_TRUE(m.SkippedBom);
  ASSERT_EQ(m.Entries.size(), 2u);
  EXPECT_EQ(m.Entries[1].Line, 8);
  // A comment outside the code page is no obstacle; a name is, on its own line.
  EXPECT_EQ(CheckSourceManifest("# 日本\nsetup.exe\nS=setup.exe\nN=naïve.txt\n", Exists, 1252).Header,
            "setup.exe\r\nS=setup.exe\r\nN=na\xEFve.txt\r\n");
  struct TCase {
    std::string text;
    unsigned codePage;
    const char *message;
  } refused[] = {
      {"# only a comment\n\n", 0, "line 1: the manifest holds nothing but comments and blank lines"},
      {"# c\nsetup.exe\n\n# c\nS=setup.exe\nA=missing.pkg\n", 0, "line 6: source file \"missing.pkg\" not found"},
      {"# c\n\nsetup.exe|other.exe\nS=setup.exe\n", 0,
       "line 3: program \"other.exe\" of command 2 is not among the entries' file names,"
       " nor a system program (cmd, msiexec, reg, ...)"},
      {"setup.exe\n# c\nS=setup.exe\nN=日本.txt\n", 1252,
       "line 4: not UTF-8, or holds characters that code page 1252 cannot hold"},
  };
  for (const TCase &c : refused) {
    SCOPED_TRACE(c.text);
    try {
      CheckSourceManifest(
          c.text, [](const std::string &f) { return f != "missing.pkg"; }, c.codePage);
      ADD_FAILURE() << "accepted";
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // A launcher's HEADER has no comments: there the same lines mean what the launcher reads.
  EXPECT_THROW(CheckManifest("setup.exe\nS=setup.exe\n#c=setup.exe\n", Exists), EManifestError);
}

// A tree: every component of a path is checked as a file name is, folder entries make
// empty folders, and no two names may be one for Windows. Text outside ASCII without a
// code page makes the names UTF-8.
TEST(ManifestCheck, TreesCheckEveryComponentAndRefuseNamesWindowsTakesForOne) {
  const auto any = [](const std::string &) { return true; };
  const TCheckedManifest tree =
      CheckSourceManifest("bin\\setup.exe /Q\nS=bin\\setup.exe\nL=data\\levels\\one.lvl\n=data\\empty\\\n", any);
  EXPECT_EQ(tree.Header, "bin\\setup.exe /Q\r\nS=bin\\setup.exe\r\nL=data\\levels\\one.lvl\r\n=data\\empty\\\r\n");
  EXPECT_TRUE(tree.Form.Tree);
  EXPECT_FALSE(tree.Form.Utf8Names);
  ASSERT_EQ(tree.Entries.size(), 2u) << "a folder entry packs nothing";
  EXPECT_EQ(tree.Entries[1].FileName, "data\\levels\\one.lvl");

  const TCheckedManifest names = CheckSourceManifest("s.exe\nS=s.exe\nJ=日本\\Über 😀.txt\n", any);
  EXPECT_TRUE(names.Form.Utf8Names && names.Form.Tree);
  EXPECT_EQ(names.Header, "s.exe\r\nS=s.exe\r\nJ=日本\\Über 😀.txt\r\n") << "UTF-8 as it stands";
  EXPECT_TRUE(CheckSourceManifest("s.exe\nS=s.exe\n", any, 0, true).Form.Utf8Names) << "asked for";
  EXPECT_FALSE(CheckSourceManifest("s.exe\nS=s.exe\nN=naïve.txt\n", any, 1252).Form.Utf8Names) << "a code page";
  EXPECT_TRUE(CheckSourceManifest("s.exe\nÜBER=s.exe\n", any).Form.Utf8Names) << "a resource name of letters";

  const std::pair<std::string, const char *> refused[] = {
      {"s.exe\nS=s.exe\nA=data\\..\\a.pkg\n",
       "line 3: file name \"data\\..\\a.pkg\" would leave the temporary directory (a path names a folder below it, "
       "with '\\' between the names, none of them . or ..)"},
      {"s.exe\nS=s.exe\nA=\\a.pkg\n", "line 3: file name \"\\a.pkg\" would leave the temporary directory"},
      {"s.exe\nS=s.exe\nA=data\\\\a.pkg\n", "line 3: file name \"data\\\\a.pkg\" would leave the temporary directory"},
      {"s.exe\nS=s.exe\nA=C:\\a.pkg\n", "line 3: file name \"C:\\a.pkg\" would leave the temporary directory"},
      {"s.exe\nS=s.exe\nA=data/x\\a.pkg\n", "line 3: file name \"data/x\\a.pkg\" would leave the temporary directory"},
      {"s.exe\nS=s.exe\nA=aux\\a.pkg\n", "line 3: file name \"aux\\a.pkg\" is a Windows device name"},
      {"s.exe\nS=s.exe\nA=da?ta\\a.pkg\n",
       "line 3: file name \"da?ta\\a.pkg\" holds a character Windows file names cannot carry"},
      {"s.exe\nS=s.exe\nA=data.\\a.pkg\n",
       "line 3: file name \"data.\\a.pkg\" ends with a dot or blank, which Windows drops"},
      {"s.exe\nS=s.exe\nA=Data\\a.pkg\nB=data\\b.pkg\n",
       "line 4: The names Data and data differ only in letter case, which Windows does not tell apart"},
      {"s.exe\nS=s.exe\nA=Ärger\\a.pkg\nB=ärger\\b.pkg\n",
       "line 4: The names Ärger and ärger differ only in letter case, which Windows does not tell apart"},
      {"s.exe\nS=s.exe\nA=Ü.txt\nB=ü.txt\n",
       "line 4: file names \"Ü.txt\" (line 3) and \"ü.txt\" differ only in letter case, which Windows does not tell "
       "apart: one would overwrite the other"},
      {"s.exe\nS=s.exe\nA=x\nB=x\\b.pkg\n", "line 4: The name x is both a file and a folder"},
      // Letters of other scripts as NTFS's upcase table folds them; beyond its 16 bits too.
      {"s.exe\nS=s.exe\nA=Ա\\a.pkg\nB=ա\\b.pkg\n",
       "line 4: The names Ա and ա differ only in letter case, which Windows does not tell apart"},
      {"s.exe\nS=s.exe\nA=x\\ⰰ.txt\nB=x\\Ⰰ.txt\n",
       "line 4: file names \"x\\ⰰ.txt\" (line 3) and \"x\\Ⰰ.txt\" differ only in letter case"},
      {"s.exe\nS=s.exe\nA=ა.txt\nB=Ა.txt\n",
       "line 4: file names \"ა.txt\" (line 3) and \"Ა.txt\" differ only in letter case, which Windows does not "
       "tell apart: one would overwrite the other"},
      {"s.exe\nS=s.exe\nA=𐐀.txt\nB=𐐨.txt\n", "line 4: file names \"𐐀.txt\" (line 3) and \"𐐨.txt\" differ only"},
      {"s.exe\nS=s.exe\nԱՅԲ=a.pkg\nայբ=b.pkg\n",
       "line 4: այբ is already listed on line 3 with file name \"a.pkg\"; the launcher would ignore \"b.pkg\""},
      {"s.exe\nS=s.exe\nᲐ=a.pkg\nა=b.pkg\n",
       "line 4: resource name \"ა\" holds a character a resource name cannot carry (printable ASCII, and letters "
       "and signs whose capital form Windows agrees on)"},
      {"s.exe\nS=s.exe\n=x\\\nA=x\n", "line 4: The name x is both a file and a folder"},
      {"s.exe\nS=s.exe\nD=empty\\\n", "line 3: folder \"empty\\\" has a resource name; a folder entry is written =FOLDER\\"},
      {"s.exe\nS=s.exe\nSTRAßE=a.pkg\n",
       "line 3: resource name \"STRAßE\" holds a character a resource name cannot carry (printable ASCII, and letters "
       "and signs whose capital form Windows agrees on)"},
      {"s.exe\nS=s.exe\nA=\xC3(.txt\n", "line 3: file name \"\xC3(.txt\" is not UTF-8 text"},
      {"data\\s.exe\nS=s.exe\n",
       "line 1: program \"data\\s.exe\" of command 1 is not among the entries' file names,"
       " nor a system program (cmd, msiexec, reg, ...)"},
      {"bin\\cmd.exe /c x\nS=s.exe\n",
       "line 1: program \"bin\\cmd.exe\" of command 1 is not among the entries' file names,"
       " nor a system program (cmd, msiexec, reg, ...)"},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.first);
    try {
      CheckSourceManifest(c.first, any);
      ADD_FAILURE() << "accepted";
    } catch (const EManifestError &e) {
      EXPECT_EQ(e.Message().rfind(c.second, 0), 0u) << e.Message();  // the message begins so
    }
  }
  // A launcher's HEADER is a tree only when its form says so.
  EXPECT_THROW(CheckManifest("s.exe\nS=s.exe\nA=data\\a.pkg\n", any), EManifestError);
  TPackageForm form;
  form.Tree = true;
  EXPECT_NO_THROW(CheckManifest("s.exe\nS=s.exe\nA=data\\a.pkg\n=data\\e\\\n", any, false, form));
}

// Every name derived from a file name passes the checker's name rules, and no two clash.
TEST(ManifestGenerate, DerivesAResourceNameEveryFileCanCarry) {
  // Carries the names given out from one call to the next, so the order of the cases matters:
  // setup.exe comes first and gets SETUP.EXE, and Setup.EXE then has to become SETUP.EXE_2.
  std::unordered_set<std::string> taken;
  // header gets HEADER_2 at once, though no earlier case took HEADER, because that name belongs to
  // the manifest itself. The ï becomes two underscores as it is two bytes in UTF-8.
  const std::pair<const char *, const char *> cases[] = {
      {"setup.exe", "SETUP.EXE"}, {"Setup.EXE", "SETUP.EXE_2"}, {"read me=now.txt", "READ_ME_NOW.TXT"},
      {"#1.dat", "_1.DAT"},       {"header", "HEADER_2"},       {"na\xC3\xAFve.txt", "NA__VE.TXT"},
      {" lead.txt", "_LEAD.TXT"}, {"tab\there", "TAB_HERE"},
  };
  std::string text = "setup.exe\n";
  for (const auto &c : cases) {
    EXPECT_EQ(PayloadNameFor(c.first, taken), c.second);
    // The size of taken grows as names are added, which gives f1, f2 and so on. The file names
    // must differ, or the checker would refuse the text for a file written twice and not for a
    // resource name.
    text += std::string(c.second) + "=f" + std::to_string(taken.size()) + "\n";
  }
  // The S entry is added because the command runs setup.exe, which must be among the entries' file
  // names.
  EXPECT_NO_THROW(CheckManifest(text + "S=setup.exe\n", [](const std::string &) { return true; }));

  // In a package of UTF-8 names, letters of any script stay, in capitals where Windows
  // agrees on them; a path's '\\' does not.
  TPackageForm utf8;
  utf8.Utf8Names = true;
  // The ß becomes '_' while Ü and Ä stay: the checker refuses STRAßE as a resource name, so a
  // derived name must not contain that letter.
  const std::pair<const char *, const char *> kept[] = {
      {"日本語\\テスト.txt", "日本語_テスト.TXT"}, {"Übersicht für Ärger.txt", "ÜBERSICHT_FÜR_ÄRGER.TXT"},
      {"straße.txt", "STRA_E.TXT"},                {"😀 émoji.dat", "😀_ÉMOJI.DAT"},
      {"привет.txt", "ПРИВЕТ.TXT"},                {"data\\levels\\one.lvl", "DATA_LEVELS_ONE.LVL"},
  };
  std::string names = "setup.exe\nS=setup.exe\n";
  // Starts a new package: names from the first run no longer count as taken, and the numbers in
  // the file names begin again.
  taken.clear();
  for (const auto &c : kept) {
    EXPECT_EQ(PayloadNameFor(c.first, taken, true), c.second);
    names += std::string(c.second) + "=f" + std::to_string(taken.size()) + "\n";
  }
  // The form must say Utf8Names here, since CheckManifest otherwise refuses resource names outside
  // ASCII.
  EXPECT_NO_THROW(CheckManifest(names, [](const std::string &) { return true; }, false, utf8));
}

TEST(ConvertToCodePage, HoldsWhatTheCodePageHoldsAndRefusesTheRest) {
  // The two bytes C3 AF become the single byte EF, and the ASCII around them, line end included,
  // is unchanged.
  EXPECT_EQ(ConvertToCodePage("setup.exe\nN=na\xC3\xAFve.txt\n", 1252), "setup.exe\nN=na\xEFve.txt\n");
  EXPECT_EQ(ConvertToCodePage("\xE2\x82\xAC", 1252), "\x80");  // the euro sign
  EXPECT_EQ(ConvertToCodePage("x\n\xD0\x96", 1251), "x\n\xC6");
  // One message covers two causes: FF is not valid UTF-8, while D0 96 is valid and fits code page
  // 1251, as shown above, but has no place in 1252.
  struct TCase {
    const char *text;
    unsigned codePage;
    const char *message;
  } refused[] = {
      {"setup.exe\nN=\xE6\x97\xA5\xE6\x9C\xAC.txt", 1252,
       "line 2: not UTF-8, or holds characters that code page 1252 cannot hold"},
      {"a\xFF", 1252, "line 1: not UTF-8, or holds characters that code page 1252 cannot hold"},
      {"\xD0\x96", 1252, "line 1: not UTF-8, or holds characters that code page 1252 cannot hold"},
  };
  for (const TCase &c : refused) {
    try {
      ConvertToCodePage(c.text, c.codePage);
      ADD_FAILURE() << c.text;
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(ManifestCheck, RefusesBadLinesNamingThem) {
  struct TCase {
    std::string text;
    const char *message;
  } cases[] = {
      {"", "line 1: the manifest is empty"},
      {"\n\n", "line 1: the manifest is empty"},
      {"\nS=setup.exe\n", "line 1: no setup command (the launcher would unpack and delete the files unused)"},
      {"setup.exe\nS=setup.exe\n\nA=a.pkg\n",
       "line 3: empty line ends the entry list; the lines after it would never be read"},
      {"setup.exe\nS=set\rup.exe\n", "line 2: carriage return inside the line (the launcher would end the line there)"},
      {"setup.exe\nS=setup.exe\nA=missing.pkg\n", "line 3: source file \"missing.pkg\" not found"},
      {"setup.exe\nsetup.exe\n", "line 2: no '=' between resource name and file name"},
      {"setup.exe\n=setup.exe\n", "line 2: empty resource name (the line needs the form Name=FileName)"},
      {"setup.exe\nS =setup.exe\n",
       "line 2: resource name \"S \" begins or ends with a blank (blanks around '=' belong to the name)"},
      {"setup.exe\nnaïve=setup.exe\n",
       "line 2: resource name \"naïve\" holds a character a resource name cannot carry (printable ASCII only)"},
      {"setup.exe\nA\tB=setup.exe\n",
       "line 2: resource name \"A\\x09B\" holds a character a resource name cannot carry (printable ASCII only)"},
      {"setup.exe\n#12=setup.exe\n",
       "line 2: resource name \"#12\" begins with '#', which the loader reads as a number"},
      {"setup.exe\nHeader=setup.exe\n", "line 2: resource name HEADER is taken by the manifest itself"},
      {"setup.exe\nS=\n", "line 2: empty file name for S"},
      {"setup.exe\nS=..\\setup.exe\n", "line 2: file name \"..\\setup.exe\" would leave the temporary directory"},
      {"setup.exe\nS=sub/setup.exe\n", "line 2: file name \"sub/setup.exe\" would leave the temporary directory"},
      {"setup.exe\nS=..\n", "line 2: file name \"..\" would leave the temporary directory"},
      {"setup.exe\nS=C:setup.exe\n", "line 2: file name \"C:setup.exe\" would leave the temporary directory"},
      {"setup.exe\nS=setup.exe:stream\n",
       "line 2: file name \"setup.exe:stream\" would leave the temporary directory"},
      {"setup.exe\nS=set?up.exe\n", "line 2: file name \"set?up.exe\" holds a character Windows file names cannot carry"},
      {"setup.exe\nS=setup.exe.\n", "line 2: file name \"setup.exe.\" ends with a dot or blank, which Windows drops"},
      {"setup.exe\nS=setup.exe\nN=naïve.txt\n",
       "line 3: file name \"naïve.txt\" is not ASCII: the launcher reads it in the ANSI code page of the system it "
       "runs on; name that code page with --codepage (e.g. --codepage 1252) to convert the manifest for it"},
      {"setup.exe /name=café\nS=setup.exe\n",
       "line 1: command line \"setup.exe /name=café\" is not ASCII: the launcher reads it in the ANSI code page of "
       "the system it runs on; name that code page with --codepage (e.g. --codepage 1252) to convert the manifest for "
       "it"},
      {"setup.exe " + std::string(32510, 'x') + "\nS=setup.exe\n",
       "line 1: command 1 is 32520 characters: with the temporary folder before it, it can pass the 32766 characters a "
       "process command line holds"},
      {"setup.exe\nS=nul.txt\n", "line 2: file name \"nul.txt\" is a Windows device name"},
      {"setup.exe\nS=nul .txt\n", "line 2: file name \"nul .txt\" is a Windows device name"},
      {"setup.exe\nS=Con .log\n", "line 2: file name \"Con .log\" is a Windows device name"},
      {"setup.exe\nS=CONIN$\n", "line 2: file name \"CONIN$\" is a Windows device name"},
      {"setup.exe\nS=conout$.txt\n", "line 2: file name \"conout$.txt\" is a Windows device name"},
      {"setup.exe\nS=clock$\n", "line 2: file name \"clock$\" is a Windows device name"},
      {"setup.exe\nS=COM0.dat\n", "line 2: file name \"COM0.dat\" is a Windows device name"},
      {"setup.exe\nS=lpt0\n", "line 2: file name \"lpt0\" is a Windows device name"},
      {"setup.exe\nS=COM\xB9.txt\n", "line 2: file name \"COM\xB9.txt\" is a Windows device name"},
      {"setup.exe\nS=lpt\xC2\xB3\n", "line 2: file name \"lpt\xC2\xB3\" is a Windows device name"},
      {"setup.exe\nS=setup.exe \n", "line 2: file name \"setup.exe \" ends with a dot or blank, which Windows drops"},
      {"\xFF\xFEs\0e\0t\0", "line 1: the manifest is UTF-16 text; save it as ASCII or UTF-8"},
      {std::string("s\0e\0t\0u\0p\0", 10), "line 1: the manifest is UTF-16 text; save it as ASCII or UTF-8"},
      {"setup.exe\nS=setup.exe\nA=a" + std::string(1, '\0') + "b\n",
       "line 3: file name \"a\\x00b\" holds a character Windows file names cannot carry"},
      {"setup.exe\nS=setup.exe\nS=a.pkg\n",
       "line 3: S is already listed on line 2 with file name \"setup.exe\"; the launcher would ignore \"a.pkg\""},
      {"setup.exe\nS=setup.exe\ns=a.pkg\n",
       "line 3: s is already listed on line 2 with file name \"setup.exe\"; the launcher would ignore \"a.pkg\""},
      {"setup.exe\nS=setup.exe\nT=SETUP.EXE\n",
       "line 3: file names \"setup.exe\" (line 2) and \"SETUP.EXE\" differ only in letter case, which Windows does not "
       "tell apart: one would overwrite the other"},
      // A line that clashes with two earlier ones is refused for the first of them.
      {"setup.exe\nS=setup.exe\nT=a.pkg\nT=setup.exe\n",
       "line 4: file name \"setup.exe\" is already written by S on line 2; one would overwrite the other"},
      {"setup.exe\nT=a.pkg\nS=setup.exe\nT=setup.exe\n",
       "line 4: T is already listed on line 2 with file name \"a.pkg\"; the launcher would ignore \"setup.exe\""},
      {"setup.exe" + std::string(1, '\0') + "/x\nS=setup.exe\n", "line 1: control character in the command line"},
      {"setup.exe\n" + std::string(256, 'N') + "=setup.exe\n", "line 2: resource name longer than 255 characters"},
      {"|setup.exe\nS=setup.exe\n", "line 1: the command line begins with '|': no command would run"},
      {"setup.exe||setup.exe\nS=setup.exe\n",
       "line 1: command 2 is empty ('|' twice): the commands after it would never run"},
      {" setup.exe\nS=setup.exe\n", "line 1: command 1 begins with a blank: it names no program"},
      {"setup.exe|other.exe /x\nS=setup.exe\n",
       "line 1: program \"other.exe\" of command 2 is not among the entries' file names,"
       " nor a system program (cmd, msiexec, reg, ...)"},
      {"S /x\nS=setup.exe\n",
       "line 1: program \"S\" of command 1 is not among the entries' file names,"
       " nor a system program (cmd, msiexec, reg, ...)"},
      // Only a bare name of the few system programs; no other program of the system folder.
      {"powershell -c x\nS=setup.exe\n",
       "line 1: program \"powershell\" of command 1 is not among the entries' file names,"
       " nor a system program (cmd, msiexec, reg, ...)"},
      {"cmd.com /c x\nS=setup.exe\n",
       "line 1: program \"cmd.com\" of command 1 is not among the entries' file names,"
       " nor a system program (cmd, msiexec, reg, ...)"},
      {"C:\\Windows\\system32\\cmd.exe /c x\nS=setup.exe\n",
       "line 1: program \"C:\\Windows\\system32\\cmd.exe\" of command 1 is not among the entries' file names,"
       " nor a system program (cmd, msiexec, reg, ...)"},
      // The placeholder of the launcher's arguments: a word of its own after the program, once.
      {"setup<*>.exe /Q\nS=setup.exe\n",
       "line 1: command 1: <*> is in the program's name; it takes the launcher's arguments as a word of its own "
       "after the program"},
      {"setup.exe|<*> /Q\nS=setup.exe\n",
       "line 1: command 2: <*> is in the program's name; it takes the launcher's arguments as a word of its own "
       "after the program"},
      {"setup.exe /Q PROPS=<*>\nS=setup.exe\n",
       "line 1: command 1: <*> is part of a longer word; it stands alone between blanks (setup.exe /Q <*>)"},
      {"setup.exe <*>\t/x\nS=setup.exe\n",
       "line 1: command 1: <*> is part of a longer word; it stands alone between blanks (setup.exe /Q <*>)"},
      {"setup.exe <*> /x <*>\nS=setup.exe\n",
       "line 1: command 1: <*> is given more than once; the command takes the arguments once"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      Check(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const EManifestError &e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

}  // namespace
