// The C++ run-time's thread primitives, replaced for the launcher stub.
//
// Why: the posix thread model's libstdc++ and libgcc lock through winpthread (the
// unwinder's frame list, the exception emergency pool, thread-local exception state,
// guarded statics), and linking it for those few calls costs the stub some 31 KB.
// Here are the calls they make, on Windows' own locks: a mutex is a critical section
// (so also recursive, as the guarded statics' mutex asks), a condition a condition
// variable, both made on first use since the static initializers are mere markers.
// Not for: programs that start threads through pthreads or std::thread; with them the
// link fails on these names twice, which is the point. A key's destructor is not run
// at thread exit: its one user keeps a few bytes of exception state per thread, and
// the launcher ends its few threads once. Vista and later (condition variables), as
// the rest of the stub. Linked only into SetVestrel.exe.
#include <windows.h>

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {

// Values of a mutex or condition that name no object yet: winpthread's static
// initializers (-1, -2, -3) and what pthread_mutex_init leaves. No heap address is
// among them: the top 64 KiB of every address space are never mapped.
bool IsMarker(intptr_t value) { return value >= -3 && value <= -1; }

template <typename TObject, void(WINAPI *Init)(TObject *)>
TObject *ObjectOf(intptr_t *slot) {
  intptr_t value = *reinterpret_cast<volatile intptr_t *>(slot);
  if (!IsMarker(value)) return reinterpret_cast<TObject *>(value);
  auto *made = static_cast<TObject *>(HeapAlloc(GetProcessHeap(), 0, sizeof(TObject)));
  if (made == nullptr) std::abort();  // no memory for a lock: nothing can go on safely
  Init(made);
  void *was = InterlockedCompareExchangePointer(reinterpret_cast<void *volatile *>(slot), made,
                                                reinterpret_cast<void *>(value));
  if (was == reinterpret_cast<void *>(value)) return made;
  // Another thread made it first.
  HeapFree(GetProcessHeap(), 0, made);
  return static_cast<TObject *>(was);
}

void WINAPI MakeCriticalSection(CRITICAL_SECTION *section) { InitializeCriticalSection(section); }

CRITICAL_SECTION *SectionOf(pthread_mutex_t *mutex) {
  return ObjectOf<CRITICAL_SECTION, MakeCriticalSection>(mutex);
}

CONDITION_VARIABLE *ConditionOf(pthread_cond_t *cond) {
  return ObjectOf<CONDITION_VARIABLE, InitializeConditionVariable>(cond);
}

}  // namespace

extern "C" {

int pthread_mutex_init(pthread_mutex_t *mutex, const pthread_mutexattr_t *) {
  *mutex = PTHREAD_MUTEX_INITIALIZER;
  return 0;
}

int pthread_mutex_destroy(pthread_mutex_t *mutex) {
  intptr_t value = *mutex;
  *mutex = PTHREAD_MUTEX_INITIALIZER;
  if (!IsMarker(value)) {
    DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION *>(value));
    HeapFree(GetProcessHeap(), 0, reinterpret_cast<void *>(value));
  }
  return 0;
}

int pthread_mutex_lock(pthread_mutex_t *mutex) {
  EnterCriticalSection(SectionOf(mutex));
  return 0;
}

int pthread_mutex_unlock(pthread_mutex_t *mutex) {
  LeaveCriticalSection(SectionOf(mutex));
  return 0;
}

int pthread_cond_wait(pthread_cond_t *cond, pthread_mutex_t *mutex) {
  return SleepConditionVariableCS(ConditionOf(cond), SectionOf(mutex), INFINITE) ? 0 : EINVAL;
}

int pthread_cond_broadcast(pthread_cond_t *cond) {
  WakeAllConditionVariable(ConditionOf(cond));
  return 0;
}

// 0 not run, 1 running, 2 done. A thread that finds it running waits: the callers'
// routines are short and never wait for another thread.
int pthread_once(pthread_once_t *once, void (*routine)(void)) {
  volatile LONG *state = reinterpret_cast<volatile LONG *>(once);
  if (*state == 2) return 0;
  if (InterlockedCompareExchange(state, 1, 0) == 0) {
    routine();
    InterlockedExchange(state, 2);
    return 0;
  }
  while (*state != 2) Sleep(1);  // 1, not 0: a running thread of lower priority gets its turn too
  return 0;
}

int pthread_key_create(pthread_key_t *key, void (*)(void *)) {
  DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) return EAGAIN;
  *key = index;
  return 0;
}

void *pthread_getspecific(pthread_key_t key) {
  // TlsGetValue clears the last error on success; the callers' callers may be reading it.
  DWORD error = GetLastError();
  void *value = TlsGetValue(key);
  SetLastError(error);
  return value;
}

int pthread_setspecific(pthread_key_t key, const void *value) {
  return TlsSetValue(key, const_cast<void *>(value)) ? 0 : EINVAL;
}

}  // extern "C"
