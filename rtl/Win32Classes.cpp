/*
 * Wraps Win32 resources, threads, error texts and code-page conversion. Both text directions go
 * through UTF-16: ToWide and FromWide each ask the system for the size first and convert in a
 * second call, and Recode joins them. TThread ties a system thread to an object through handle_,
 * which Start sets and the waits use.
 */
#include "rtl/Win32Classes.h"

TResourceStream::TResourceStream(HMODULE module, const std::string &name) {
  HRSRC info = FindResourceW(module, TWideText(name).c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  // A failed lookup and a failed load both leave data null and raise the same error.
  HGLOBAL data = info ? LoadResource(module, info) : nullptr;
  if (data == nullptr) throw EResNotFound(Format("Resource %s not found", name.c_str()));
  // The stream reads the resource where it lies in the module, so the module must stay loaded
  // while the stream is used.
  SetPointer(LockResource(data), SizeofResource(module, info));
}

TThread::~TThread() {
  // The handle is null when Start was never called or failed; then there is nothing to wait for.
  if (handle_ != nullptr) {
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
  }
}

void TThread::Start() {
  DWORD id;
  // The new thread may enter Execute before handle_ is assigned here, so Execute must not count on
  // Handle().
  handle_ = CreateThread(nullptr, 0, ThreadProc, this, 0, &id);
  if (handle_ == nullptr) {
    // The code is fetched first, because later system calls may overwrite it.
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
    // WAIT_OBJECT_0 + 1 means a sent message has arrived. Any other result, the thread's end or a
    // failed wait, ends the loop.
    if (result != WAIT_OBJECT_0 + 1) return;
    MSG message;
    // PeekMessageA delivers pending sent messages to their window procedures during the call
    // itself; nothing is taken from the queue.
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

std::string SysErrorMessage(DWORD code) {
  char *text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  // When the system has no text, the pointer stays null and length is 0, which gives an empty
  // string.
  std::string message(text != nullptr ? text : "", length);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

namespace {

// text in codePage as UTF-16, NUL-terminated; a NUL inside the text stays.
std::vector<wchar_t> ToWide(UINT codePage, const std::string &text) {
  const int length = static_cast<int>(text.size());
  // The conversion call treats a length of 0 as an error, so empty text skips it and yields just
  // the terminator.
  const int units = length == 0 ? 0 : MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  std::vector<wchar_t> wide(static_cast<size_t>(units > 0 ? units : 0) + 1, L'\0');
  if (units > 0) MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), units);
  return wide;
}

// length units of text (-1: up to its NUL) in codePage.
std::string FromWide(UINT codePage, const wchar_t *text, int length) {
  const int bytes = length == 0 ? 0 : WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
  if (bytes > 0) WideCharToMultiByte(codePage, 0, text, length, &narrow[0], bytes, nullptr, nullptr);
  // With length -1 the system counts and writes the terminator too; std::string keeps its own.
  if (length < 0 && !narrow.empty()) narrow.pop_back();  // its NUL
  return narrow;
}

// Between two code pages through UTF-16; a NUL inside the text stays.
std::string Recode(UINT from, UINT to, const std::string &text) {
  const std::vector<wchar_t> wide = ToWide(from, text);
  // The size less one leaves out the terminator that ToWide added. Passing a length instead of -1
  // is what carries an inner NUL across.
  return FromWide(to, wide.data(), static_cast<int>(wide.size() - 1));
}

// ASCII is the same in UTF-8 and in every ANSI code page: most manifest lines and log
// lines need no trip through UTF-16.
bool IsAscii(const std::string &text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string Utf8FromAnsi(const std::string &text) { return IsAscii(text) ? text : Recode(CP_ACP, CP_UTF8, text); }
std::string AnsiFromUtf8(const std::string &text) { return IsAscii(text) ? text : Recode(CP_UTF8, CP_ACP, text); }
std::string Utf8FromWide(const wchar_t *text) { return FromWide(CP_UTF8, text, -1); }
std::string AnsiFromWide(const wchar_t *text) { return FromWide(CP_ACP, text, -1); }

TWideText::TWideText(const std::string &utf8) : text_(ToWide(CP_UTF8, utf8)) {}
