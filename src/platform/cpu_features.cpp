#include "platform/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define VEK_CPU_SSSE3_BIT bit_SSSE3
#define VEK_CPU_PCLMUL_BIT bit_PCLMUL
#else
#define VEK_CPU_SSSE3_BIT 0u
#define VEK_CPU_PCLMUL_BIT 0u
#endif

namespace vek {

namespace {

bool ProcessorHasSse2() {
#if defined(__SSE2__)
    return true;
#elif defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & bit_SSE2) != 0;
#else
    return false;
#endif
}

// SSE2 and the feature of leaf 1's ECX bit.
bool ProcessorHasSse2And(unsigned ecxBit) {
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & bit_SSE2) != 0 && (ecx & ecxBit) != 0;
#else
    (void)ecxBit;
    return false;
#endif
}

}  // namespace

bool PlatformHasSse2() {
    // Decided once; a local static is filled exactly once even when threads race its first use.
    static const bool has = ProcessorHasSse2();
    return has;
}

bool PlatformHasSsse3() {
    static const bool has = ProcessorHasSse2And(VEK_CPU_SSSE3_BIT);
    return has;
}

bool PlatformHasCarrylessMultiply() {
    static const bool has = ProcessorHasSse2And(VEK_CPU_PCLMUL_BIT);
    return has;
}

}  // namespace vek
