/*
 * Turns cpuid leaves 1 and 7 and the XCR0 register into one set of flags, computed on the first
 * call and returned by reference.
 */
#include "codec/common/CpuFeatures.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>

namespace {

// Asked of cpuid directly: the compiler's own detection brings 5 KB into the launcher.
TCpuFeatures Detect() {
  TCpuFeatures f;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
  f.Pclmul = (ecx & (1u << 1)) != 0 && (edx & (1u << 26)) != 0;  // PCLMULQDQ, SSE2
  const bool osxsave = (ecx & (1u << 27)) != 0;
  unsigned xcr0 = 0;
  // xgetbv is an invalid instruction unless OSXSAVE is set; without it xcr0 stays 0.
  if (osxsave) {
    unsigned xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  }
  // Overwrites leaf 1's registers, so their bits are taken above; on failure Pclmul keeps its
  // value.
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return f;
  f.Bmi2 = (ebx & (1u << 8)) != 0;
  const bool vpclmul = f.Pclmul && osxsave && (ecx & (1u << 10)) != 0;
  f.Vpclmul256 = vpclmul && (ebx & (1u << 5)) != 0 && (xcr0 & 0x6u) == 0x6u;     // AVX2; XCR0 bits 1, 2
  // An XCR0 of 0x07 passes the 256-bit test but fails this one.
  f.Vpclmul512 = vpclmul && (ebx & (1u << 16)) != 0 && (xcr0 & 0xE6u) == 0xE6u;  // AVX512F; bits 1, 2, 5-7
  return f;
}

}  // namespace

const TCpuFeatures &CpuFeatures() {
  static const TCpuFeatures features = Detect();
  return features;
}

#else

const TCpuFeatures &CpuFeatures() {
  static const TCpuFeatures none;
  return none;
}

#endif
