// The launcher's texts: every message it builds is found in the table under its own
// entry, and a translation takes the message's pieces in their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/LauncherTexts.h"
#include "runner/Switches.h"
#include "runner/package/PackageCheck.h"
#include "rtl/SysUtils.h"

namespace {

size_t EntryOf(const char *key) {
  for (size_t i = 0; i < LauncherTextCount; ++i)
    if (std::string(LauncherTexts[i].Key) == key) return i;
  ADD_FAILURE() << "no entry " << key;
  return 0;
}

// A table that translates each entry as "<key>" followed by its placeholders' pieces in
// brackets: whichever entry a message matched, and what it took, shows.
std::vector<std::string> MarkingTable() {
  std::vector<std::string> table;
  for (size_t i = 0; i < LauncherTextCount; ++i) {
    std::string text = std::string("<") + LauncherTexts[i].Key + ">";
    for (const std::string &p : Placeholders(LauncherTexts[i].English)) text += "[" + p + "]";
    table.push_back(text);
  }
  return table;
}

TEST(LauncherTexts, MessagesAsTheLauncherBuildsThemFindTheirEntry) {
  const std::string help = SwitchHelpText("Setup.exe");
  const struct {
    std::string message, translated;
  } cases[] = {
      {help, "<usage>[Setup.exe][3010][1641][1603][2]"},
      {ParseSwitches({"/S", "/P"}).Error, "<p-and-s>"},
      {ParseSwitches({"/X:a", "/X:b"}).Error, "<switch-given-twice>[X]"},
      {ParseSwitches({"/X"}).Error, "<x-needs-directory>"},
      {ParseSwitches({"/L"}).Error, "<l-needs-file>"},
      {ParseSwitches({"/L:log"}).Error, "<l-goes-with>"},
      {ParseSwitches({"/Q"}).Error, "<unknown-switch>[/Q]"},
      {ParseSwitches({"x y"}).Error, "<not-a-switch>[x y]"},
      {ParseSwitchLine("Setup.exe /X:d -- a").Error, "<x-runs-no-command>"},
      {SDamagedPackage, "<damaged-package>"},
      {"The file name ..\\a.txt would leave the folder it is written to", "<name-leaves-folder>[..\\a.txt]"},
      {"Cannot run setup of Acme\r\nThe file C:\\t\\a.exe: no (2)", "<start-failed>[Acme][The file C:\\t\\a.exe: no][2]"},
      // The reason's own colon stays in the reason: a placeholder takes the shortest run.
      {"Cannot create file C:\\t\\a: b.txt: Access denied", "<cannot-create-file>[C:\\t\\a][b.txt: Access denied]"},
      {"Resource 100% not found", "<resource-not-found>[100%]"},
      // A text of no entry, or one that only begins like one, stays as it is.
      {"Payload DATA: C:\\t\\data.bin", "Payload DATA: C:\\t\\data.bin"},
      {"Incorrect format!", "Incorrect format!"},
  };
  const std::vector<std::string> table = MarkingTable();
  for (const auto &c : cases) EXPECT_EQ(LocalizedText(c.message, table), c.translated) << c.message;
}

TEST(LauncherTexts, ATranslationTakesThePiecesAndAMissingOneKeepsEnglish) {
  std::vector<std::string> table(LauncherTextCount);
  table[EntryOf("unknown-switch")] = "Unbekannter Schalter: %s (100%%)";
  table[EntryOf("start-failed")] = "Setup von %s lief nicht:\r\n%s (Fehler %d)";
  EXPECT_EQ(LocalizedText("Unknown switch: /Q", table), "Unbekannter Schalter: /Q (100%)");
  EXPECT_EQ(LocalizedText("Cannot run setup of Vestrel\r\nNicht gefunden. (2)", table),
            "Setup von Vestrel lief nicht:\r\nNicht gefunden. (Fehler 2)");
  EXPECT_EQ(LocalizedText("/P and /S exclude each other: give one of them.", table),
            "/P and /S exclude each other: give one of them.");
  EXPECT_EQ(LocalizedText("Unknown switch: /Q", {}), "Unknown switch: /Q") << "no table";
}

TEST(LauncherTexts, PlaceholdersInOrder) {
  EXPECT_EQ(Placeholders("a %s b %d c %u %c %lu %.1f"),
            (std::vector<std::string>{"%s", "%d", "%u", "%c", "%lu", "%.1f"}));
  EXPECT_EQ(Placeholders("100%% of %s"), std::vector<std::string>{"%s"});
  EXPECT_FALSE(SamePlaceholders("%s %d", "%d %s"));
  // Each key once, and no English text with a placeholder the matcher does not know.
  for (size_t i = 0; i < LauncherTextCount; ++i) {
    EXPECT_EQ(EntryOf(LauncherTexts[i].Key), i) << LauncherTexts[i].Key;
    for (const std::string &p : Placeholders(LauncherTexts[i].English))
      EXPECT_NE(std::string("%s %d %u %c").find(p), std::string::npos) << LauncherTexts[i].Key;
  }
}

}  // namespace
