// A vendor's branding put into a launcher. See Branding.h.
#include "tools/pe/Branding.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "resources/resource.h"
#include "tools/pe/PEImage.h"
#include "tools/pe/PngPicture.h"
#include "tools/pe/SplashBitmap.h"
#include "tools/text/ArgumentText.h"

namespace {

constexpr uint16_t kRtBitmap = 2, kRtIcon = 3, kRtDialog = 5, kRtString = 6, kRtGroupIcon = 14, kRtVersion = 16;
constexpr uint32_t kDsSetFont = 0x40;
constexpr uint16_t kStaticClassOrdinal = 0x0082;
constexpr size_t kStringsPerBlock = 16;

// The launcher's strings share one block of the string table.
constexpr uint16_t BlockOf(uint16_t id) { return static_cast<uint16_t>(id / kStringsPerBlock + 1); }
static_assert(BlockOf(IDS_PRODUCT) == BlockOf(IDS_ERROR_PRODUCT), "one string block holds the launcher's strings");

uint32_t Get16(const std::vector<uint8_t> &b, size_t at) {
  if (at + 2 > b.size()) throw EBrandingError("resource data ends early");
  return b[at] | b[at + 1] << 8;
}
uint32_t Get32(const std::vector<uint8_t> &b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
void Append16(std::vector<uint8_t> &out, uint32_t x) {
  out.push_back(static_cast<uint8_t>(x));
  out.push_back(static_cast<uint8_t>(x >> 8));
}
void Append32(std::vector<uint8_t> &out, uint32_t x) {
  Append16(out, x & 0xFFFF);
  Append16(out, x >> 16);
}
size_t Align4(size_t x) { return (x + 3) & ~size_t{3}; }

std::u16string CheckedText(const std::string &option, const std::string &argument) {
  std::u16string text;
  if (!ArgumentText(argument, text)) throw EBrandingError(option + ": the text is not valid in this system's encoding");
  if (text.size() > MaxBrandingText)
    throw EBrandingError(
        Format("%s: longer than %u characters", option.c_str(), static_cast<unsigned>(MaxBrandingText)));
  for (char16_t c : text)
    if (c < 0x20 || c == 0x7F) throw EBrandingError(option + ": holds a control character");
  return text;
}

std::u16string Ascii16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

const struct {
  const char *Option;
  const char16_t *Key;
} kVersionTexts[] = {
    {"--company", u"CompanyName"},
    {"--product", u"ProductName"},
    {"--description", u"FileDescription"},
    {"--copyright", u"LegalCopyright"},
    {"--original-filename", u"OriginalFilename"},
};

// A dialog template taken apart into what the edit keeps as bytes and what it replaces.
struct TDialogItem {
  std::vector<uint8_t> Fixed, Class, Title, Extra;  // Extra: the creation data and its count
};
struct TDialogTemplate {
  std::vector<uint8_t> Header, Tail;
  std::vector<TDialogItem> Items;
};

// The end of a zero-terminated UTF-16 string at at.
size_t StringEnd(const std::vector<uint8_t> &b, size_t at) {
  while (Get16(b, at) != 0) at += 2;
  return at + 2;
}
// The end of a field that is an ordinal (0xFFFF and a number) or a string.
size_t SzOrOrdEnd(const std::vector<uint8_t> &b, size_t at) {
  return Get16(b, at) == 0xFFFF ? at + 4 : StringEnd(b, at);
}
std::vector<uint8_t> Slice(const std::vector<uint8_t> &b, size_t from, size_t to) {
  if (from > to || to > b.size()) throw EBrandingError("resource data ends early");
  return std::vector<uint8_t>(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

TDialogTemplate ParseDialog(const std::vector<uint8_t> &b) {
  if (Get16(b, 0) == 1 && Get16(b, 2) == 0xFFFF) throw EBrandingError("the splash dialog is an extended template");
  TDialogTemplate d;
  const uint32_t style = Get32(b, 0), count = Get16(b, 8);
  size_t at = SzOrOrdEnd(b, 18);                      // menu
  at = SzOrOrdEnd(b, at);                             // class
  at = StringEnd(b, at);                              // title
  if (style & kDsSetFont) at = StringEnd(b, at + 2);  // point size, face name
  d.Header = Slice(b, 0, at);
  for (uint32_t i = 0; i < count; ++i) {
    TDialogItem item;
    at = Align4(at);
    item.Fixed = Slice(b, at, at + 18);  // style, extended style, x, y, cx, cy, id
    const size_t classEnd = SzOrOrdEnd(b, at + 18), titleEnd = SzOrOrdEnd(b, classEnd);
    item.Class = Slice(b, at + 18, classEnd);
    item.Title = Slice(b, classEnd, titleEnd);
    const size_t extraEnd = titleEnd + 2 + Get16(b, titleEnd);
    item.Extra = Slice(b, titleEnd, extraEnd);
    d.Items.push_back(std::move(item));
    at = extraEnd;
  }
  d.Tail = Slice(b, at, b.size());
  return d;
}

std::vector<uint8_t> SerializeDialog(const TDialogTemplate &d) {
  std::vector<uint8_t> out = d.Header;
  for (const TDialogItem &item : d.Items) {
    out.resize(Align4(out.size()), 0);
    for (const auto *part : {&item.Fixed, &item.Class, &item.Title, &item.Extra})
      out.insert(out.end(), part->begin(), part->end());
  }
  out.insert(out.end(), d.Tail.begin(), d.Tail.end());
  return out;
}

// The predefined static class: as an ordinal, the form resource compilers give it, or by name.
bool IsStaticClass(const std::vector<uint8_t> &field) {
  if (Get16(field, 0) == 0xFFFF) return Get16(field, 2) == kStaticClassOrdinal;
  static const char kName[] = "static";
  if (field.size() != 2 * sizeof(kName)) return false;  // its terminating zero included
  for (size_t i = 0; i + 1 < sizeof(kName); ++i)
    if ((Get16(field, 2 * i) | 0x20) != static_cast<uint32_t>(kName[i])) return false;  // either case
  return true;
}

// A static control with a text (the pictures have a resource ordinal as their title).
bool IsStaticText(const TDialogItem &item) { return IsStaticClass(item.Class) && Get16(item.Title, 0) != 0xFFFF; }

std::vector<TDialogItem *> StaticTexts(TDialogTemplate &d) {
  std::vector<TDialogItem *> texts;
  for (TDialogItem &item : d.Items)
    if (IsStaticText(item)) texts.push_back(&item);
  if (texts.size() < 2) throw EBrandingError("the splash dialog has no text line and notice line");
  return texts;
}

const TResourceData *FindById(const TPEImage &image, uint16_t type, uint16_t id) {
  const auto &tree = image.Resources();
  const auto t = tree.find(TResourceKey::FromId(type));
  if (t == tree.end()) return nullptr;
  const auto n = t->second.find(TResourceKey::FromId(id));
  return n == t->second.end() || n->second.empty() ? nullptr : &n->second.begin()->second;
}

// The first name under type (the one Explorer and the loader take first), or nullptr.
const TResourceKey *FirstName(const TPEImage &image, uint16_t type) {
  const auto &tree = image.Resources();
  const auto t = tree.find(TResourceKey::FromId(type));
  return t == tree.end() || t->second.empty() ? nullptr : &t->second.begin()->first;
}

// PERCENT=FILE of --splash-logo-scaled and --splash-title-scaled, into scaled.
void TakeScaledPicture(const std::string &option, const std::string &value, std::map<int, std::string> &scaled) {
  const size_t eq = value.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == value.size())
    throw EBrandingError(option + " takes PERCENT=FILE, not \"" + value + "\"");
  const std::string digits = value.substr(0, eq);
  int percent = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || percent > SPLASH_MAX_PERCENT) {
      percent = 0;
      break;
    }
    percent = percent * 10 + (c - '0');
  }
  if (percent <= 100 || percent > SPLASH_MAX_PERCENT)
    throw EBrandingError(Format("%s: the scale is a percentage from 101 to %d, not \"%s\"", option.c_str(),
                                SPLASH_MAX_PERCENT, digits.c_str()));
  if (!scaled.emplace(percent, value.substr(eq + 1)).second)
    throw EBrandingError(Format("%s: %d%% given twice", option.c_str(), percent));
}

// A picture file read, BMP or PNG; faults name the file.
TBmpPicture ReadPicture(const std::string &file,
                        const std::function<std::vector<uint8_t>(const std::string &path)> &readFile) {
  try {
    const std::vector<uint8_t> bytes = readFile(file);
    return IsPng(bytes) ? ReadPng(bytes) : ReadBmp(bytes);
  } catch (const EBitmapError &e) {
    throw EBrandingError(file + ": " + e.Message());
  }
}

}  // namespace

