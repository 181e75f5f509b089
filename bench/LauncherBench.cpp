// launcher-bench.exe: the Windows side of bench/launcher-bench.sh.
//
//   launcher-bench.exe start LAUNCHER LOG RUNS
//     Runs LAUNCHER in child mode ("0 0": no notify window, start value 0) RUNS times.
//     Its first setup command must be bench-probe.exe LOG, which logs the performance
//     counter at its start and the launcher's peak memory. Per run: milliseconds from
//     just before CreateProcess to the probe's start, and to the launcher's end.
//   launcher-bench.exe decode RUNS PAYLOAD...
//     Expands every payload stream (the files the launcher carries as resources) with
//     TFastInflate, in this process, from memory as the launcher does: RUNS times into a
//     fresh stream (cold: first touch of the output pages, growth copies), then RUNS times
//     into one stream emptied each time (warm: its pages already touched). Medians. Also times
//     the first touch of fresh committed memory as large as the largest payload.
// Prints key=value lines; the script takes the medians it needs from them.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/deflate/FastInflate.h"
#include "rtl/Classes.h"

namespace {

double Ms(LARGE_INTEGER from, LARGE_INTEGER to) {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

long long Field(const std::string &line, const std::string &key) {
  const size_t at = line.find(key + "=");
  return at == std::string::npos ? -1 : std::atoll(line.c_str() + at + key.size() + 1);
}

int Start(const std::string &launcher, const std::string &log, int runs) {
  std::vector<double> toCommand, toEnd;
  for (int run = 0; run < runs; ++run) {
    DeleteFileA(log.c_str());
    std::string command = "\"" + launcher + "\" 0 0";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    const LARGE_INTEGER t0 = Now();
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      std::fprintf(stderr, "cannot start %s (error %lu)\n", launcher.c_str(), GetLastError());
      return 1;
    }
    if (WaitForSingleObject(process.hProcess, 600000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 0xDEAD);
      std::fprintf(stderr, "launcher did not end in 10 minutes\n");
      return 1;
    }
    const LARGE_INTEGER t1 = Now();
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    const long long qpc = Field(line, "qpc");
    if (exitCode != 0 || qpc < 0) {
      std::fprintf(stderr, "run %d: launcher exit %lu, probe log \"%s\"\n", run, exitCode, line.c_str());
      return 1;
    }
    LARGE_INTEGER probe;
    probe.QuadPart = qpc;
    toCommand.push_back(Ms(t0, probe));
    toEnd.push_back(Ms(t0, t1));
    std::printf(
        "run=%d start_to_command_ms=%.1f start_to_end_ms=%.1f since_creation_ms=%.1f peak_ws=%lld "
        "peak_pagefile=%lld ws=%lld\n",
        run, toCommand.back(), toEnd.back(), Field(line, "since_creation_us") / 1000.0, Field(line, "peak_ws"),
        Field(line, "peak_pagefile"), Field(line, "ws"));
    std::fflush(stdout);
  }
  std::printf("median_start_to_command_ms=%.1f\nmedian_start_to_end_ms=%.1f\n", Median(toCommand), Median(toEnd));
  return 0;
}

struct TPayload {
  std::string Name;
  const uint8_t *Data;
  int64_t Size;
};

// Decodes one payload into output (emptied first, its capacity kept).
void Expand(const TPayload &p, TMemoryStream &output) {
  output.SetSize(0);
  ExpandPayload(p.Data, p.Size, output);
}

std::vector<uint8_t> ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Decode(const std::vector<std::string> &files, int runs) {
  std::vector<std::vector<uint8_t>> streams;
  std::vector<TPayload> payloads;
  for (const std::string &file : files) {
    streams.push_back(ReadAll(file));
    payloads.push_back({file.substr(file.find_last_of("\\/") + 1), streams.back().data(),
                        static_cast<int64_t>(streams.back().size())});
  }

  double coldTotal = 0, warmTotal = 0;
  int64_t outTotal = 0, inTotal = 0, largest = 0;
  for (const TPayload &p : payloads) {
    if (p.Size == 0) {
      std::fprintf(stderr, "payload %s missing or empty\n", p.Name.c_str());
      return 1;
    }
    // Cold: a fresh stream each time, as the launcher has for every payload.
    std::vector<double> cold, warm;
    int64_t coldCapacity = 0;
    for (int run = 0; run < runs; ++run) {
      TMemoryStream fresh;
      const LARGE_INTEGER t0 = Now();
      Expand(p, fresh);
      cold.push_back(Ms(t0, Now()));
      coldCapacity = fresh.Capacity();
    }
    // Warm: one stream, decoded into once untimed, then emptied before each timed run.
    TMemoryStream output;
    Expand(p, output);
    for (int run = 0; run < runs; ++run) {
      const LARGE_INTEGER t0 = Now();
      Expand(p, output);
      warm.push_back(Ms(t0, Now()));
    }
    std::printf("payload=%s in=%lld out=%lld capacity=%lld cold_ms=%.1f warm_ms=%.1f\n", p.Name.c_str(),
                static_cast<long long>(p.Size), static_cast<long long>(output.Size()),
                static_cast<long long>(coldCapacity), Median(cold), Median(warm));
    coldTotal += Median(cold);
    warmTotal += Median(warm);
    outTotal += output.Size();
    inTotal += p.Size;
    largest = std::max<int64_t>(largest, output.Size());
  }
  std::printf("payloads=%zu\nin_bytes=%lld\nout_bytes=%lld\nlargest_out=%lld\n", payloads.size(),
              static_cast<long long>(inTotal), static_cast<long long>(outTotal), static_cast<long long>(largest));
  std::printf("decode_cold_ms=%.1f\ndecode_warm_ms=%.1f\n", coldTotal, warmTotal);

  // What the first write to a fresh page costs here, per GiB.
  std::vector<double> touch;
  for (int run = 0; run < 3; ++run) {
    void *block = VirtualAlloc(nullptr, static_cast<SIZE_T>(largest), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block == nullptr) break;
    const LARGE_INTEGER t0 = Now();
    std::memset(block, run + 1, static_cast<size_t>(largest));
    touch.push_back(Ms(t0, Now()) / 1000.0 / (static_cast<double>(largest) / (1 << 30)));
    VirtualFree(block, 0, MEM_RELEASE);
  }
  std::printf("first_touch_s_per_gib=%.2f\n", Median(touch));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "start" && argc == 5) return Start(argv[2], argv[3], std::max(1, std::atoi(argv[4])));
  if (mode == "decode" && argc >= 4) {
    try {
      return Decode(std::vector<std::string>(argv + 3, argv + argc), std::max(1, std::atoi(argv[2])));
    } catch (const std::exception &e) {
      std::fprintf(stderr, "decode: %s\n", e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "usage: launcher-bench.exe start LAUNCHER LOG RUNS | decode RUNS PAYLOAD...\n");
  return 2;
}
