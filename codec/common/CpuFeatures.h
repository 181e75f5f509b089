// What the processor (and the operating system, for the wide registers) offers the
// codecs' fast paths: asked once, of cpuid directly, for every user.
//
// Portable: on a processor other than x86 every feature is false. Not for choosing a
// path per call site: each fast path asks its one feature here and keeps the plain path
// beside it.
#pragma once

struct TCpuFeatures {
  bool Pclmul = false;       // PCLMULQDQ with SSE2: the CRC's 128-bit folding
  bool Vpclmul256 = false;   // VPCLMULQDQ, AVX2 and the OS saving the 256-bit registers
  bool Vpclmul512 = false;   // VPCLMULQDQ, AVX-512F and the OS saving opmask and 512-bit registers
  bool Bmi2 = false;         // shifts by a register without the flags: the DEFLATE loops
};

const TCpuFeatures &CpuFeatures();
