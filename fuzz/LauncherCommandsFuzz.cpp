// libFuzzer target over vestrelpack list, verify and check on mutated launchers: each
// input is a launcher, either whole or as byte patches over a small well-formed one built
// here (a HEADER and two compressed payloads, one of several blocks), which reaches deep
// into the manifest and the payload streams without a seed corpus. The commands run as
// the program runs them, from a file; they may refuse the launcher only with Exception
// (as vestrelpack reports it, exit status 1). Anything else, a crash, a sanitizer's
// report or a run past the time limit, is a fault.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/deflate/compress/LZHCompress.h"
#include "tests/pe/TestImage.h"
#include "tools/pe/PEImage.h"
#include "tools/cli/Subcommands.h"
#include "tools/cli/Output.h"

namespace {

std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> BaseLauncher(bool is64) {
  TPEImage image(pe_test::MakeImage(is64, pe_test::TLayout::ResourcesThenReloc).Bytes);
  const TResourceKey rcdata = TResourceKey::FromId(RT_RCDATA_ID);
  std::string data;
  for (int i = 0; data.size() < 20000; ++i) data += "line " + std::to_string(i * 7919 % 1000) + "\n";
  const std::string setup = "MZ setup";
  image.SetResource(rcdata, TResourceKey::FromName("HEADER"),
                    Bytes("setup.exe /Q a.bin\r\nSETUP=setup.exe\r\nA=a.bin\r\n"));
  image.SetResource(rcdata, TResourceKey::FromName("SETUP"),
                    LZHCompress(reinterpret_cast<const uint8_t *>(setup.data()), setup.size(), 6));
  image.SetResource(rcdata, TResourceKey::FromName("A"),
                    LZHCompress(reinterpret_cast<const uint8_t *>(data.data()), data.size(), 1));
  return image.Save();
}

// A file the commands open by name: an in-memory file behind /proc/self/fd.
struct TMemFile {
  int Fd = -1;
  std::string Path;
  explicit TMemFile(const char *name) {
    Fd = memfd_create(name, 0);
    if (Fd < 0) std::abort();
    Path = "/proc/self/fd/" + std::to_string(Fd);
  }
  void Set(const uint8_t *data, size_t size) const {
    if (ftruncate(Fd, 0) != 0 || pwrite(Fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The commands print what they find; the fuzzer's own reports go to standard error.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  OutputMode = TOutputMode::Quiet;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> base32 = BaseLauncher(false), base64 = BaseLauncher(true);
  static const TMemFile launcher("launcher"), header("header"), payload("payload");
  static const bool inputs = [] {
    const std::string h = "setup.exe\r\nSETUP=setup.exe\r\n", p = "MZ";
    header.Set(reinterpret_cast<const uint8_t *>(h.data()), h.size());
    payload.Set(reinterpret_cast<const uint8_t *>(p.data()), p.size());
    return true;
  }();
  (void)inputs;
  if (size == 0) return 0;
  std::vector<uint8_t> file;
  if (data[0] & 1) {
    // Patches: each 4 bytes are a 24-bit offset into the base launcher and a new byte.
    file = data[0] & 8 ? base64 : base32;
    for (size_t i = 1; i + 4 <= size; i += 4)
      file[(data[i] | data[i + 1] << 8 | data[i + 2] << 16) % file.size()] = data[i + 3];
  } else {
    file.assign(data + 1, data + size);
  }
  launcher.Set(file.data(), file.size());
  const TArgs runs[] = {
      {launcher.Path},
      {"--stub", launcher.Path, "--header", header.Path, "--raw", "SETUP=" + payload.Path},
  };
  try {
    CmdList(runs[0]);
  } catch (const Exception &) {
  }
  try {
    CmdVerify(runs[0]);
  } catch (const Exception &) {
  }
  try {
    CmdCheck(runs[1]);
  } catch (const Exception &) {
  }
  return 0;
}
