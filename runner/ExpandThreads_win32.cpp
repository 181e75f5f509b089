// See ExpandThreads.h.
#include "runner/ExpandThreads.h"

#include <windows.h>

#include <vector>

struct TSystemThreads::TSection {
  CRITICAL_SECTION Lock;
};

TSystemThreads::TSystemThreads() : Section(new TSection) { InitializeCriticalSection(&Section->Lock); }
TSystemThreads::~TSystemThreads() { DeleteCriticalSection(&Section->Lock); }
void TSystemThreads::Lock() { EnterCriticalSection(&Section->Lock); }
void TSystemThreads::Unlock() { LeaveCriticalSection(&Section->Lock); }

namespace {

struct TWork {
  size_t Count;
  const std::function<void(size_t)> &Task;
  volatile LONG Next;
};

DWORD WINAPI Worker(LPVOID parameter) {
  TWork &work = *static_cast<TWork *>(parameter);
  for (;;) {
    const size_t i = static_cast<size_t>(InterlockedIncrement(&work.Next) - 1);
    if (i >= work.Count) return 0;
    work.Task(i);
  }
}

}  // namespace

void TSystemThreads::Run(size_t Count, unsigned Threads, const std::function<void(size_t)> &Task) {
  TWork work{Count, Task, 0};
  std::vector<HANDLE> others;
  for (unsigned t = 1; t < Threads && t < MAXIMUM_WAIT_OBJECTS; ++t)
    if (HANDLE thread = CreateThread(nullptr, 0, Worker, &work, 0, nullptr)) others.push_back(thread);
  Worker(&work);
  if (!others.empty()) WaitForMultipleObjects(static_cast<DWORD>(others.size()), others.data(), TRUE, INFINITE);
  for (HANDLE thread : others) CloseHandle(thread);
}

unsigned TSystemThreads::Processors() {
  DWORD_PTR process = 0, system = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process != 0; process &= process - 1) ++count;
  return count != 0 ? count : 1;
}
