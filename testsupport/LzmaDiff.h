// Our LZMA2 decoder's verdict on a stream against liblzma's (header-only), for the peer
// tests and the fuzz target.
//
// liblzma judges first (lzma_raw_decoder, through its x86 filter when asked), its output
// capped at MaxOutput. Ours must then agree: where liblzma reads the end marker, the same
// bytes and the marker seen (liblzma stops there and leaves what follows; ours refuses
// bytes after it, so ours gets the stream up to liblzma's end); where liblzma's output
// passes the cap, an error (EPayloadTooLarge, or ELzmaError for the chunk that passes
// it); where liblzma fails or runs out of input, an error, or a stream cut between chunks
// that ours takes without its end marker, whose output liblzma's begins. With PerChunk,
// ours gets each chunk in a Decode call of its own. Returns "" or the difference.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "LzmaCases.h"
#include "LzmaPeer.h"

inline std::string LzmaVerdictsDiffer(std::vector<uint8_t> Stream, uint32_t Dictionary, bool X86,
                                      bool PerChunk = false, size_t MaxOutput = 64u << 20) {
  const TPeerLzma peer = Lzma2RawDecodePeer(Stream.data(), Stream.size(), Dictionary, X86, MaxOutput);
  if (peer.Ended) Stream.resize(peer.Consumed);
  std::vector<size_t> cuts;
  if (PerChunk) cuts = lzmacases::ChunkEnds(Stream);
  if (!cuts.empty() && cuts.back() == Stream.size()) cuts.pop_back();
  std::vector<uint8_t> ours;
  std::string error;
  bool ended = false;
  try {
    ours = lzmacases::DecodeLzma2(Stream, Dictionary, X86, cuts, &ended, static_cast<int64_t>(MaxOutput));
  } catch (const ELzmaError &e) {
    error = e.Message();
  } catch (const EPayloadTooLarge &e) {
    error = e.Message();
  }
  const std::string verdict = "liblzma " + std::string(peer.Ended ? "ends" : peer.TooLarge ? "passes the cap" : "fails") +
                              ", ours " + (error.empty() ? ended ? "ends" : "stops" : "'" + error + "'");
  if (peer.TooLarge) return error.empty() ? verdict : "";
  if (peer.Ended) {
    if (!error.empty() || !ended) return verdict;
    return ours == peer.Output ? "" : verdict + ", outputs differ";
  }
  if (!error.empty()) return "";
  if (ended || peer.Output.size() > ours.size() || !std::equal(peer.Output.begin(), peer.Output.end(), ours.begin()))
    return verdict;
  return "";
}
