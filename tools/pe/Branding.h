// A vendor's branding of a launcher, put in by vestrelpack build: the splash's two
// pictures, its text line and notice line, the icon, the version block's names and
// numbers, the product name as the caption of the launcher's own boxes and, if the
// vendor asks, in its start-failure message ("Cannot run setup of ...").
//
// Contract: TakeBrandingOption reads one option of build (texts are checked and
// converted to UTF-16 there); ApplyBranding reads and checks every file, then replaces
// the stub's resources, each under its own type, id and the neutral language. What is
// not asked for stays exactly as the stub has it. Faults raise EBrandingError naming
// the option or file. The splash pictures may not exceed the stub's own (the dialog's
// layout is made for them), and a picture for a larger scale not the stub's own grown
// by that scale; each such picture is a bitmap of its own (IDB_LOGO_SCALED + percent,
// resource.h), which a DPI-aware launcher picks. '&' in the splash texts is doubled,
// since a static text control would take it for a mnemonic.
// Not for: the application manifest (AppManifest.h) or the payloads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rtl/Exception.h"
#include "tools/pe/VersionBlock.h"

class TPEImage;

VESTREL_DECLARE_EXCEPTION(EBrandingError, Exception);

// The longest text an option takes, in UTF-16 units: one line of the splash, and a
// product name that the launcher loads into 256 bytes even in a double-byte code page.
constexpr size_t MaxBrandingText = 127;

struct TBranding {
  std::string LogoFile, TitleFile, IconFile;               // --splash-logo, --splash-title, --icon
  std::map<int, std::string> LogoScaled, TitleScaled;      // --splash-logo-scaled PERCENT=FILE: percent -> file
  std::optional<std::u16string> SplashText, Notice;        // --splash-text, --splash-notice
  std::map<std::u16string, std::u16string> Strings;        // version block key -> text
  std::map<std::u16string, std::u16string> Defaults;       // the same where no option gives one
  std::optional<std::string> FileVersion, ProductVersion;  // --file-version, --product-version
  bool ProductInErrors = false;                            // --product-in-errors
};

// Takes option (reading its value through value()) when it is one of branding's;
// false for any other option.
bool TakeBrandingOption(const std::string &option, const std::function<const std::string &()> &value,
                        TBranding &branding);

// The version block's names of the vendor's product where no option gives them, instead
// of the stub's (which name this tool): the output's file name and its stem as product
// and internal name, and no company.
void DefaultVersionNames(TBranding &branding, const std::string &outputPath);

// readFile(path) gives a file's bytes (or raises).
void ApplyBranding(TPEImage &image, const TBranding &branding,
                   const std::function<std::vector<uint8_t>(const std::string &path)> &readFile);

// The option lines for vestrelpack's help.
extern const char *const BrandingUsage;

// The pieces, for tests.

// The splash dialog template (a plain DLGTEMPLATE) with the titles of its first and
// second static text control (the text line and the notice line) replaced, when given.
std::vector<uint8_t> SetSplashTexts(const std::vector<uint8_t> &dialog, const std::u16string *text,
                                    const std::u16string *notice);
// The title of static text control index (0 the text line, 1 the notice line).
std::u16string SplashText(const std::vector<uint8_t> &dialog, int index);

// An .ico file as its RT_GROUP_ICON directory and RT_ICON images, numbered from firstId.
struct TIconResources {
  std::vector<uint8_t> Group;
  std::vector<std::vector<uint8_t>> Images;
};
TIconResources ReadIco(const std::vector<uint8_t> &file, uint16_t firstId);

// An RT_STRING block (16 strings, each a 16-bit length and its UTF-16 units) with the
// strings whose ids are in strings set; block is the existing one, or empty.
std::vector<uint8_t> SetBlockStrings(const std::vector<uint8_t> &block, uint16_t blockId,
                                     const std::map<uint16_t, std::u16string> &strings);
