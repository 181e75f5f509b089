// The launcher stub's own thread primitives for the C++ run-time (shell/RuntimeThreads_win32.cpp)
// under the load they exist for: threads that throw and catch at once (the unwinder's
// frame list, the emergency pool, per-thread exception state) and that meet at one
// guarded static while its constructor runs (the guard's mutex and condition). A plain
// program: GoogleTest starts its threads through winpthread, which this link must not hold.
// Exit 0 when every count is right.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

constexpr int kThreads = 8;
constexpr int kThrowsPerThread = 2000;

volatile LONG Constructions = 0;
volatile LONG Arrived = 0;

struct TSlowStatic {
  int Value;
  TSlowStatic() {
    InterlockedIncrement(&Constructions);
    // Long enough that the other threads reach the guard while this one holds it.
    Sleep(200);
    Value = 42;
  }
};

int SlowStaticValue() {
  static TSlowStatic instance;
  return instance.Value;
}

// Throws through a few frames with something to unwind in each.
void ThrowFrom(int depth, int serial) {
  std::string held = "frame " + std::to_string(depth);
  if (depth == 0) throw std::runtime_error("thrown " + std::to_string(serial));
  ThrowFrom(depth - 1, serial);
}

struct TWork {
  int Caught = 0;
  int Wrong = 0;
  int StaticValue = 0;
};

DWORD WINAPI Work(void *param) {
  auto *work = static_cast<TWork *>(param);
  InterlockedIncrement(&Arrived);
  while (Arrived < kThreads) Sleep(0);
  work->StaticValue = SlowStaticValue();
  for (int i = 0; i < kThrowsPerThread; ++i) {
    try {
      ThrowFrom(i % 4, i);
    } catch (const std::runtime_error &error) {
      if (std::string(error.what()) == "thrown " + std::to_string(i)) ++work->Caught;
      else ++work->Wrong;
    }
  }
  return 0;
}

}  // namespace

int main() {
  TWork works[kThreads];
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    threads[i] = CreateThread(nullptr, 0, Work, &works[i], 0, nullptr);
    if (threads[i] == nullptr) {
      std::printf("CreateThread failed: %lu\n", GetLastError());
      return 1;
    }
  }
  WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
  int status = 0;
  for (int i = 0; i < kThreads; ++i) {
    CloseHandle(threads[i]);
    if (works[i].Caught != kThrowsPerThread || works[i].Wrong != 0 || works[i].StaticValue != 42) {
      std::printf("thread %d: caught %d of %d, %d wrong, static %d\n", i, works[i].Caught, kThrowsPerThread,
                  works[i].Wrong, works[i].StaticValue);
      status = 1;
    }
  }
  if (Constructions != 1) {
    std::printf("the guarded static was made %ld times\n", Constructions);
    status = 1;
  }
  if (status == 0) std::printf("%d threads, %d throws each: all caught, one static\n", kThreads, kThrowsPerThread);
  return status;
}
