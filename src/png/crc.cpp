// CRC-32 of the PNG standard (reflected polynomial 0xEDB88320).
//
// The written IDAT data passes through here once, so the CRC is taken eight
// bytes a step ("slicing"): table k holds the CRC of a byte followed by k
// zero bytes, so the eight lookups of a step are independent of one another
// and only the last XOR depends on the register. The results are those of
// the byte-at-a-time form through the first table, which stays beside it
// (PngCrcUpdatePlain) for the tests; ranges shorter than a step and the
// ends of longer ones go that way.
//
// The tables are shared by every instance and thread and are built without
// a lock: every builder stores the same values and raises the flag only
// after all of them are stored, so racing builders do no harm. The entries
// are relaxed atomics only so that racing builders are not a data race in
// the language's terms; on the targets we build for they are plain loads.
#include "png/crc.h"

#include <atomic>
#include <cstring>

#include "png/chunks.h"

namespace vek {

namespace {

constexpr uint32_t PNG_CRC_POLYNOMIAL = 0xEDB88320u;
constexpr int SLICES = 8;

// pngCrcTable[0] is the classic 1 KB table.
std::atomic<uint32_t> pngCrcTable[SLICES][256];
std::atomic<bool> pngCrcTableBuilt{false};

inline uint32_t CrcEntry(int slice, uint32_t index) {
    return pngCrcTable[slice][index].load(std::memory_order_relaxed);
}

inline void EnsureCrcTable() {
    if (!pngCrcTableBuilt.load(std::memory_order_acquire)) PngMakeCrcTable();
}

inline uint32_t BytewiseUpdate(uint32_t crc, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) crc = CrcEntry(0, (crc ^ bytes[i]) & 0xFFu) ^ (crc >> 8);
    return crc;
}

inline uint32_t Load32LittleEndian(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

void PngMakeCrcTable() {
    uint32_t table[SLICES][256];
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? PNG_CRC_POLYNOMIAL ^ (c >> 1) : c >> 1;
        table[0][n] = c;
    }
    for (int slice = 1; slice < SLICES; ++slice)
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t previous = table[slice - 1][n];
            table[slice][n] = table[0][previous & 0xFFu] ^ (previous >> 8);
        }
    for (int slice = 0; slice < SLICES; ++slice)
        for (uint32_t n = 0; n < 256; ++n) pngCrcTable[slice][n].store(table[slice][n], std::memory_order_relaxed);
    // Release: a reader that sees the flag also sees every entry.
    pngCrcTableBuilt.store(true, std::memory_order_release);
}

bool PngCrcTableBuilt() { return pngCrcTableBuilt.load(std::memory_order_acquire); }

uint32_t PngCrcUpdate(uint32_t crc, const uint8_t* bytes, size_t count) {
    EnsureCrcTable();
    for (; count >= SLICES; bytes += SLICES, count -= SLICES) {
        const uint32_t low = crc ^ Load32LittleEndian(bytes);
        const uint32_t high = Load32LittleEndian(bytes + 4);
        crc = CrcEntry(7, low & 0xFFu) ^ CrcEntry(6, (low >> 8) & 0xFFu) ^ CrcEntry(5, (low >> 16) & 0xFFu) ^
              CrcEntry(4, low >> 24) ^ CrcEntry(3, high & 0xFFu) ^ CrcEntry(2, (high >> 8) & 0xFFu) ^
              CrcEntry(1, (high >> 16) & 0xFFu) ^ CrcEntry(0, high >> 24);
    }
    return BytewiseUpdate(crc, bytes, count);
}

uint32_t PngCrcUpdatePlain(uint32_t crc, const uint8_t* bytes, size_t count) {
    EnsureCrcTable();
    return BytewiseUpdate(crc, bytes, count);
}

uint32_t PngCrc(const uint8_t* bytes, size_t count) { return ~PngCrcUpdate(0xFFFFFFFFu, bytes, count); }

}  // namespace vek
