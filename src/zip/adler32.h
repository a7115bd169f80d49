// Adler-32 (sums modulo 65521, starting at 1): the zlib stream's checksum,
// computed by the compressor over its input and, when asked for, by the
// decoder over its output.
#pragma once

#include <cstdint>

namespace vek {

// Adler-32 over count bytes: byte by byte; eight bytes a step; sixteen with
// SSE2 (the eight-byte form where the build or the processor has no SSE2);
// 32 with SSSE3 (the SSE2 form where there is none); and the fast path's
// choice of the last three, made from the processor once.
uint32_t ZipAdler32Plain(uint32_t adler, const uint8_t* bytes, int32_t count);
uint32_t ZipAdler32Eight(uint32_t adler, const uint8_t* bytes, int32_t count);
uint32_t ZipAdler32Sse2(uint32_t adler, const uint8_t* bytes, int32_t count);
uint32_t ZipAdler32Ssse3(uint32_t adler, const uint8_t* bytes, int32_t count);
uint32_t ZipAdler32Fast(uint32_t adler, const uint8_t* bytes, int32_t count);
bool ZipAdler32HasSse2();
bool ZipAdler32HasSsse3();

}  // namespace vek
