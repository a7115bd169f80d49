// The processor: the facts of the build that the fast forms are chosen by,
// the target attributes that let a single function use an instruction set
// the rest of the build does not assume, and what the processor itself can
// do, asked once at run time. The one place where these are spelt out.
//
// The builds, and where each one's own forms go:
//   VEK_BUILD_X86_64  x86-64: 64-bit registers, SSE2 always there (16 vector
//                     registers). Its forms sit in the kernel tables'
//                     x86-64 sections.
//   VEK_BUILD_I686    the 32-bit DLL: 32-bit registers, eight vector
//                     registers, SSE2 only where the processor says so. Its
//                     forms sit in the tables' i686 sections; a form that
//                     pays on this build alone goes there.
//   neither           the plain forms only.
// Each kernel (unfilter by filter type, CRC-32, Adler-32, hash insertion
// and the match walk) is chosen once, per process or per stream, from the
// build's table by what the processor has; no call asks again.
#pragma once

#if defined(__x86_64__)
#define VEK_BUILD_X86_64 1
#else
#define VEK_BUILD_X86_64 0
#endif

#if defined(__i386__)
#define VEK_BUILD_I686 1
#else
#define VEK_BUILD_I686 0
#endif

// Either x86 build: the SSE2, SSSE3 and carry-less multiply forms exist.
#define VEK_BUILD_X86 (VEK_BUILD_X86_64 || VEK_BUILD_I686)

// Registers are 64 bits wide: a 64-bit bit buffer or word compare is one
// register, not a pair that is shifted and spilled on every step.
#if defined(__x86_64__) || defined(__aarch64__)
#define VEK_WIDE_REGISTERS 1
#else
#define VEK_WIDE_REGISTERS 0
#endif

// Target attributes. SSE2 is assumed by the x86-64 build and needs the
// attribute on the 32-bit one only; SSSE3 and the carry-less multiply need
// it on both. A function with an attribute runs only where the processor
// has what it names.
#if VEK_BUILD_I686 && !defined(__SSE2__)
#define VEK_TARGET_SSE2 __attribute__((target("sse2")))
#else
#define VEK_TARGET_SSE2
#endif
#define VEK_TARGET_SSSE3 __attribute__((target("ssse3")))
#define VEK_TARGET_SSE2_PCLMUL __attribute__((target("sse2,pclmul")))

namespace vek {

// True when the processor runs SSE2 instructions (always on x86-64).
bool PlatformHasSse2();

// True when the processor runs SSE2 and SSSE3.
bool PlatformHasSsse3();

// True when the processor runs SSE2 and the carry-less multiply (PCLMULQDQ).
bool PlatformHasCarrylessMultiply();

}  // namespace vek
