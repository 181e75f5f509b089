// The end of a setup command: its own process, or, when the vendor built the launcher
// with wait=job, every process it started. A bootstrapper that starts the real setup and
// exits at once would otherwise have the launcher report its code and clean up while the
// work goes on.
//
// Not for: the command's exit code (always its own process's) or any time limit: a
// vendor's setup may legitimately run for hours, so nothing here gives up waiting.
// Contract, per command: BeforeStart, then the start with the flags it returned;
// Started (CreateProcessW) or Adopt (a process that runs already); WaitForProcess, then,
// while ActiveProcesses is not 0, WaitUntilEmpty; Close. The job sets no limit at all:
// closing it (or the launcher's end) kills nothing, and without
// JOB_OBJECT_LIMIT_BREAKAWAY_OK a process cannot leave it with CREATE_BREAKAWAY_FROM_JOB.
#pragma once

#include <windows.h>

class TCommandWait {
public:
  TCommandWait() = default;
  ~TCommandWait() { Close(); }
  TCommandWait(const TCommandWait &) = delete;
  TCommandWait &operator=(const TCommandWait &) = delete;

  // With wholeJob, a fresh job (and its completion port) for the next command; the flags
  // its CreateProcessW adds: CREATE_SUSPENDED when there is a job, so that nothing the
  // process starts runs before it is in the job. 0 without a job (or when none could be
  // made: JobError says why, and the command is waited for alone).
  DWORD BeforeStart(bool wholeJob);
  bool HasJob() const { return job_ != nullptr; }
  DWORD JobError() const { return jobError_; }

  // After CreateProcessW with BeforeStart's flags: the process put in the job, then its
  // thread resumed and closed, whatever the job said. ERROR_SUCCESS, or why the job did
  // not take it (the job is then dropped and the process waited for alone).
  DWORD Started(const PROCESS_INFORMATION &process);
  // A process that runs already (started through the shell): into the job where the
  // system lets it; what it started before is not in the job. As Started returns.
  DWORD Adopt(HANDLE process);

  // Until the command's own process has ended.
  void WaitForProcess(HANDLE process) { WaitForSingleObject(process, INFINITE); }
  // The job's processes that have not ended; 0 without a job or when it cannot be asked.
  unsigned long ActiveProcesses() const;
  // Until every process of the job has ended (the port's
  // JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO, the count asked again every second).
  void WaitUntilEmpty();
  // The job and its port closed; the processes in it run on.
  void Close();

private:
  DWORD Assign(HANDLE process);

  HANDLE job_ = nullptr;
  HANDLE port_ = nullptr;
  DWORD jobError_ = ERROR_SUCCESS;
};
