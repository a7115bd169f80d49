// Adler-32 (sums modulo 65521, starting at 1): the zlib stream's checksum,
// computed by the compressor over its input and, when asked for, by the
// decoder over its output.
//
// Its forms give the same values; each stream takes one, chosen once (the
// compressor's path, the decoder's check), and tests hold them together.
#pragma once

#include <cstdint>

#include "platform/processor.h"

namespace vek {

using ZipAdler32Fn = uint32_t (*)(uint32_t adler, const uint8_t* bytes, int32_t count);

// Byte by byte, as the checksum reads: the reference.
uint32_t ZipAdler32Plain(uint32_t adler, const uint8_t* bytes, int32_t count);
// Eight bytes a step: the fast form where the processor has no SSE2.
uint32_t ZipAdler32Eight(uint32_t adler, const uint8_t* bytes, int32_t count);
#if VEK_BUILD_X86
// Sixteen bytes a step; only where the processor has SSE2.
uint32_t ZipAdler32Sse2(uint32_t adler, const uint8_t* bytes, int32_t count);
// 32 bytes a step; only where the processor has SSSE3.
uint32_t ZipAdler32Ssse3(uint32_t adler, const uint8_t* bytes, int32_t count);
#endif

// The fastest form this processor runs, asked once per process.
ZipAdler32Fn ZipAdler32Best();

}  // namespace vek
