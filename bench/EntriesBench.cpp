// entries-bench.exe COUNT...: the launcher's file-name lookups alone, for COUNT entries
// named as entries-bench.sh names them (E00001=e00001.txt, ...), under the user's locale.
// For each count: the entry list filled, then every entry's file name looked up by its
// name as the launcher's worker does, once scanning from the first entry (a comparison
// with CompareStringA each) and once through the sort-key index. Prints milliseconds.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runner/package/Manifest.h"

namespace {

// Milliseconds to fill a list for count entries and look up every entry's file name.
double LookupMs(int count, TTextKeyFunc textKey) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  TEntryList entries(SameTextUserLocale, textKey);
  char line[32];
  for (int i = 1; i <= count; ++i) {
    std::snprintf(line, sizeof(line), "E%05d=e%05d.txt", i, i);
    entries.Add(line);
  }
  size_t found = 0;
  for (int32_t i = 0; i < entries.Count(); ++i) found += entries.Values(entries.Names(i)).size();
  QueryPerformanceCounter(&end);
  if (found != static_cast<size_t>(count) * 10) std::fprintf(stderr, "wrong file names\n");
  return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char **argv) {
  for (int a = 1; a < argc; ++a) {
    const int count = std::atoi(argv[a]);
    const double indexed = LookupMs(count, TextKeyUserLocale);
    const double scanned = LookupMs(count, nullptr);
    std::printf("%6d entries: lookups scanned %9.1f ms, indexed %7.1f ms\n", count, scanned, indexed);
    std::fflush(stdout);
  }
  return 0;
}
