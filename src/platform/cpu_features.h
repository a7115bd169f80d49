// What the processor can do, asked once at run time, so that one build of the
// driver uses SSE2 where the processor has it and still runs where it does not.
#pragma once

namespace vek {

// True when the processor runs SSE2 instructions (always on x86-64).
bool PlatformHasSse2();

// True when the processor runs SSE2 and SSSE3.
bool PlatformHasSsse3();

// True when the processor runs SSE2 and the carry-less multiply (PCLMULQDQ).
bool PlatformHasCarrylessMultiply();

}  // namespace vek
