// The CRC-32's plain form: a byte at a time through the 1 KB table.
// PngCrcUpdate (chunks.h) takes eight bytes a step and gives the same
// values; the plain form stays beside it so that tests can compare the two.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek {

uint32_t PngCrcUpdatePlain(uint32_t crc, const uint8_t* bytes, size_t count);

}  // namespace vek
