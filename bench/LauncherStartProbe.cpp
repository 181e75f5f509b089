// bench-probe.exe: the first setup command of the launcher benchmark.
//
//   bench-probe.exe LOG
// As its first act it appends one line to LOG (outside the launcher's temporary folder):
//   probe qpc=<QueryPerformanceCounter> since_creation_us=<µs since the parent process
//   was created> peak_ws=<bytes> peak_pagefile=<bytes> ws=<bytes>
// where the memory figures are the parent's (the launcher, which waits for this
// command): GetProcessMemoryInfo's PeakWorkingSetSize, PeakPagefileUsage and
// WorkingSetSize. Missing figures are -1. Links nothing of the project, so that its
// own extraction and start stay small.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

namespace {

DWORD ParentId() {
  const DWORD self = GetCurrentProcessId();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  DWORD parent = 0;
  for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  return parent;
}

int64_t FileTimeUs(const FILETIME &t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10);
}

}  // namespace

int main(int argc, char **argv) {
  // Taken before anything else: this is the moment the benchmark measures up to.
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  FILETIME wall;
  GetSystemTimePreciseAsFileTime(&wall);
  if (argc < 2) return 100;

  long long sinceCreation = -1, peakWs = -1, peakPagefile = -1, ws = -1;
  HANDLE parent = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ParentId());
  if (parent != nullptr) {
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(parent, &created, &exited, &kernel, &user))
      sinceCreation = FileTimeUs(wall) - FileTimeUs(created);
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(parent, &counters, sizeof(counters))) {
      peakWs = static_cast<long long>(counters.PeakWorkingSetSize);
      peakPagefile = static_cast<long long>(counters.PeakPagefileUsage);
      ws = static_cast<long long>(counters.WorkingSetSize);
    }
    CloseHandle(parent);
  }
  char line[256];
  const int n = std::snprintf(line, sizeof(line),
                              "probe qpc=%lld since_creation_us=%lld peak_ws=%lld peak_pagefile=%lld ws=%lld\n",
                              static_cast<long long>(now.QuadPart), sinceCreation, peakWs, peakPagefile, ws);
  HANDLE log = CreateFileA(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 101;
  DWORD written = 0;
  WriteFile(log, line, static_cast<DWORD>(n), &written, nullptr);
  CloseHandle(log);
  return 0;
}
