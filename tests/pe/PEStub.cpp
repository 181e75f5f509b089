// Test stub for launchers built by vestrelpack: looks up resources of its own image the
// way the launcher does (FindResourceA, letter case ignored) and prints what it finds.
//
//   pe_stub NAME...   one line per RT_RCDATA NAME: "NAME SIZE FNV1A32" or "NAME missing",
//                     then one line per resource of the stub itself: "KIND ok" or "KIND missing".
// Exit code: the number of missing resources.
#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace {

bool Show(const char *label, HRSRC res, uint32_t *size = nullptr) {
  if (res == nullptr) {
    std::printf("%s missing\n", label);
    return false;
  }
  const HGLOBAL loaded = LoadResource(nullptr, res);
  const auto *bytes = static_cast<const uint8_t *>(LockResource(loaded));
  const DWORD n = SizeofResource(nullptr, res);
  if (size != nullptr) *size = n;
  uint32_t hash = 2166136261u;
  for (DWORD i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  std::printf("%s %lu %08x\n", label, static_cast<unsigned long>(n), static_cast<unsigned>(hash));
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  int missing = 0;
  for (int i = 1; i < argc; ++i) missing += !Show(argv[i], FindResourceA(nullptr, argv[i], MAKEINTRESOURCEA(10)));
  missing += !Show("dialog", FindResourceA(nullptr, MAKEINTRESOURCEA(100), MAKEINTRESOURCEA(5)));
  missing += !Show("version", FindResourceA(nullptr, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16)));
  missing += !Show("stubdata", FindResourceA(nullptr, "StubData", MAKEINTRESOURCEA(10)));
  const bool bitmap = LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101)) != nullptr;
  const bool icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1)) != nullptr;
  std::printf("bitmap %s\nicon %s\n", bitmap ? "ok" : "missing", icon ? "ok" : "missing");
  return missing + !bitmap + !icon;
}
