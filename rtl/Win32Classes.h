// Win32 pieces of the run-time library: the resource stream, the thread object and the
// code-page conversions.
//
// Thin wrappers that only the launcher (and its Windows tests) use; everything
// portable lives in Classes.h.
//   TResourceStream  read-only stream over an RT_RCDATA resource of a module, found by
//                    its UTF-8 name with letter case ignored; a missing one raises EResNotFound
//                    "Resource %s not found".
//   TThread          the thread body is the one virtual, Execute. A derived class calls
//                    Start() as the last step of its constructor, so the thread sees the
//                    object complete. A thread that cannot be created raises EThread
//                    "Thread creation error: %s". Destroying the object waits for a thread
//                    that still runs and closes the handle. The wait must begin in the
//                    most derived class's destructor (call WaitFor there): once that
//                    destructor has run, the thread could no longer reach its Execute.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "rtl/Classes.h"

VESTREL_DECLARE_EXCEPTION(EThread, Exception);

class TResourceStream : public TCustomMemoryStream {
public:
  TResourceStream(HMODULE module, const std::string &name);
};

class TThread {
public:
  TThread() = default;
  virtual ~TThread();
  TThread(const TThread &) = delete;
  TThread &operator=(const TThread &) = delete;

  HANDLE Handle() const { return handle_; }
  // Waits for the thread's end. With serveSentMessages, messages that other threads
  // send to this thread's windows are delivered meanwhile (posted ones stay queued),
  // so a thread that is sending to us can finish.
  void WaitFor(bool serveSentMessages) const;

protected:
  virtual void Execute() = 0;
  void Start();

private:
  static DWORD WINAPI ThreadProc(LPVOID self);
  HANDLE handle_ = nullptr;
};

// The system's text for an error code, without its trailing line break; empty
// when the system has none.
std::string SysErrorMessage(DWORD code);

// Texts between the ANSI code page, UTF-8 and UTF-16. The launcher keeps paths in
// UTF-8, which holds every name, and gives them to the system's W functions as UTF-16;
// the manifest's texts come in the ANSI code page and its messages go out in it, where
// what the code page cannot hold shows as its default character ('?').
std::string Utf8FromAnsi(const std::string &text);
std::string AnsiFromUtf8(const std::string &text);
std::string Utf8FromWide(const wchar_t *text);
std::string AnsiFromWide(const wchar_t *text);

// A UTF-8 text as the NUL-terminated UTF-16 that a W function takes (writable, as
// CreateProcessW's command text must be). A vector, not std::wstring: the launcher
// would carry the library's whole wide-string code for it.
class TWideText {
public:
  explicit TWideText(const std::string &utf8);
  wchar_t *Data() { return text_.data(); }
  const wchar_t *c_str() const { return text_.data(); }
  // UTF-16 units, without the terminating NUL.
  size_t Length() const { return text_.size() - 1; }

private:
  std::vector<wchar_t> text_;
};
