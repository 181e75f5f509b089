// A setup command for the splash tests, shipped as a payload of the test launchers.
//   SplashProbe.exe LOGFILE SLEEP_MS
// Appends to LOGFILE (a path outside the temporary directory): a "start" line, its
// current directory and every file there with its size, then waits SLEEP_MS and
// appends "end". The driver watches the file to know when the command runs.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const int argc = __argc;
  char **argv = __argv;
  if (argc < 3) return 2;
  FILE *log = std::fopen(argv[1], "a");
  if (!log) return 3;
  char cwd[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof cwd, cwd);
  std::fprintf(log, "start\ncwd %s\n", cwd);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("*", &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        std::fprintf(log, "file %s %lu\n", found.cFileName, found.nFileSizeLow);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  std::fclose(log);
  Sleep(static_cast<DWORD>(std::atoi(argv[2])));
  log = std::fopen(argv[1], "a");
  if (!log) return 3;
  std::fprintf(log, "end\n");
  std::fclose(log);
  return 0;
}
