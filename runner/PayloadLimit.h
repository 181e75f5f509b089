// What a launcher can carry and expand.
//
// Portable: the launcher passes MaxPayloadBytes to ExpandPayload; the packaging tool
// checks files and launchers against the same bounds before it writes one.
//
// A payload expands through a window of fixed size straight into its file, so neither
// bound comes from memory. A file's size is a 32-bit signed number to the launcher (its
// log and the tool's messages), so a payload stops with "Payload expands past
// 2147483647 bytes", on both bitnesses. The launcher's own size is the loader's bound:
// Windows maps the whole image below 2 GB, beside the system's DLLs, for a 32-bit and a
// 64-bit program alike; the figure leaves room for them. It also keeps TotalSize, the
// stored bytes of all payloads, within its 32 signed bits.
#pragma once

#include <cstdint>

constexpr int64_t MaxPayloadBytes = INT32_MAX;
static_assert(MaxPayloadBytes == 2147483647, "the largest 32-bit signed size");

struct TLauncherLimit {
  const char *Arch;
  uint64_t MaxLauncherBytes;
};

constexpr TLauncherLimit LauncherLimit(bool Is64) {
  return Is64 ? TLauncherLimit{"x86_64", 1700000000} : TLauncherLimit{"i686", 1700000000};
}
static_assert(LauncherLimit(false).MaxLauncherBytes < uint64_t{INT32_MAX} &&
                  LauncherLimit(true).MaxLauncherBytes < uint64_t{INT32_MAX},
              "the stored payloads' total fits TotalSize");

constexpr const char *LauncherLimitAdvice =
    "ship the largest files beside the launcher, or split the package into launchers run one after another";
