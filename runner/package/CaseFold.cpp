#include "runner/package/CaseFold.h"

#include "rtl/SysUtils.h"

#include <cstdint>

#include "CaseFoldTable.h"  // generated into the build tree

namespace {

constexpr uint32_t kFirstMask = (1u << 21) - 1;

constexpr char32_t RunFirst(const TFoldRun &run) { return run.Packed & kFirstMask; }
constexpr uint32_t RunStep(const TFoldRun &run) { return ((run.Packed >> 21) & 1) + 1; }
constexpr uint32_t RunCount(const TFoldRun &run) { return (run.Packed >> kFoldRunBits) + 1; }
constexpr char32_t RunLast(const TFoldRun &run) { return RunFirst(run) + (RunCount(run) - 1) * RunStep(run); }

// The fold through the table alone: the run that starts last at or before c is the only
// one that can hold it, since runs do not overlap (checked below).
constexpr char32_t FoldByTable(char32_t c) {
  size_t low = 0, high = sizeof kFoldRuns / sizeof kFoldRuns[0];
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (RunFirst(kFoldRuns[mid]) <= c)
      low = mid + 1;
    else
      high = mid;
  }
  if (low == 0) return c;
  const TFoldRun &run = kFoldRuns[low - 1];
  const uint32_t offset = c - RunFirst(run);
  if (offset % RunStep(run) != 0 || offset / RunStep(run) >= RunCount(run)) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + run.Delta);
}

constexpr bool RunsSortedApart() {
  for (size_t i = 1; i < sizeof kFoldRuns / sizeof kFoldRuns[0]; ++i)
    if (RunFirst(kFoldRuns[i]) <= RunLast(kFoldRuns[i - 1])) return false;
  return true;
}
static_assert(RunsSortedApart(), "FoldByTable's search needs sorted runs that do not overlap");

// A key must not change when folded again: equal keys mean one name to Windows.
constexpr bool FoldIsIdempotent() {
  for (const TFoldRun &run : kFoldRuns)
    for (uint32_t i = 0; i < RunCount(run); ++i) {
      const char32_t capital = FoldByTable(RunFirst(run) + i * RunStep(run));
      if (FoldByTable(capital) != capital || capital > 0x10FFFF) return false;
    }
  return true;
}
static_assert(FoldIsIdempotent(), "every capital the fold gives folds to itself");

// UpperCaseLetter takes ASCII without the table, and TextKeyAscii keys ASCII names alike.
constexpr bool AsciiFoldsToAsciiCapitals() {
  for (char32_t c = 0; c < 0x80; ++c)
    if (FoldByTable(c) != (c >= 'a' && c <= 'z' ? c - 0x20 : c)) return false;
  return true;
}
static_assert(AsciiFoldsToAsciiCapitals(), "the fold of ASCII is a..z to A..Z");

}  // namespace

char32_t UpperCaseLetter(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  return FoldByTable(c);
}

bool DecodeUtf8(const std::string &text, std::u32string &out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                                     : lead >= 0xF0 && lead < 0xF5 ? 3
                                                                   : -1;
    if (extra < 0 || text.size() - i <= static_cast<size_t>(extra)) return false;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out.push_back(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string FoldCaseUtf8(const std::string &text) {
  std::u32string chars;
  if (!DecodeUtf8(text, chars)) return UpperCaseAscii(text);
  std::string folded;
  for (char32_t c : chars) AppendUtf8(folded, UpperCaseLetter(c));
  return folded;
}
