#include "runner/CommandWait.h"

namespace {

// How often the job's count is asked again while no message comes: a system that posts
// none (or one that came before the wait) costs a second, never the end of the wait.
constexpr DWORD kRecountMs = 1000;

}  // namespace

DWORD TCommandWait::BeforeStart(bool wholeJob) {
  Close();
  jobError_ = ERROR_SUCCESS;
  if (!wholeJob) return 0;
  job_ = CreateJobObjectW(nullptr, nullptr);
  if (job_ == nullptr) {
    jobError_ = GetLastError();
    return 0;
  }
  // The port only tells when the count reaches 0; no limit is set, so nothing is killed
  // with the job and no process may break away from it.
  port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (port_ != nullptr) {
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {};
    association.CompletionKey = job_;
    association.CompletionPort = port_;
    if (!SetInformationJobObject(job_, JobObjectAssociateCompletionPortInformation, &association,
                                 sizeof(association))) {
      CloseHandle(port_);
      port_ = nullptr;
    }
  }
  return CREATE_SUSPENDED;
}

DWORD TCommandWait::Assign(HANDLE process) {
  if (job_ == nullptr) return jobError_;
  if (AssignProcessToJobObject(job_, process)) return ERROR_SUCCESS;
  // Refused (a launcher in a job of its own before Windows 8, a handle without the
  // rights): the process is waited for alone.
  jobError_ = GetLastError();
  Close();
  return jobError_;
}

DWORD TCommandWait::Started(const PROCESS_INFORMATION &process) {
  const DWORD error = Assign(process.hProcess);
  // Not resumed, it would never run, and the wait on it would never end.
  if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) TerminateProcess(process.hProcess, ERROR_INSTALL_FAILURE);
  CloseHandle(process.hThread);
  return error;
}

DWORD TCommandWait::Adopt(HANDLE process) { return Assign(process); }

unsigned long TCommandWait::ActiveProcesses() const {
  if (job_ == nullptr) return 0;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
  if (!QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting), nullptr))
    return 0;
  return accounting.ActiveProcesses;
}

void TCommandWait::WaitUntilEmpty() {
  while (ActiveProcesses() != 0) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;  // a process id for some messages, no memory to free
    // Any message (a new process, one that ended, the count at 0) is a reason to recount.
    if (port_ == nullptr)
      Sleep(kRecountMs);
    else
      GetQueuedCompletionStatus(port_, &message, &key, &detail, kRecountMs);
  }
}

void TCommandWait::Close() {
  if (job_ != nullptr) CloseHandle(job_);
  if (port_ != nullptr) CloseHandle(port_);
  job_ = port_ = nullptr;
}
