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

std::wstring WideFromAnsi(const std::string &text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], length);
  return wide;
}

std::string AnsiFromWide(const std::wstring &text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(length), '\0');
  if (length > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), size, &ansi[0], length, nullptr, nullptr);
  return ansi;
}
