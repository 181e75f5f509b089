// What the tool's LZMA packers take from liblzma, in one place: the encoder's settings,
// a stream that ends with its scope, liblzma's errors as the tool's, whole buffers through
// a raw LZMA2 encoder, and the x86 branch filter's output on its own.
// Only with liblzma (VESTREL_HAVE_LIBLZMA); the Windows tool has none. Also: the threads
// both packers' work runs on.
#pragma once

#include <functional>

#ifdef VESTREL_HAVE_LIBLZMA
#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// LZMA2 at preset 9 extreme (Extreme false: preset 9), with that dictionary.
lzma_options_lzma EncoderOptions(uint32_t DictionaryBytes, bool Extreme = true);

// A liblzma stream, ended however the scope is left.
struct TLzmaStream {
  lzma_stream Stream = LZMA_STREAM_INIT;
  ~TLzmaStream() { lzma_end(&Stream); }
};

[[noreturn]] void LzmaFailed(lzma_ret ret);

// Runs Stream over Count bytes at Data with Action until it has taken them all (LZMA_RUN)
// or has ended (the others), its output appended to Out. After gets the input bytes taken
// by each call of lzma_code, and may raise to stop the work.
void LzmaCode(lzma_stream &Stream, const uint8_t *Data, size_t Count, lzma_action Action, std::vector<uint8_t> &Out,
              const std::function<void(size_t Taken)> &After);

// Size bytes at Data as one raw LZMA2 stream with Options, ending with the end marker.
std::vector<uint8_t> LzmaRawCompress(const uint8_t *Data, size_t Size, const lzma_options_lzma &Options);

// The bytes the x86 filter makes of Data, starting at position 0.
std::vector<uint8_t> X86Filtered(const std::vector<uint8_t> &Data);
#endif

// Runs Work on Threads threads (at least one) until each returns, and Watch every 100 ms
// meanwhile and once after.
void RunWatched(unsigned Threads, const std::function<void()> &Work, const std::function<void()> &Watch);
