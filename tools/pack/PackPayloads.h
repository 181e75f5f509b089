// The payloads of `vestrelpack build`, made on several threads: every file compressed into
// its payload stream (or taken as it is), the bytes the same for any number of threads.
//
// Work: a file to compress is cut at fixed offsets into chunks of PayloadChunkBytes (the
// last one shorter); each chunk is a task that reads its bytes and the window before them
// from the file and compresses them on its own (LZHCompressChunk). When a file's chunks
// are all done, they are joined into its stream (LZHJoinChunks). A file taken as it is is
// one task that reads it whole. Threads take the tasks largest file first, a file's
// chunks in order.
// Memory: the chunks being compressed (one per thread, with the compressor's working
// set), the compressed chunks and streams, and the files taken as they are; a file to
// compress is never held whole.
// Errors: every file is opened once in the given order before any work, so a file that
// cannot be read fails first and alone, as with one thread. A failure during the work (a
// file changed or unreadable since, no memory) stops every thread at its next region; the
// error raised is that of the earliest file, in the given order, among those that failed.
// Not for: the launcher's limits (the caller checks sizes), standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TPayloadSource {
  std::string Name;  // shown in the progress line
  std::string Path;
  bool Compress;  // false: the file's bytes as they are
};

// Input bytes per chunk: where a file is cut, and so the bytes of its stream, depend on
// this alone. Each cut costs a few hundred bytes, and a thread holds one chunk.
constexpr size_t PayloadChunkBytes = size_t{8} << 20;

// The number of threads when none is asked for: one per processor, at least one.
unsigned DefaultJobs();

// The stored bytes of each source, in order, compressed at Level on Jobs threads (at
// least one). Progress ("compressing") goes to standard error as TProgress shows it.
std::vector<std::vector<uint8_t>> PackPayloads(const std::vector<TPayloadSource> &Sources, int Level, unsigned Jobs);
