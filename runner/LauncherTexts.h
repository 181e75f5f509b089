// The launcher's own texts (its errors and its /? usage) and their translation at the
// point where the user is shown one.
//
// The launcher builds every message in English, as it always has: the log keeps that
// text. Just before a message goes to a box or to standard error, LocalizedText looks it
// up in LauncherTexts: the first entry whose English text matches the whole message
// (each placeholder standing for any run of characters) and that the vendor's table
// translates gives the message in the table's language, the placeholders' texts put in
// again in their order. A message of no entry, or of an entry the table leaves out,
// stays English.
// Contract: a translation holds the same placeholders as its English text, in the same
// order (vestrelpack checks it, SamePlaceholders); entries of one message come
// before their shorter forms ("... %s: %s" before "... %s").
// Not for: texts the vendor gives in other ways (the splash's lines, --product), the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TLauncherText {
  const char *Key;      // the key of a vendor's language file
  const char *English;  // the text the launcher builds, placeholders as Format takes them
};

extern const TLauncherText LauncherTexts[];
extern const size_t LauncherTextCount;

// The string table ids of the translations: entry i is string FirstLauncherTextId + i
// of every language's table, in blocks of 16 from block FirstLauncherTextBlock.
constexpr uint16_t FirstLauncherTextId = 256;
constexpr uint16_t FirstLauncherTextBlock = FirstLauncherTextId / 16 + 1;

// The usage of /? (its English text has the program's name and the exit codes as
// placeholders).
extern const char *const SUsageText;

// The placeholders of text in order ("%s", "%d", "%c", ...); "%%" is none.
std::vector<std::string> Placeholders(const std::string &text);
inline bool SamePlaceholders(const std::string &a, const std::string &b) { return Placeholders(a) == Placeholders(b); }

// message in the language of translations (one per entry of LauncherTexts, empty where the
// table has none), or message itself.
std::string LocalizedText(const std::string &message, const std::vector<std::string> &translations);

// In the launcher (LauncherTexts_win32.cpp): message in the user's UI language when the
// launcher carries a table of that language (the same primary language will do), else
// message itself.
std::string UserLanguageText(const std::string &message);
