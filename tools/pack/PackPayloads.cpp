// See PackPayloads.h.
#include "tools/pack/PackPayloads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "codec/deflate/compress/LZHCompress.h"
#include "tools/cli/Output.h"
#include "tools/files/ReadFile.h"

namespace {

// One unit of work: a chunk of a file to compress, or a whole file taken as it is.
struct TTask {
  size_t Source;
  size_t Chunk;  // index among the file's chunks
  uint64_t Offset;
  size_t Bytes;
  bool Last;  // the file's last chunk
};

// Thrown from a compressor's progress report once another thread has failed.
struct TStopped {};

class TPackJob {
public:
  TPackJob(const std::vector<TPayloadSource> &Sources, int Level) : Sources(Sources), Level(Level) {}

  // Opens every file in order and lays out the tasks; raises the first file's error.
  void Plan() {
    Stored.resize(Sources.size());
    Chunks.resize(Sources.size());
    ChunksLeft.resize(Sources.size());
    std::vector<uint64_t> sizes;
    for (size_t s = 0; s < Sources.size(); ++s) {
      const uint64_t size = ReadableFileSize(Sources[s].Path);
      if (size > std::numeric_limits<size_t>::max()) throw Exception(Sources[s].Path + ": too large for this system");
      sizes.push_back(size);
      TotalBytes += size;
      const size_t count =
          Sources[s].Compress && size > 0 ? static_cast<size_t>((size + PayloadChunkBytes - 1) / PayloadChunkBytes) : 1;
      for (size_t k = 0; k < count; ++k) {
        const uint64_t offset = uint64_t{k} * PayloadChunkBytes;
        const size_t bytes = Sources[s].Compress
                                 ? static_cast<size_t>(std::min<uint64_t>(size - offset, PayloadChunkBytes))
                                 : static_cast<size_t>(size);
        Tasks.push_back({s, k, offset, bytes, k + 1 == count});
      }
      Chunks[s].resize(Sources[s].Compress ? count : 0);
      ChunksLeft[s] = count;
    }
    // Largest file first: whole chunks first, small files last, so that the threads end
    // together.
    std::stable_sort(Tasks.begin(), Tasks.end(),
                     [&](const TTask &a, const TTask &b) { return sizes[a.Source] > sizes[b.Source]; });
  }

  void Work() {
    for (;;) {
      size_t t;
      {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Failed || NextTask == Tasks.size()) return;
        t = NextTask++;
      }
      try {
        Run(Tasks[t]);
      } catch (const TStopped &) {
        return;
      } catch (...) {
        std::lock_guard<std::mutex> lock(Mutex);
        if (!Failed || Tasks[t].Source < FailedSource) {
          FailedSource = Tasks[t].Source;
          Failure = std::current_exception();
        }
        Failed = true;
        Changed.notify_all();
        return;
      }
    }
  }

  // Shows progress until every file is done or a thread has failed.
  void Watch(TProgress &Progress) {
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
      const size_t done = FilesDone;
      const std::string last = LastDone;
      const bool finished = Failed || done == Sources.size();
      lock.unlock();
      const uint64_t bytes = DoneBytes.load();
      Progress.Overall(done, Sources.size(), last, TotalBytes ? static_cast<int>(bytes * 100 / TotalBytes) : 100);
      lock.lock();
      if (finished) return;
      Changed.wait_for(lock, std::chrono::milliseconds(100));
    }
  }

  // Rethrows the failure that Work recorded, if any.
  void RaiseFailure() const {
    if (Failure) std::rethrow_exception(Failure);
  }

  size_t TaskCount() const { return Tasks.size(); }
  std::vector<std::vector<uint8_t>> TakeStored() { return std::move(Stored); }

  // Makes the threads stop at their next region (the caller failed).
  void Stop() {
    std::lock_guard<std::mutex> lock(Mutex);
    Failed = true;
  }

private:
  void Run(const TTask &task) {
    const TPayloadSource &source = Sources[task.Source];
    if (!source.Compress) {
      Stored[task.Source] = ReadFileRange(source.Path, 0, task.Bytes, true);
      DoneBytes += task.Bytes;
      FileDone(task.Source);
      return;
    }
    const size_t history = static_cast<size_t>(std::min<uint64_t>(task.Offset, LZHChunkHistoryBytes));
    TLZHChunk chunk;
    {
      const std::vector<uint8_t> input =
          ReadFileRange(source.Path, task.Offset - history, history + task.Bytes, task.Last);
      uint64_t reported = 0;
      chunk =
          LZHCompressChunk(input.data() + history, task.Bytes, history, task.Last, Level, [&](uint64_t done, uint64_t) {
            if (Failed) throw TStopped();
            DoneBytes += done - reported;
            reported = done;
          });
      DoneBytes += task.Bytes - reported;
    }
    std::vector<TLZHChunk> chunks;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Chunks[task.Source][task.Chunk] = std::move(chunk);
      if (--ChunksLeft[task.Source] != 0) return;
      chunks = std::move(Chunks[task.Source]);
    }
    Stored[task.Source] = LZHJoinChunks(std::move(chunks));
    FileDone(task.Source);
  }

  void FileDone(size_t Source) {
    std::lock_guard<std::mutex> lock(Mutex);
    ++FilesDone;
    LastDone = Sources[Source].Name;
    Changed.notify_all();
  }

  const std::vector<TPayloadSource> &Sources;
  const int Level;
  std::vector<TTask> Tasks;
  uint64_t TotalBytes = 0;
  std::atomic<uint64_t> DoneBytes{0};
  std::atomic<bool> Failed{false};  // set under Mutex, read without it by the progress reports

  std::mutex Mutex;  // guards what follows, and the chunks' hand-over
  std::condition_variable Changed;
  size_t NextTask = 0;
  std::vector<std::vector<TLZHChunk>> Chunks;  // per source, until joined
  std::vector<size_t> ChunksLeft;              // per source
  size_t FilesDone = 0;
  std::string LastDone;
  size_t FailedSource = 0;
  std::exception_ptr Failure;

  // Each element is written by the one thread that finishes its source.
  std::vector<std::vector<uint8_t>> Stored;
};

// The worker threads, stopped and joined however the caller leaves.
class TWorkers {
public:
  // Fewer threads than asked for when the system will not start more, but at least one.
  TWorkers(TPackJob &Job, unsigned Count) : Job(Job) {
    for (unsigned i = 0; i < Count; ++i) {
      try {
        Threads.emplace_back([&Job] { Job.Work(); });
      } catch (const std::system_error &) {
        if (Threads.empty()) throw;
        break;
      }
    }
  }
  ~TWorkers() {
    if (std::uncaught_exceptions() > 0) Job.Stop();
    Join();
  }
  void Join() {
    for (std::thread &t : Threads)
      if (t.joinable()) t.join();
  }

private:
  TPackJob &Job;
  std::vector<std::thread> Threads;
};

}  // namespace

unsigned DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

std::vector<std::vector<uint8_t>> PackPayloads(const std::vector<TPayloadSource> &Sources, int Level, unsigned Jobs) {
  TPackJob job(Sources, Level);
  job.Plan();
  TProgress progress("compressing");
  progress.Overall(0, Sources.size(), "", 0);  // the first line whatever the threads do first
  {
    TWorkers workers(job, static_cast<unsigned>(std::min<size_t>(std::max(Jobs, 1u), job.TaskCount())));
    job.Watch(progress);
    workers.Join();
  }
  job.RaiseFailure();
  return job.TakeStored();
}
