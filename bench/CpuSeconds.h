// The clock the decode benchmarks time with.
#pragma once

#include <chrono>
#include <ctime>

#if defined(_WIN32)
// Wall clock: the thread CPU clock of Windows ticks in scheduler quanta (about 16 ms).
inline double CpuSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
#else
// The thread's CPU time: on a shared machine wall time also counts other jobs' slices.
inline double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
#endif