const char *const BrandingUsage =
    "  --splash-logo FILE, --splash-title FILE  the splash's pictures, BMP or PNG (at most as large as the stub's)\n"
    "  --splash-logo-scaled, --splash-title-scaled PERCENT=FILE  a picture for a larger screen scale\n"
    "      (150=logo150.png), at most the stub's grown by PERCENT; one option a scale\n"
    "  --splash-text TEXT, --splash-notice TEXT  its text line and notice line\n"
    "  --icon FILE.ico  the icon, with every size the file holds\n"
    "  --company, --product, --description, --copyright TEXT; --original-filename NAME;\n"
    "  --file-version, --product-version N[.N[.N[.N]]]  the version block (without them, the output's\n"
    "  name as product, original and internal name; no company)\n"
    "  --product-in-errors  the product name in the start-failure message, not \"Vestrel\"\n";

bool TakeBrandingOption(const std::string &option, const std::function<const std::string &()> &value, TBranding &b) {
  for (const auto &t : kVersionTexts) {
    if (option != t.Option) continue;
    const std::u16string text = CheckedText(option, value());
    b.Strings[t.Key] = text;
    if (option == "--original-filename") {
      // Its stem is the internal name, which would otherwise still name the stub.
      if (text.empty() || text.find_first_of(u"\\/:") != std::u16string::npos)
        throw EBrandingError("--original-filename takes a file name without a folder");
      b.Strings[u"InternalName"] = text.substr(0, text.rfind(u'.'));
    }
    return true;
  }
  if (option == "--splash-logo")
    b.LogoFile = value();
  else if (option == "--splash-title")
    b.TitleFile = value();
  else if (option == "--splash-logo-scaled")
    TakeScaledPicture(option, value(), b.LogoScaled);
  else if (option == "--splash-title-scaled")
    TakeScaledPicture(option, value(), b.TitleScaled);
  else if (option == "--icon")
    b.IconFile = value();
  else if (option == "--splash-text")
    b.SplashText = CheckedText(option, value());
  else if (option == "--splash-notice")
    b.Notice = CheckedText(option, value());
  else if (option == "--file-version" || option == "--product-version") {
    const std::string &number = value();
    try {
      ParseVersionNumber(number);
    } catch (const EVersionBlockError &e) {
      throw EBrandingError(option + ": " + e.Message());
    }
    (option == "--file-version" ? b.FileVersion : b.ProductVersion) = number;
  } else if (option == "--product-in-errors")
    b.ProductInErrors = true;
  else
    return false;
  return true;
}

