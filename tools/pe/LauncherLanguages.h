// The launcher's own texts in the vendor's languages: vestrelpack build --language
// TAG=FILE reads a file of translations per language and puts each in as a string
// table of that language (RT_STRING blocks from FirstLauncherTextBlock, LANGID-tagged),
// which the launcher picks by the user's UI language (runner/LauncherTexts.h).
//
// A file is UTF-8 (a byte-order mark is left out), LF or CR LF: lines "key = text",
// '#' lines and blank lines are comments. The keys are LauncherTexts' and each once;
// a text holds the placeholders of its English one, in order. In a text, "\n" is a
// line break, "\t" a tab and "\\" a backslash. Keys left out keep English.
// Contract: every fault raises ELanguageError naming the file and line, or the tag.
// Not for: the splash's lines or the product name (Branding.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "rtl/Exception.h"

class TPEImage;

VESTREL_DECLARE_EXCEPTION(ELanguageError, Exception);

// A language tag: a primary language ("de", "ja"), stored with its default
// sublanguage, which users of every region of it get; or a LANGID as 4 hex digits
// ("0816"), for one region.
uint16_t LanguageId(const std::string &tag);

// The texts of file (named fileName in errors), one per LauncherTexts entry, empty
// where it gives none.
std::vector<std::u16string> ReadLanguageFile(const std::string &fileName, const std::vector<uint8_t> &file);

// The string table blocks of texts, from FirstLauncherTextBlock on.
std::vector<std::vector<uint8_t>> LanguageBlocks(const std::vector<std::u16string> &texts);

// Every (tag, file) of languages into image; readFile(path) gives a file's bytes.
void ApplyLanguages(TPEImage &image, const std::vector<std::pair<std::string, std::string>> &languages,
                    const std::function<std::vector<uint8_t>(const std::string &path)> &readFile);

// vestrelpack help texts: a file of every key with its English text, to translate.
std::string LanguageFileTemplate();
