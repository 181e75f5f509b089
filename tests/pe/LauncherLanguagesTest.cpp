// The vendor's language files of the launcher's texts: what a file may hold, and the
// string tables the tool writes of it, one set of blocks per language.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runner/LauncherTexts.h"
#include "tests/pe/TestImage.h"
#include "tools/pe/LauncherLanguages.h"
#include "tools/pe/PEImage.h"

namespace {

std::vector<uint8_t> Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

size_t EntryOf(const char *key) {
  for (size_t i = 0; i < LauncherTextCount; ++i)
    if (std::string(LauncherTexts[i].Key) == key) return i;
  return LauncherTextCount;
}

TEST(LauncherLanguages, AFileGivesTheTextsOfItsKeys) {
  const std::vector<std::u16string> texts = ReadLanguageFile(
      "de.txt", Bytes("\xEF\xBB\xBF# Deutsch\r\n\r\n  unknown-switch =  Unbekannter Schalter: %s \r\n"
                      "damaged-package=Die Datei ist besch\xC3\xA4" "digt.\\nBitte neu laden.\n"
                      "usage = Aufruf: %s\\t[/S]\\\\ %u %u %d %d"));
  ASSERT_EQ(texts.size(), LauncherTextCount);
  EXPECT_EQ(texts[EntryOf("unknown-switch")], u"Unbekannter Schalter: %s");
  EXPECT_EQ(texts[EntryOf("damaged-package")], u"Die Datei ist besch\u00E4digt.\r\nBitte neu laden.");
  EXPECT_EQ(texts[EntryOf("usage")], u"Aufruf: %s\t[/S]\\ %u %u %d %d");
  EXPECT_EQ(texts[EntryOf("p-and-s")], u"") << "left out: English";
}

TEST(LauncherLanguages, RefusesWhatTheLauncherCouldNotShowRightNamingTheLine) {
  const struct {
    const char *file, *message;
  } cases[] = {
      {"nokey = Text", "de.txt line 1: unknown key \"nokey\" (vestrelpack help texts lists them)"},
      {"# a\nunknown-switch = Unbekannt", "de.txt line 2: \"unknown-switch\" holds the placeholders none where the "
                                          "English text holds %s"},
      {"unknown-switch = %d", "de.txt line 1: \"unknown-switch\" holds the placeholders %d where the English text "
                              "holds %s"},
      {"start-failed = %s %d %s", "de.txt line 1: \"start-failed\" holds the placeholders %s %d %s where the English "
                                  "text holds %s %s %d"},
      {"p-and-s = %s", "de.txt line 1: \"p-and-s\" holds the placeholders %s where the English text holds none"},
      {"p-and-s = a\np-and-s = b", "de.txt line 2: \"p-and-s\" given twice"},
      {"p-and-s", "de.txt line 1: not key = text"},
      {"p-and-s = ", "de.txt line 1: \"p-and-s\" has no text (leave the key out to keep English)"},
      {"p-and-s = a\\qb", "de.txt line 1: a backslash other than \\n, \\t or \\\\"},
      {"p-and-s = \xC3(", "de.txt line 1: not UTF-8"},
      {"p-and-s = a\x01", "de.txt line 1: holds a control character"},
  };
  for (const auto &c : cases) {
    try {
      ReadLanguageFile("de.txt", Bytes(c.file));
      ADD_FAILURE() << "taken: " << c.file;
    } catch (const ELanguageError &e) {
      EXPECT_EQ(e.Message(), c.message) << c.file;
    }
  }
}

TEST(LauncherLanguages, Tags) {
  EXPECT_EQ(LanguageId("de"), 0x0407);
  EXPECT_EQ(LanguageId("ja"), 0x0411);
  EXPECT_EQ(LanguageId("0816"), 0x0816) << "Portuguese of Portugal";
  for (const char *bad : {"", "xx", "de-DE", "0000", "12345", "DE"}) EXPECT_THROW(LanguageId(bad), ELanguageError) << bad;
}

// The blocks as the launcher reads them: 16 strings a block, each its length and units.
TEST(LauncherLanguages, EachLanguageGetsEveryBlockUnderItsOwnId) {
  const pe_test::TTestImage stub = pe_test::MakeImage(false, pe_test::TLayout::ResourcesThenReloc);
  TPEImage image(stub.Bytes);
  std::map<std::string, std::vector<uint8_t>> files = {
      {"de.txt", Bytes("p-and-s = Nur eins: /P oder /S.")},
      {"ja.txt", Bytes("usage = \xE4\xBD\xBF\xE3\x81\x84\xE6\x96\xB9 %s %u %u %d %d")},
  };
  ApplyLanguages(image, {{"de", "de.txt"}, {"ja", "ja.txt"}}, [&](const std::string &path) { return files.at(path); });
  const TPEImage out(image.Save());
  const auto &strings = out.Resources().at(TResourceKey::FromId(6));
  const size_t blocks = (FirstLauncherTextId % 16 + LauncherTextCount + 15) / 16;
  ASSERT_EQ(strings.size(), blocks);
  for (size_t b = 0; b < blocks; ++b) {
    const TResourceLangs &languages = strings.at(TResourceKey::FromId(static_cast<uint16_t>(FirstLauncherTextBlock + b)));
    ASSERT_EQ(languages.size(), 2u);
    EXPECT_EQ(languages.begin()->first, TResourceKey::FromId(0x0407));
    EXPECT_EQ(languages.rbegin()->first, TResourceKey::FromId(0x0411));
  }
  auto stringOf = [&](uint16_t language, size_t entry) {
    const size_t id = FirstLauncherTextId + entry;
    const std::vector<uint8_t> &block =
        strings.at(TResourceKey::FromId(static_cast<uint16_t>(id / 16 + 1))).at(TResourceKey::FromId(language)).Bytes;
    size_t at = 0;
    for (size_t skip = id % 16; skip > 0; --skip) at += 2 + 2 * (block[at] | block[at + 1] << 8);
    std::u16string text;
    for (size_t n = block[at] | block[at + 1] << 8, k = 0; k < n; ++k)
      text.push_back(static_cast<char16_t>(block[at + 2 + 2 * k] | block[at + 3 + 2 * k] << 8));
    return text;
  };
  EXPECT_EQ(stringOf(0x0407, EntryOf("p-and-s")), u"Nur eins: /P oder /S.");
  EXPECT_EQ(stringOf(0x0407, EntryOf("usage")), u"");
  EXPECT_EQ(stringOf(0x0411, EntryOf("usage")), u"\u4F7F\u3044\u65B9 %s %u %u %d %d");
  EXPECT_THROW(ApplyLanguages(image, {{"de", "de.txt"}, {"de", "ja.txt"}},
                              [&](const std::string &path) { return files.at(path); }),
               ELanguageError);
}

}  // namespace