std::vector<uint8_t> SetSplashTexts(const std::vector<uint8_t> &dialog, const std::u16string *text,
                                    const std::u16string *notice) {
  TDialogTemplate d = ParseDialog(dialog);
  const std::vector<TDialogItem *> texts = StaticTexts(d);
  const std::u16string *given[] = {text, notice};
  for (int i = 0; i < 2; ++i) {
    if (given[i] == nullptr) continue;
    std::vector<uint8_t> title;
    for (char16_t c : *given[i]) {
      if (c == u'&') Append16(title, c);  // "&&" shows one '&'
      Append16(title, c);
    }
    Append16(title, 0);
    texts[i]->Title = std::move(title);
  }
  return SerializeDialog(d);
}

std::u16string SplashText(const std::vector<uint8_t> &dialog, int index) {
  TDialogTemplate d = ParseDialog(dialog);
  const TDialogItem &item = *StaticTexts(d).at(static_cast<size_t>(index));
  std::u16string text;
  for (size_t at = 0; Get16(item.Title, at) != 0; at += 2) text.push_back(static_cast<char16_t>(Get16(item.Title, at)));
  return text;
}

TIconResources ReadIco(const std::vector<uint8_t> &file, uint16_t firstId) {
  if (file.size() < 6 || Get16(file, 0) != 0 || Get16(file, 2) != 1) throw EBrandingError("not an icon file (.ico)");
  const uint32_t count = Get16(file, 4);
  if (count == 0) throw EBrandingError("the icon file holds no image");
  if (uint32_t{firstId} + count > 0xFFFF) throw EBrandingError("too many images in the icon file");
  if (6 + 16ull * count > file.size()) throw EBrandingError("the icon file's directory ends early");
  TIconResources r;
  Append16(r.Group, 0);
  Append16(r.Group, 1);
  Append16(r.Group, count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = 6 + 16 * i;
    const uint32_t bytes = Get32(file, e + 8), offset = Get32(file, e + 12);
    if (bytes < 8 || uint64_t{offset} + bytes > file.size())
      throw EBrandingError(Format("image %u of the icon file lies past the end of the file", i + 1));
    std::vector<uint8_t> image = Slice(file, offset, offset + size_t{bytes});
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const bool png = std::memcmp(image.data(), kPng, sizeof(kPng)) == 0;
    const bool dib = !png && bytes >= 40 && Get32(image, 0) == 40;
    if (!png && !dib) throw EBrandingError(Format("image %u of the icon file is neither a bitmap nor PNG", i + 1));
    // Windows picks an image by these fields; some writers leave them 0.
    uint32_t planes = Get16(file, e + 4), bitCount = Get16(file, e + 6);
    if (planes == 0) planes = 1;
    if (bitCount == 0) bitCount = dib ? Get16(image, 14) : 32;
    r.Group.insert(r.Group.end(), file.begin() + static_cast<long>(e), file.begin() + static_cast<long>(e + 4));
    Append16(r.Group, planes);
    Append16(r.Group, bitCount);
    Append32(r.Group, bytes);
    Append16(r.Group, firstId + i);
    r.Images.push_back(std::move(image));
  }
  return r;
}

