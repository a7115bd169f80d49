#include "platform/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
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

bool ProcessorHasSsse3() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & bit_SSE2) != 0 && (ecx & bit_SSSE3) != 0;
#else
    return false;
#endif
}

bool ProcessorHasCarrylessMultiply() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & bit_SSE2) != 0 && (ecx & bit_PCLMUL) != 0;
#else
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
    static const bool has = ProcessorHasSsse3();
    return has;
}

bool PlatformHasCarrylessMultiply() {
    static const bool has = ProcessorHasCarrylessMultiply();
    return has;
}

}  // namespace vek
