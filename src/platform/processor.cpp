// What the processor can do, asked once at run time, so that one build of the
// driver uses SSE2 where the processor has it and still runs where it does not.
#include "platform/processor.h"

#include <atomic>

#if VEK_BUILD_X86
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
#elif VEK_BUILD_I686
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & bit_SSE2) != 0;
#else
    return false;
#endif
}

// SSE2 and the feature of leaf 1's ECX bit.
bool ProcessorHasSse2And(unsigned ecxBit) {
#if VEK_BUILD_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & bit_SSE2) != 0 && (ecx & ecxBit) != 0;
#else
    (void)ecxBit;
    return false;
#endif
}

// The answer of `ask`, asked at the first call and kept. Threads that race
// the first call each ask and store the same answer: no lock, and none of
// the guard a local static would bring with it.
bool Remembered(std::atomic<int>& kept, bool (*ask)()) {
    int answer = kept.load(std::memory_order_relaxed);
    if (answer == 0) {
        answer = ask() ? 2 : 1;
        kept.store(answer, std::memory_order_relaxed);
    }
    return answer == 2;
}

bool ProcessorHasSsse3() { return ProcessorHasSse2And(VEK_CPU_SSSE3_BIT); }
bool ProcessorHasCarrylessMultiply() { return ProcessorHasSse2And(VEK_CPU_PCLMUL_BIT); }

std::atomic<int> hasSse2{0};  // 0 not asked yet, 1 no, 2 yes
std::atomic<int> hasSsse3{0};
std::atomic<int> hasCarrylessMultiply{0};

}  // namespace

bool PlatformHasSse2() { return Remembered(hasSse2, ProcessorHasSse2); }

bool PlatformHasSsse3() { return Remembered(hasSsse3, ProcessorHasSsse3); }

bool PlatformHasCarrylessMultiply() { return Remembered(hasCarrylessMultiply, ProcessorHasCarrylessMultiply); }

}  // namespace vek
