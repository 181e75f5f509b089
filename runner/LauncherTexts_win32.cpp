// The vendor's tables of the launcher's texts: RT_STRING blocks from FirstLauncherTextBlock,
// one set per language, put in by vestrelpack build --language. See LauncherTexts.h.
#include <windows.h>

#include "rtl/Win32Classes.h"
#include "runner/LauncherTexts.h"

namespace {

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR languages) {
  reinterpret_cast<std::vector<LANGID> *>(languages)->push_back(language);
  return TRUE;
}

// The table's language for the user: the UI language itself, else one of its primary
// language; 0 when the launcher has neither.
LANGID TableLanguage(HMODULE module) {
  std::vector<LANGID> languages;
  EnumResourceLanguagesW(module, MAKEINTRESOURCEW(6) /* RT_STRING */, MAKEINTRESOURCEW(FirstLauncherTextBlock),
                         AddLanguage, reinterpret_cast<LONG_PTR>(&languages));
  const LANGID user = GetUserDefaultUILanguage();
  for (LANGID language : languages)
    if (language == user) return language;
  for (LANGID language : languages)
    if (PRIMARYLANGID(language) == PRIMARYLANGID(user)) return language;
  return 0;
}

// String id of the table in language: its UTF-8 text, empty when the table has none.
std::string TableString(HMODULE module, uint16_t id, LANGID language) {
  HRSRC info = FindResourceExW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(id / 16 + 1), language);
  HGLOBAL data = info != nullptr ? LoadResource(module, info) : nullptr;
  if (data == nullptr) return std::string();
  const uint16_t *at = static_cast<const uint16_t *>(LockResource(data));
  const uint16_t *end = at + SizeofResource(module, info) / 2;
  // Sixteen strings, each its length in UTF-16 units and the units.
  for (unsigned skip = id % 16; skip > 0 && at < end; --skip) at += 1 + *at;
  if (at >= end || *at == 0 || *at > end - at - 1) return std::string();
  // Terminated for the conversion (no std::wstring: the stub carries none of its code).
  std::vector<wchar_t> text(at + 1, at + 1 + *at);
  text.push_back(L'\0');
  return Utf8FromWide(text.data());
}

}  // namespace

std::string UserLanguageText(const std::string &message) {
  HMODULE module = GetModuleHandleW(nullptr);
  const LANGID language = TableLanguage(module);
  if (language == 0) return message;
  std::vector<std::string> translations;
  for (size_t i = 0; i < LauncherTextCount; ++i)
    translations.push_back(TableString(module, static_cast<uint16_t>(FirstLauncherTextId + i), language));
  return LocalizedText(message, translations);
}
