// vestrelpack expand: decodes one payload stream, as the launcher does, into a file.
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "codec/FastInflate.h"
#include "tools/Subcommands.h"

namespace {

// Writes what the decoder has finished while it goes on with the next blocks: the
// output reaches the file on a second core instead of after the last block. Needs
// output memory that never moves, so the whole limit is reserved up front (address
// space only: pages are taken as the decoder first writes them).
class TWriteBehind {
public:
  TWriteBehind(const uint8_t *Memory, TReplacingFile &File) : memory_(Memory), file_(File) {
    thread_ = std::thread([this] { Run(); });
  }
  // Without Finish (the decoder failed): stops after the piece being written.
  ~TWriteBehind() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = cancelled_ = true;
      wake_.notify_one();
    }
    thread_.join();
  }

  // Everything before End is decoded and will not change.
  void Publish(int64_t End) {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_ = End;
    wake_.notify_one();
  }
  // Waits until everything published is written; raises the writer's error.
  void Finish() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
      wake_.notify_one();
    }
    thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

private:
  void Run() {
    int64_t written = 0;
    for (;;) {
      int64_t end;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return ready_ > written || done_; });
        if (cancelled_ || ready_ == written) return;  // nothing (more) to write
        end = ready_;
      }
      try {
        file_.Write(memory_ + written, static_cast<size_t>(end - written));
      } catch (...) {
        error_ = std::current_exception();
        return;
      }
      written = end;
    }
  }

  const uint8_t *const memory_;
  TReplacingFile &file_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int64_t ready_ = 0;
  bool done_ = false, cancelled_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace

int CmdExpand(const TArgs &Args) {
  if (Args.size() != 2) throw EUsageError("expand takes INPUT and OUTPUT");
  const std::vector<unsigned char> input = ReadWholeFile(Args[0]);
  TMemoryStream output;
  CheckOutputIsNoInput(Args[1], {Args[0]});
  TReplacingFile file(Args[1]);
  bool reserved = true;
  try {
    output.SetCapacity(MaxPayloadBytes);
  } catch (const EOutOfMemory &) {
    reserved = false;  // a small address space: write once the whole output is there
  }
  // As much as the launcher could hold, no more: a small hostile stream can expand to
  // any size.
  if (reserved) {
    TWriteBehind writer(output.Memory(), file);
    ExpandPayload(
        input.data(), static_cast<int64_t>(input.size()), output, [&](int64_t) { writer.Publish(output.Size()); },
        MaxPayloadBytes);
    writer.Finish();
  } else {
    ExpandPayload(input.data(), static_cast<int64_t>(input.size()), output, {}, MaxPayloadBytes);
    file.Write(output.Memory(), static_cast<size_t>(output.Size()));
  }
  // Reached only when the final block decoded and its check value matched.
  file.Commit();
  return 0;
}
