// The resource stream, the thread object and the locale comparer, on Windows.
#include <gtest/gtest.h>

#include <atomic>

#include "rtl/Win32Classes.h"

namespace {

// The resource is linked into the test program itself, hence the module handle of the running
// executable. A read that asks for more than is left returns the shorter count, 7 of 16 here, and
// then 0 at the end.
TEST(TResourceStream, FindsByNameInAnyCaseAndReads) {
  for (const char *name : {"SAMPLE", "sample", "Sample"}) {
    TResourceStream stream(GetModuleHandleA(nullptr), name);
    EXPECT_EQ(stream.Size(), 7) << name;  // "abc" NUL "xyz"
    char bytes[16] = {};
    EXPECT_EQ(stream.Read(bytes, sizeof(bytes)), 7);
    // Both strings get an explicit length because the NUL in the middle would otherwise end them
    // after "abc".
    EXPECT_EQ(std::string(bytes, 7), std::string("abc\0xyz", 7));
    EXPECT_EQ(stream.Position(), 7);
    EXPECT_EQ(stream.Read(bytes, 1), 0);
  }
  TResourceStream empty(GetModuleHandleA(nullptr), "EMPTYONE");
  EXPECT_EQ(empty.Size(), 0);
}

// An empty name is reported like an unknown one; its message then has two blanks in a row,
// "Resource  not found".
TEST(TResourceStream, MissingResource) {
  for (const char *name : {"HEADER", ""}) {
    try {
      TResourceStream stream(GetModuleHandleA(nullptr), name);
      ADD_FAILURE() << name;
    } catch (const EResNotFound &e) {
      EXPECT_EQ(e.Message(), std::string("Resource ") + name + " not found");
    }
  }
}

class TSendingThread final : public TThread {
public:
  // Start comes last, since Execute may run at once and reads both members.
  TSendingThread(HWND target, std::atomic<int> *state) : target_(target), state_(state) { Start(); }
  // The wait must happen here, while the members Execute uses still exist.
  ~TSendingThread() override { WaitFor(false); }

protected:
  void Execute() override {
    *state_ = 1;
    // Blocks until the creator's thread handles it: only a serving wait lets us end.
    *state_ = static_cast<int>(SendMessageA(target_, WM_USER + 7, 0, 0));
  }

private:
  HWND target_;
  std::atomic<int> *state_;
};

// The returned 42 travels back through SendMessageA into the thread's state, which proves that
// this procedure ran.
LRESULT CALLBACK AnswerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 7) return 42;
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(TThread, WaitServesMessagesSentByTheThread) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = AnswerProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "RtlThreadTest";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowA("RtlThreadTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  std::atomic<int> state{0};
  // A posted message stays queued through the wait: only sent ones are served.
  PostMessageA(window, WM_USER + 8, 0, 0);
  {
    TSendingThread thread(window, &state);
    ASSERT_NE(thread.Handle(), nullptr);
    // The window belongs to this thread, so a wait that served no messages would deadlock with the
    // thread blocked in SendMessageA.
    thread.WaitFor(true);
    EXPECT_EQ(state.load(), 42);
    // A zero timeout only polls: the handle is already signalled, so the thread has really ended.
    EXPECT_EQ(WaitForSingleObject(thread.Handle(), 0), WAIT_OBJECT_0);
  }
  MSG message;
  EXPECT_TRUE(PeekMessageA(&message, window, WM_USER + 8, WM_USER + 8, PM_REMOVE));
  DestroyWindow(window);
}

class TSleepingThread final : public TThread {
public:
  explicit TSleepingThread(std::atomic<bool> *done) : done_(done) { Start(); }
  ~TSleepingThread() override { WaitFor(false); }

protected:
  void Execute() override {
    // The delay keeps the thread running when the test destroys the object right after creating
    // it.
    Sleep(200);
    *done_ = true;
  }

private:
  std::atomic<bool> *done_;
};

TEST(TThread, ReleaseWaitsForARunningThread) {
  std::atomic<bool> done{false};
  { TSleepingThread thread(&done); }
  EXPECT_TRUE(done.load());
}

}  // namespace
