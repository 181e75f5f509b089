// The launcher's application manifest. See AppManifest.h.
#include "tools/pe/AppManifest.h"

#include "rtl/Exception.h"
#include "tools/pe/PEImage.h"

namespace {

constexpr uint16_t kRtManifest = 24;
constexpr uint16_t kProgramManifestId = 1;  // CREATEPROCESS_MANIFEST_RESOURCE_ID

const char *const kLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

// Each setting is read in the namespace of the Windows that brought it: dpiAware from
// Vista on, dpiAwareness and longPathAware from Windows 10 1607; an element in another
// namespace is not seen.
const char *const kSettings2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";
const char *const kSettings2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings";

// Windows treats a program without these as written for Vista: a setup program among
// them gets the compatibility assistant's "might not have installed correctly" question.
const char *const kSupportedOs[] = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Windows Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
};

}  // namespace

const char *const AppManifestUsage =
    "  --execution-level asInvoker|highestAvailable|requireAdministrator  how Windows starts the launcher\n"
    "  --dpi-aware  no bitmap stretching by Windows on high-DPI screens (system DPI awareness)\n"
    "  --dpi-awareness system|permonitorv2  system: as --dpi-aware; permonitorv2: per monitor\n"
    "  --long-path-aware  longPathAware: the process takes paths past MAX_PATH where Windows allows it\n"
    "  --visual-styles  the common controls of the system's visual style (version 6)\n";

bool TakeAppManifestOption(const std::string &option, const std::function<const std::string &()> &value,
                           TAppManifestOptions &options) {
  // --dpi-aware is --dpi-awareness system; two different awarenesses are a mistake.
  auto setDpi = [&](TDpiAwareness awareness) {
    if (options.DpiAwareness != TDpiAwareness::None && options.DpiAwareness != awareness)
      throw Exception("--dpi-aware and --dpi-awareness permonitorv2 ask for different DPI awareness: give one");
    options.DpiAwareness = awareness;
  };
  if (option == "--dpi-aware") {
    setDpi(TDpiAwareness::System);
  } else if (option == "--dpi-awareness") {
    const std::string &awareness = value();
    if (awareness == "system")
      setDpi(TDpiAwareness::System);
    else if (awareness == "permonitorv2")
      setDpi(TDpiAwareness::PerMonitorV2);
    else
      throw Exception("--dpi-awareness takes system or permonitorv2, not \"" + awareness + "\"");
  } else if (option == "--long-path-aware") {
    options.LongPathAware = true;
  } else if (option == "--visual-styles") {
    options.VisualStyles = true;
  } else if (option == "--execution-level") {
    const std::string &level = value();
    bool known = false;
    for (const char *l : kLevels) known |= level == l;
    if (!known)
      throw Exception("--execution-level takes asInvoker, highestAvailable or requireAdministrator, not \"" + level +
                      "\"");
    options.ExecutionLevel = level;
  } else {
    return false;
  }
  return true;
}

std::string AppManifestXml(const TAppManifestOptions &o) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
      "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\r\n"
      "    <application>\r\n";
  for (const char *id : kSupportedOs) xml += std::string("      <supportedOS Id=\"") + id + "\"/>\r\n";
  xml +=
      "    </application>\r\n"
      "  </compatibility>\r\n";
  if (!o.ExecutionLevel.empty())
    xml +=
        "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
        "    <security>\r\n"
        "      <requestedPrivileges>\r\n"
        "        <requestedExecutionLevel level=\"" +
        o.ExecutionLevel +
        "\" uiAccess=\"false\"/>\r\n"
        "      </requestedPrivileges>\r\n"
        "    </security>\r\n"
        "  </trustInfo>\r\n";
  std::string settings;
  auto setting = [&](const char *name, const char *ns, const char *value) {
    settings += std::string("      <") + name + " xmlns=\"" + ns + "\">" + value + "</" + name + ">\r\n";
  };
  if (o.DpiAwareness == TDpiAwareness::System) setting("dpiAware", kSettings2005, "true");
  if (o.DpiAwareness == TDpiAwareness::PerMonitorV2) {
    // Windows 10 1607 and later read dpiAwareness, and ignore dpiAware beside it: 1607
    // knows no PerMonitorV2 and takes the next in the list. Before it, "true/pm" is per
    // monitor on 8.1 and system awareness on Vista to 8.
    setting("dpiAware", kSettings2005, "true/pm");
    setting("dpiAwareness", kSettings2016, "PerMonitorV2, PerMonitor");
  }
  if (o.LongPathAware) setting("longPathAware", kSettings2016, "true");
  if (!settings.empty())
    xml +=
        "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
        "    <windowsSettings>\r\n" +
        settings +
        "    </windowsSettings>\r\n"
        "  </application>\r\n";
  if (o.VisualStyles)
    xml +=
        "  <dependency>\r\n"
        "    <dependentAssembly>\r\n"
        "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"\r\n"
        "                        processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\r\n"
        "    </dependentAssembly>\r\n"
        "  </dependency>\r\n";
  xml += "</assembly>\r\n";
  return xml;
}

void ApplyAppManifest(TPEImage &image, const TAppManifestOptions &options) {
  if (!options.Requested()) return;
  const std::string xml = AppManifestXml(options);
  image.SetResource(TResourceKey::FromId(kRtManifest), TResourceKey::FromId(kProgramManifestId),
                    std::vector<uint8_t>(xml.begin(), xml.end()));
}
