// The CRC-32's plain form: a byte at a time through the 1 KB table.
// PngCrcUpdate (chunks.h) takes eight bytes a step, or folds 64 bytes a
// step with the carry-less multiply, and gives the same values; the plain
// form stays beside it so that tests can compare them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek {

uint32_t PngCrcUpdatePlain(uint32_t crc, const uint8_t* bytes, size_t count);
// The two forms PngCrcUpdate chooses between, for the tests: eight bytes a
// step through the tables, and the carry-less multiply fold (the 8-byte step
// where the processor lacks it or the range is short).
uint32_t PngCrcUpdateSlicing(uint32_t crc, const uint8_t* bytes, size_t count);
uint32_t PngCrcUpdateCarryless(uint32_t crc, const uint8_t* bytes, size_t count);
bool PngCrcHasCarrylessMultiply();

}  // namespace vek