std::vector<uint8_t> SetBlockStrings(const std::vector<uint8_t> &block, uint16_t blockId,
                                     const std::map<uint16_t, std::u16string> &strings) {
  std::u16string entries[kStringsPerBlock];
  size_t at = 0;
  for (size_t i = 0; i < kStringsPerBlock && at < block.size(); ++i) {
    const uint32_t length = Get16(block, at);
    at += 2;
    for (uint32_t k = 0; k < length; ++k, at += 2) entries[i].push_back(static_cast<char16_t>(Get16(block, at)));
  }
  for (const auto &s : strings)
    if (BlockOf(s.first) == blockId) entries[s.first % kStringsPerBlock] = s.second;
  std::vector<uint8_t> out;
  for (const std::u16string &entry : entries) {
    Append16(out, static_cast<uint32_t>(entry.size()));
    for (char16_t c : entry) Append16(out, c);
  }
  return out;
}

void DefaultVersionNames(TBranding &b, const std::string &outputPath) {
  std::u16string file;
  if (!ArgumentText(outputPath.substr(outputPath.find_last_of("\\/:") + 1), file) || file.empty()) return;
  const std::u16string stem = file.substr(0, file.rfind(u'.'));
  b.Defaults[u"OriginalFilename"] = file.substr(0, MaxBrandingText);
  b.Defaults[u"InternalName"] = stem.substr(0, MaxBrandingText);
  b.Defaults[u"ProductName"] = stem.substr(0, MaxBrandingText);
  b.Defaults[u"CompanyName"] = u"";
}

