#include "rtl/Win32Classes.h"

TResourceStream::TResourceStream(HMODULE module, const std::string &name) {
  HRSRC info = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  HGLOBAL data = info ? LoadResource(module, info) : nullptr;
  if (data == nullptr) throw EResNotFound(Format("Resource %s not found", name.c_str()));
  SetPointer(LockResource(data), SizeofResource(module, info));
}

TThread::~TThread() {
  if (handle_ != nullptr) {
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
  }
}

void TThread::Start() {
  DWORD id;
  handle_ = CreateThread(nullptr, 0, ThreadProc, this, 0, &id);
  if (handle_ == nullptr) {
    const DWORD code = GetLastError();
    throw EThread(Format("Thread creation error: %s", SysErrorMessage(code).c_str()));
  }
}

DWORD WINAPI TThread::ThreadProc(LPVOID self) {
  static_cast<TThread *>(self)->Execute();
  return 0;
}

void TThread::WaitFor(bool serveSentMessages) const {
  if (!serveSentMessages) {
    WaitForSingleObject(handle_, INFINITE);
    return;
  }
  for (;;) {
    const DWORD result = MsgWaitForMultipleObjects(1, &handle_, FALSE, INFINITE, QS_SENDMESSAGE);
    if (result != WAIT_OBJECT_0 + 1) return;
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

std::string SysErrorMessage(DWORD code) {
  char *text = nullptr;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string message(text != nullptr ? text : "", length);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}
