/*
 * Builds a list of named byte buffers in a fixed order, from files read whole and from data made
 * in place. A file that can't be read gives no bytes and is left out, so the list may be shorter
 * on another machine, while the made entries are there on every one. Only the DLLs count against
 * the budget.
 */
#include "Corpus.h"

#include <fstream>
#include <iterator>

std::vector<uint8_t> ReadFileBytes(const std::string &Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return {};
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<TCorpusFile> LoadCorpus(size_t BinaryBudget) {
  std::vector<TCorpusFile> corpus;
  auto addFile = [&](const std::string &path) {
    std::vector<uint8_t> data = ReadFileBytes(path);
    if (!data.empty()) corpus.push_back({path.substr(path.find_last_of('/') + 1), std::move(data)});
  };
  addFile("/usr/share/common-licenses/GPL-3");
  addFile("/usr/share/common-licenses/Apache-2.0");

  // Mixed code, import tables and resources; ordered small to large so that a small
  // budget still gets several files.
  static const char *const dlls[] = {"version.dll",  "lz32.dll",     "msacm32.dll", "comdlg32.dll",
                                     "kernel32.dll", "user32.dll",   "ntdll.dll",   "gdi32.dll",
                                     "msvcrt.dll",   "comctl32.dll", "ole32.dll",   "shell32.dll"};
  const std::string dir = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";
  size_t used = 0;
  for (const char *name : dlls) {
    std::vector<uint8_t> data = ReadFileBytes(dir + name);
    // Goes on after a DLL that doesn't fit, since a later, smaller one still may: with 100 bytes
    // left, 120 is passed over and 80 taken.
    if (data.empty() || used + data.size() > BinaryBudget) continue;
    used += data.size();
    corpus.push_back({name, std::move(data)});
  }

  corpus.push_back({"zeros", std::vector<uint8_t>(65536, 0)});
  std::vector<uint8_t> random(65536);
  uint32_t state = 0x12345678u;
  for (uint8_t &b : random) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after short periods.
    b = static_cast<uint8_t>(state >> 24);
  }
  corpus.push_back({"random", std::move(random)});
  std::string records;
  for (int i = 0; i < 4000; ++i)
    records += "entry " + std::to_string(i) + ";size=" + std::to_string(i * 37 % 1009) + ";flags=RW\n";
  corpus.push_back({"records", std::vector<uint8_t>(records.begin(), records.end())});
  corpus.push_back({"one-byte", std::vector<uint8_t>(1, 'x')});
  corpus.push_back({"empty", {}});
  return corpus;
}
