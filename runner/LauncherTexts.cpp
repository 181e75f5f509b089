// The launcher's own texts. See LauncherTexts.h.
#include "runner/LauncherTexts.h"

#include "codec/common/PayloadSink.h"
#include "runner/package/PackageCheck.h"

const char *const SUsageText =
    "Usage: %s [/S | /P] [/X:DIR] [/L:FILE] [-- ARGUMENTS]\r\n"
    "\r\n"
    "(none)\tShow the progress, run the setup and clean up.\r\n"
    "/S\tSilent: no window and no message.\r\n"
    "/P\tPassive: show the progress, never wait for anyone.\r\n"
    "/X:DIR\tExtract the files into DIR and run nothing.\r\n"
    "/L:FILE\tLog what happens to FILE (with /S, /P or /X).\r\n"
    "/?\tShow this help.\r\n"
    "--\tPass the arguments after it to the setup program.\r\n"
    "\r\n"
    "Exit codes: 0 done; %u done, restart needed; %u done, restart begun;\r\n"
    "a setup program's own code when it failed (no later one runs);\r\n"
    "%d setup could not be run; %d a wrong switch.\r\n";

// New entries go at the end: an entry's place is its string id in launchers already built.
const TLauncherText LauncherTexts[] = {
    {"usage", SUsageText},
    {"damaged-package", SDamagedPackage},
    {"incorrect-format", SIncorrectFormat},
    {"crc-error", SCrcError},
    {"name-leaves-folder", "The file name %s would leave the folder it is written to"},
    {"name-is-device", "The file name %s names a device"},
    {"resource-not-found", "Resource %s not found"},
    {"start-failed", "Cannot run setup of %s\r\n%s (%d)"},
    {"temp-folder-too-long", "The temporary folder path is too long: %s"},
    {"cannot-create-folder", "Cannot create the folder %s: %s"},
    {"cannot-create-directory", "Cannot create the directory %s: %s"},
    {"cannot-create-file", "Cannot create file %s: %s"},
    {"cannot-write-file", "Cannot write the file %s: %s"},
    {"cannot-extract-into", "Cannot extract into %s: %s"},
    {"thread-creation-error", "Thread creation error: %s"},
    {"unknown-switch", "Unknown switch: %s"},
    {"not-a-switch", "Not a switch: \"%s\""},
    {"switch-given-twice", "/%c is given twice."},
    {"x-needs-directory", "/X needs a directory: /X:DIR"},
    {"l-needs-file", "/L needs a file: /L:FILE"},
    {"p-and-s", "/P and /S exclude each other: give one of them."},
    {"l-goes-with", "/L goes with /S, /P or /X."},
    {"x-runs-no-command", "/X runs no command: nothing would take the arguments after --."},
};
const size_t LauncherTextCount = sizeof LauncherTexts / sizeof LauncherTexts[0];

namespace {

// The length of the placeholder at text[at] ('%' there), 0 for "%%".
size_t PlaceholderLength(const std::string &text, size_t at) {
  size_t end = at + 1;
  if (end < text.size() && text[end] == '%') return 0;
  while (end < text.size() && (text[end] == '.' || text[end] == 'l' || (text[end] >= '0' && text[end] <= '9'))) ++end;
  return end < text.size() ? end - at + 1 : end - at;
}

// Whether message[m..] matches format[f..]; fills pieces with the placeholders' texts.
// A placeholder takes the shortest run that lets the rest match.
bool Matches(const std::string &format, size_t f, const std::string &message, size_t m,
             std::vector<std::string> &pieces) {
  while (f < format.size()) {
    if (format[f] != '%') {
      if (m >= message.size() || message[m] != format[f]) return false;
      ++f, ++m;
      continue;
    }
    const size_t length = PlaceholderLength(format, f);
    if (length == 0) {
      if (m >= message.size() || message[m] != '%') return false;
      f += 2, ++m;
      continue;
    }
    for (size_t end = m; end <= message.size(); ++end) {
      pieces.push_back(message.substr(m, end - m));
      if (Matches(format, f + length, message, end, pieces)) return true;
      pieces.pop_back();
    }
    return false;
  }
  return m == message.size();
}

}  // namespace

std::vector<std::string> Placeholders(const std::string &text) {
  std::vector<std::string> found;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
    const size_t length = PlaceholderLength(text, at);
    if (length > 0) found.push_back(text.substr(at, length));
    at += length > 0 ? length : 2;
  }
  return found;
}

std::string LocalizedText(const std::string &message, const std::vector<std::string> &translations) {
  for (size_t i = 0; i < LauncherTextCount && i < translations.size(); ++i) {
    std::vector<std::string> pieces;
    if (!Matches(LauncherTexts[i].English, 0, message, 0, pieces)) continue;
    const std::string &text = translations[i];
    if (text.empty()) return message;
    std::string out;
    size_t piece = 0;
    for (size_t at = 0; at < text.size();) {
      const size_t length = text[at] == '%' ? PlaceholderLength(text, at) : 1;
      if (text[at] != '%') {
        out += text[at];
      } else if (length == 0) {
        out += '%';
      } else if (piece < pieces.size()) {
        out += pieces[piece++];
      }
      at += text[at] == '%' && length == 0 ? 2 : length;
    }
    return out;
  }
  return message;
}
