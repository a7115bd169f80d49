// The file layer of the codec: signature, chunk framing, CRC-32, and the
// three stream primitives that keep the instance's position and end mark
// exact.
#pragma once

#include <cstddef>
#include <cstdint>

#include "png/instance.h"

namespace vek {

constexpr uint32_t PNG_CHUNK_IHDR = 0x49484452;
constexpr uint32_t PNG_CHUNK_PLTE = 0x504C5445;
constexpr uint32_t PNG_CHUNK_PHYS = 0x70485973;
constexpr uint32_t PNG_CHUNK_IDAT = 0x49444154;
constexpr uint32_t PNG_CHUNK_IEND = 0x49454E44;
constexpr uint32_t PNG_MAX_CHUNK_LENGTH = 0x7FFFFFFF;
// The largest width or height the PNG format allows.
constexpr uint32_t PNG_MAX_DIMENSION = 0x7FFFFFFF;

extern const uint8_t PNG_SIGNATURE[8];

// CRC-32 of the PNG standard. The table is built once per process, without a
// lock: the flag is set only after all 256 entries are written.
void PngMakeCrcTable();
uint32_t PngCrcUpdate(uint32_t crc, const uint8_t* bytes, size_t count);
// The finished CRC of a byte range (register starts at 0xFFFFFFFF, result complemented).
uint32_t PngCrc(const uint8_t* bytes, size_t count);
// Whether the table has been built in this process (it is never rebuilt once it is).
bool PngCrcTableBuilt();

int32_t PngWriteBytes(PngInstance* instance, const void* bytes, uint16_t count);
int32_t PngWriteCrcBytes(PngInstance* instance, uint32_t& crc, const void* bytes, uint16_t count);
int32_t PngReadBytes(PngInstance* instance, void* buffer, uint16_t count);
// One read of up to count bytes: the number obtained (0 to count), counted
// into `position`. A failed read obtains nothing; a table that claims more
// than it was asked for obtains nothing and leaves the position unknown.
int32_t PngReadSome(PngInstance* instance, void* buffer, uint16_t count);
// Seeks to offset from the start: 0 when the stream landed there, else
// VEK_E_SEEK_FAILED with the position unknown (-1), also when offset itself
// is unknown, until a later seek succeeds.
int32_t PngSeekTo(PngInstance* instance, int32_t offset);
int32_t PngCheckSignature(PngInstance* instance);

// The framing every chunk writer follows. Start writes the 8-byte header
// (length, type) outside the CRC and starts `crc` over the type; the data
// then goes out through PngWriteCrcBytes in as many pieces as the writer
// likes; End writes the complemented register big-endian. Both: 0 or
// VEK_E_PNG_WRITE.
int32_t PngWriteChunkStart(PngInstance* instance, uint32_t& crc, uint32_t length, uint32_t type);
int32_t PngWriteChunkEnd(PngInstance* instance, uint32_t crc);

// Reads an 8-byte chunk header: 0 or VEK_E_SHORT_READ.
int32_t PngReadChunkHeader(PngInstance* instance, uint32_t* length, uint32_t* type);
// Skips a chunk's data and CRC: 0, VEK_E_UNSUPPORTED for a length above
// 2^31 - 1 (so a skip never moves backwards), or VEK_E_SEEK_FAILED when the
// seek fails or lands elsewhere. The seek's result becomes `position` either
// way.
int32_t PngSkipChunk(PngInstance* instance, uint32_t length);

inline uint32_t PngGet32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void PngPut32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace vek
