// libFuzzer target over CheckManifest and CheckSourceManifest: any text is refused with
// EManifestError or accepted; an accepted manifest's HEADER text passes the launcher
// form's check again unchanged (in the form it was given: a tree, UTF-8 names), with the
// same entries, and no two entries share a name or a file name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runner/package/Manifest.h"
#include "tools/manifest/ManifestCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  // Source files "exist" unless their name starts with 'x', so both paths are reached.
  auto exists = [](const std::string &fileName) { return fileName[0] != 'x'; };
  for (bool source : {false, true}) {
    TCheckedManifest first;
    try {
      first = source ? CheckSourceManifest(text, exists) : CheckManifest(text, exists);
    } catch (const EManifestError &) {
      continue;
    }
    const TCheckedManifest second = CheckManifest(first.Header, exists, false, first.Form);
    if (second.Header != first.Header || second.CommandLine != first.CommandLine ||
        second.Entries.size() != first.Entries.size())
      std::abort();
    for (size_t i = 0; i < first.Entries.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (SameTextAscii(first.Entries[i].Name, first.Entries[j].Name) ||
            SameTextAscii(first.Entries[i].FileName, first.Entries[j].FileName))
          std::abort();
  }
  return 0;
}
