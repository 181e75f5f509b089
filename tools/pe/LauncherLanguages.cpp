// The vendor's translations of the launcher's texts. See LauncherLanguages.h.
#include "tools/pe/LauncherLanguages.h"

#include <cstring>
#include <set>

#include "runner/LauncherTexts.h"
#include "runner/package/CaseFold.h"
#include "tools/pe/PEImage.h"

namespace {

constexpr uint16_t kRtString = 6;
constexpr size_t kStringsPerBlock = 16;

// Windows' primary language ids of the tags a vendor is likeliest to give.
const struct {
  const char *Tag;
  uint16_t Primary;
} kPrimaryLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C},
    {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25},
    {"lv", 0x26}, {"lt", 0x27}, {"vi", 0x2A}, {"hi", 0x39},
};
constexpr uint16_t kSublangDefault = 1;

std::string Trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The text's escapes undone; a line break is CR LF, as the launcher's own texts have it.
bool Unescaped(const std::string &text, std::string &out) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    const char next = i + 1 < text.size() ? text[++i] : '\0';
    if (next == 'n') out += "\r\n";
    else if (next == 't') out += '\t';
    else if (next == '\\') out += '\\';
    else return false;
  }
  return true;
}

std::string Escaped(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) out += "\\n", ++i;
    else if (text[i] == '\t') out += "\\t";
    else if (text[i] == '\\') out += "\\\\";
    else out += text[i];
  }
  return out;
}

std::string Joined(const std::vector<std::string> &placeholders) {
  std::string out;
  for (const std::string &p : placeholders) out += (out.empty() ? "" : " ") + p;
  return out.empty() ? "none" : out;
}

}  // namespace

uint16_t LanguageId(const std::string &tag) {
  for (const auto &language : kPrimaryLanguages)
    if (tag == language.Tag) return static_cast<uint16_t>(kSublangDefault << 10 | language.Primary);
  if (tag.size() == 4 && tag.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
    const uint16_t id = static_cast<uint16_t>(std::stoul(tag, nullptr, 16));
    if ((id & 0x3FF) != 0) return id;
  }
  throw ELanguageError("--language: \"" + tag +
                       "\" is no language tag (a primary language such as de or ja, or a LANGID of 4 hex digits)");
}

std::vector<std::u16string> ReadLanguageFile(const std::string &fileName, const std::vector<uint8_t> &file) {
  std::string text(file.begin(), file.end());
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::vector<std::u16string> texts(LauncherTextCount);
  std::set<size_t> given;
  int line = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(at, end - at);
    at = end + 1;
    ++line;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    auto fault = [&](const std::string &why) { return ELanguageError(Format("%s line %d: ", fileName.c_str(), line) + why); };
    const std::string trimmed = Trimmed(row);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    const size_t eq = trimmed.find('=');
    if (eq == std::string::npos) throw fault("not key = text");
    const std::string key = Trimmed(trimmed.substr(0, eq));
    size_t index = 0;
    while (index < LauncherTextCount && key != LauncherTexts[index].Key) ++index;
    if (index == LauncherTextCount) throw fault("unknown key \"" + key + "\" (vestrelpack help texts lists them)");
    if (!given.insert(index).second) throw fault("\"" + key + "\" given twice");
    std::string value;
    if (!Unescaped(Trimmed(trimmed.substr(eq + 1)), value)) throw fault("a backslash other than \\n, \\t or \\\\");
    if (value.empty()) throw fault("\"" + key + "\" has no text (leave the key out to keep English)");
    const char *english = LauncherTexts[index].English;
    if (!SamePlaceholders(value, english))
      throw fault(Format("\"%s\" holds the placeholders %s where the English text holds %s", key.c_str(),
                         Joined(Placeholders(value)).c_str(), Joined(Placeholders(english)).c_str()));
    std::u32string points;
    if (!DecodeUtf8(value, points)) throw fault("not UTF-8");
    std::u16string &out = texts[index];
    for (char32_t c : points) {
      if (c < 0x20 && c != '\r' && c != '\n' && c != '\t') throw fault("holds a control character");
      if (c >= 0x10000) {
        out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(c));
      }
    }
    if (out.size() > 0xFFFF) throw fault("longer than a string table holds");
  }
  return texts;
}

std::vector<std::vector<uint8_t>> LanguageBlocks(const std::vector<std::u16string> &texts) {
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t i = 0; i < texts.size(); ++i) {
    const size_t id = FirstLauncherTextId + i;
    const size_t block = id / kStringsPerBlock + 1 - FirstLauncherTextBlock;
    if (blocks.size() <= block) blocks.resize(block + 1);
    // The block's strings before this one are in already: each a length and its units.
    std::vector<uint8_t> &out = blocks[block];
    out.push_back(static_cast<uint8_t>(texts[i].size()));
    out.push_back(static_cast<uint8_t>(texts[i].size() >> 8));
    for (char16_t c : texts[i]) out.push_back(static_cast<uint8_t>(c)), out.push_back(static_cast<uint8_t>(c >> 8));
  }
  // The last block's strings past the table: empty.
  if (!blocks.empty())
    for (size_t i = (FirstLauncherTextId + texts.size()) % kStringsPerBlock; i != 0 && i < kStringsPerBlock; ++i)
      blocks.back().push_back(0), blocks.back().push_back(0);
  return blocks;
}

void ApplyLanguages(TPEImage &image, const std::vector<std::pair<std::string, std::string>> &languages,
                    const std::function<std::vector<uint8_t>(const std::string &path)> &readFile) {
  std::set<uint16_t> ids;
  for (const auto &language : languages) {
    const uint16_t id = LanguageId(language.first);
    if (!ids.insert(id).second) throw ELanguageError("--language " + language.first + " given twice");
    const std::vector<std::vector<uint8_t>> blocks =
        LanguageBlocks(ReadLanguageFile(language.second, readFile(language.second)));
    // Every block, also one of no text: the launcher finds the languages by the first.
    for (size_t b = 0; b < blocks.size(); ++b)
      image.SetResource(TResourceKey::FromId(kRtString), TResourceKey::FromId(static_cast<uint16_t>(FirstLauncherTextBlock + b)),
                        id, blocks[b]);
  }
}

std::string LanguageFileTemplate() {
  std::string out =
      "# The launcher's own texts, for vestrelpack build --language TAG=FILE: translate the texts\n"
      "# (UTF-8), keep each placeholder (%s, %d, %u, %c) in its order, and leave out the keys\n"
      "# that are to stay English. \\n is a line break, \\t a tab, \\\\ a backslash.\n";
  for (size_t i = 0; i < LauncherTextCount; ++i)
    out += std::string(LauncherTexts[i].Key) + " = " + Escaped(LauncherTexts[i].English) + "\n";
  return out;
}