void ApplyBranding(TPEImage &image, const TBranding &b,
                   const std::function<std::vector<uint8_t>(const std::string &path)> &readFile) {
  auto key = [](uint16_t id) { return TResourceKey::FromId(id); };

  const struct {
    const std::string *File;
    const std::map<int, std::string> *Scaled;
    uint16_t Id, ScaledBase;
  } pictures[] = {{&b.LogoFile, &b.LogoScaled, IDB_LOGO, IDB_LOGO_SCALED},
                  {&b.TitleFile, &b.TitleScaled, IDB_TITLE, IDB_TITLE_SCALED}};
  static_assert(IDB_LOGO_SCALED + SPLASH_MAX_PERCENT < IDB_TITLE_SCALED, "the scaled pictures' ids do not overlap");
  for (const auto &picture : pictures) {
    if (picture.File->empty() && picture.Scaled->empty()) continue;
    const TResourceData *own = FindById(image, kRtBitmap, picture.Id);
    if (own == nullptr) throw EBrandingError(Format("the stub has no splash picture %u to replace", picture.Id));
    const int32_t roomWidth = static_cast<int32_t>(Get32(own->Contents(), 4));
    const int32_t roomHeight = std::abs(static_cast<int32_t>(Get32(own->Contents(), 8)));
    // The stub's picture first, then each scale: the room grows with the scale, rounded up.
    std::vector<std::pair<int, const std::string *>> files;
    if (!picture.File->empty()) files.emplace_back(100, picture.File);
    for (const auto &scaled : *picture.Scaled) files.emplace_back(scaled.first, &scaled.second);
    for (const auto &f : files) {
      const TBmpPicture p = ReadPicture(*f.second, readFile);
      const int32_t width = (roomWidth * f.first + 99) / 100, height = (roomHeight * f.first + 99) / 100;
      if (p.Width > width || p.Height > height)
        throw EBrandingError(Format("%s: %d x %d pixels; the splash has room for %d x %d%s", f.second->c_str(),
                                    p.Width, p.Height, width, height,
                                    f.first == 100 ? "" : Format(" at %d%%", f.first).c_str()));
      const uint16_t id = f.first == 100 ? picture.Id : static_cast<uint16_t>(picture.ScaledBase + f.first);
      image.SetResource(key(kRtBitmap), key(id), SplashDib(p));
    }
  }

  if (b.SplashText || b.Notice) {
    const TResourceData *dialog = FindById(image, kRtDialog, IDD_SPLASH);
    if (dialog == nullptr) throw EBrandingError("the stub has no splash dialog");
    image.SetResource(
        key(kRtDialog), key(IDD_SPLASH),
        SetSplashTexts(dialog->Contents(), b.SplashText ? &*b.SplashText : nullptr, b.Notice ? &*b.Notice : nullptr));
  }

  if (!b.IconFile.empty()) {
    TIconResources icons;
    try {
      icons = ReadIco(readFile(b.IconFile), 1);
    } catch (const EBrandingError &e) {
      throw EBrandingError(b.IconFile + ": " + e.Message());
    }
    // Every icon of the stub goes: the group Explorer shows keeps its name.
    const TResourceKey *first = FirstName(image, kRtGroupIcon);
    const TResourceKey group = first != nullptr ? *first : key(1);
    image.RemoveResources(key(kRtGroupIcon));
    image.RemoveResources(key(kRtIcon));
    image.SetResource(key(kRtGroupIcon), group, icons.Group);
    for (size_t i = 0; i < icons.Images.size(); ++i)
      image.SetResource(key(kRtIcon), key(static_cast<uint16_t>(1 + i)), std::move(icons.Images[i]));
  }

  // The defaults alone ask for nothing of a stub without a version block.
  const TResourceKey *name = FirstName(image, kRtVersion);
  if (!b.Strings.empty() || (!b.Defaults.empty() && name != nullptr) || b.FileVersion || b.ProductVersion) {
    if (name == nullptr) throw EBrandingError("the stub has no version block");
    const TResourceKey versionName = *name;
    try {
      TVersionNode root =
          ParseVersionBlock(image.Resources().at(key(kRtVersion)).at(versionName).begin()->second.Contents());
      for (const auto &s : b.Defaults)
        if (b.Strings.count(s.first) == 0) SetVersionString(root, s.first, s.second);
      for (const auto &s : b.Strings) SetVersionString(root, s.first, s.second);
      if (b.FileVersion) {
        SetFixedVersion(root, false, ParseVersionNumber(*b.FileVersion));
        SetVersionString(root, u"FileVersion", Ascii16(*b.FileVersion));
      }
      if (b.ProductVersion) {
        SetFixedVersion(root, true, ParseVersionNumber(*b.ProductVersion));
        SetVersionString(root, u"ProductVersion", Ascii16(*b.ProductVersion));
      }
      image.SetResource(key(kRtVersion), versionName, SerializeVersionBlock(root));
    } catch (const EVersionBlockError &e) {
      throw EBrandingError("the stub's version block: " + e.Message());
    }
  }

  std::map<uint16_t, std::u16string> strings;
  const auto product = b.Strings.find(u"ProductName");
  if (product != b.Strings.end()) strings[IDS_PRODUCT] = product->second;
  if (b.ProductInErrors) {
    if (product == b.Strings.end() || product->second.empty())
      throw EBrandingError("--product-in-errors needs --product");
    strings[IDS_ERROR_PRODUCT] = product->second;
  }
  if (!strings.empty()) {
    const uint16_t block = BlockOf(IDS_PRODUCT);
    const TResourceData *existing = FindById(image, kRtString, block);
    image.SetResource(key(kRtString), key(block),
                      SetBlockStrings(existing != nullptr ? existing->Contents() : std::vector<uint8_t>(), block, strings));
  }
}
