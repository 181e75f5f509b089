// See LzmaEncoder.h.
#include "tools/pack/LzmaEncoder.h"

#include <algorithm>

#include <atomic>
#include <chrono>
#include <thread>

// Watch runs on the calling thread and Work on the others, so what both touch must be atomic. Work
// must catch its own exceptions: one that leaves a std::thread's function ends the process.
void RunWatched(unsigned Threads, const std::function<void()> &Work, const std::function<void()> &Watch) {
  const unsigned count = std::max(Threads, 1u);
  std::atomic<unsigned> working{count};
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < count; ++i)
    threads.emplace_back([&] {
      Work();
      --working;
    });
  while (working > 0) {
    Watch();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The counter falls just before a thread returns, so the join is still needed; destroying a
  // joinable std::thread would end the process.
  for (std::thread &t : threads) t.join();
  Watch();
}

#ifdef VESTREL_HAVE_LIBLZMA
#include <string>

#include "rtl/Exception.h"

lzma_options_lzma EncoderOptions(uint32_t DictionaryBytes, bool Extreme) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 9 | (Extreme ? LZMA_PRESET_EXTREME : 0));
  // Set after the preset, which fills in a dictionary size of its own.
  options.dict_size = DictionaryBytes;
  return options;
}

void LzmaFailed(lzma_ret ret) {
  throw Exception(ret == LZMA_MEM_ERROR ? "liblzma: out of memory" : "liblzma failed (error " + std::to_string(ret) + ")");
}

void LzmaCode(lzma_stream &Stream, const uint8_t *Data, size_t Count, lzma_action Action, std::vector<uint8_t> &Out,
              const std::function<void(size_t)> &After) {
  constexpr size_t room = size_t{1} << 16;
  Stream.next_in = Data;
  Stream.avail_in = Count;
  for (;;) {
    const size_t had = Out.size();
    Out.resize(had + room);
    // Set again on every round, since the resize may have moved the buffer.
    Stream.next_out = Out.data() + had;
    Stream.avail_out = room;
    const size_t before = Stream.avail_in;
    const lzma_ret ret = lzma_code(&Stream, Action);
    // Cuts Out back to what was written before After may throw. With 100 bytes there and 1000
    // written, avail_out is 64536 and the size becomes 100 + 65536 - 64536 = 1100.
    Out.resize(had + room - Stream.avail_out);
    After(before - Stream.avail_in);
    // LZMA_RUN may return while the encoder still holds output, which a later flush or finish
    // brings out. A full output buffer gives LZMA_OK without meeting either condition, and the
    // loop goes round again.
    if (Action == LZMA_RUN ? ret == LZMA_OK && Stream.avail_in == 0 : ret == LZMA_STREAM_END) return;
    if (ret != LZMA_OK) LzmaFailed(ret);
  }
}

std::vector<uint8_t> LzmaRawCompress(const uint8_t *Data, size_t Size, const lzma_options_lzma &Options) {
  const lzma_filter chain[] = {{LZMA_FILTER_LZMA2, const_cast<lzma_options_lzma *>(&Options)},
                               {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> packed(Size + Size / 16 + 4096);
  size_t packedSize = 0;
  const lzma_ret ret = lzma_raw_buffer_encode(chain, nullptr, Data, Size, packed.data(), &packedSize, packed.size());
  if (ret != LZMA_OK) LzmaFailed(ret);
  packed.resize(packedSize);
  return packed;
}

// liblzma applies the filter only in a chain ending in LZMA2: a fast LZMA2 pass and its
// decoding take it out.
std::vector<uint8_t> X86Filtered(const std::vector<uint8_t> &Data) {
  lzma_options_lzma fast;
  lzma_lzma_preset(&fast, 0);
  const lzma_filter chain[] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &fast}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> packed(Data.size() + Data.size() / 16 + 4096);
  size_t packedSize = 0;
  lzma_ret ret = lzma_raw_buffer_encode(chain, nullptr, Data.data(), Data.size(), packed.data(), &packedSize,
                                        packed.size());
  if (ret != LZMA_OK) LzmaFailed(ret);
  // Leaving the x86 filter out of this chain keeps its conversion in the result; the full chain
  // would give Data back. The filter keeps the length, so the output must fill exactly Data.size()
  // bytes.
  const lzma_filter plain[] = {{LZMA_FILTER_LZMA2, &fast}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> filtered(Data.size());
  size_t inPos = 0, outPos = 0;
  ret = lzma_raw_buffer_decode(plain, nullptr, packed.data(), &inPos, packedSize, filtered.data(), &outPos,
                               filtered.size());
  if ((ret != LZMA_OK && ret != LZMA_STREAM_END) || outPos != filtered.size()) LzmaFailed(ret);
  return filtered;
}
#endif
