// The application manifest that vestrelpack build gives a launcher when the vendor asks
// for one: the execution level Windows starts it with, DPI awareness (system or per
// monitor), long paths, the common controls of visual styles, and the supported-OS
// entries of Windows Vista to 11.
//
// Contract: without any of the options the launcher carries no manifest, as the stub
// does; with one, RT_MANIFEST 1 (the one the loader reads for a program) holds the XML
// of AppManifestXml. The launcher itself takes the presence of that resource as the
// vendor's consent to start setup programs that demand elevation through the shell.
// Not for: manifests of the setup programs inside the payloads.
#pragma once

#include <functional>
#include <string>

class TPEImage;

// None: Windows stretches the launcher's windows as bitmaps on high-DPI screens.
enum class TDpiAwareness { None, System, PerMonitorV2 };

struct TAppManifestOptions {
  std::string ExecutionLevel;  // "", "asInvoker", "highestAvailable" or "requireAdministrator"
  TDpiAwareness DpiAwareness = TDpiAwareness::None;
  bool LongPathAware = false;
  bool VisualStyles = false;

  bool Requested() const {
    return !ExecutionLevel.empty() || DpiAwareness != TDpiAwareness::None || LongPathAware || VisualStyles;
  }
};

// Takes option (reading its value through value()) when it is one of the manifest's,
// raising Exception for a value it does not know or a DPI awareness that contradicts
// one given before; false for any other option.
bool TakeAppManifestOption(const std::string &option, const std::function<const std::string &()> &value,
                           TAppManifestOptions &options);

// The manifest's text (UTF-8, ASCII only) for options that are Requested().
std::string AppManifestXml(const TAppManifestOptions &options);

// Adds the manifest to image when options are Requested(); otherwise changes nothing.
void ApplyAppManifest(TPEImage &image, const TAppManifestOptions &options);

// The option lines for vestrelpack's help.
extern const char *const AppManifestUsage;
