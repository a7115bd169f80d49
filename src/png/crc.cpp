// CRC-32 of the PNG standard (reflected polynomial 0xEDB88320), a byte at a
// time through a 1 KB table built on first use.
//
// The table is shared by every instance and thread and is built without a
// lock: every builder stores the same 256 values and raises the flag only
// after all of them are stored, so racing builders do no harm. The entries
// are relaxed atomics only so that racing builders are not a data race in the
// language's terms; on the targets we build for they are plain loads.
#include <atomic>

#include "png/chunks.h"

namespace vek {

namespace {

constexpr uint32_t PNG_CRC_POLYNOMIAL = 0xEDB88320u;

std::atomic<uint32_t> pngCrcTable[256];
std::atomic<bool> pngCrcTableBuilt{false};

inline uint32_t CrcEntry(uint32_t index) { return pngCrcTable[index].load(std::memory_order_relaxed); }

inline void EnsureCrcTable() {
    if (!pngCrcTableBuilt.load(std::memory_order_acquire)) PngMakeCrcTable();
}

}  // namespace

void PngMakeCrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? PNG_CRC_POLYNOMIAL ^ (c >> 1) : c >> 1;
        pngCrcTable[n].store(c, std::memory_order_relaxed);
    }
    // Release: a reader that sees the flag also sees every entry.
    pngCrcTableBuilt.store(true, std::memory_order_release);
}

bool PngCrcTableBuilt() { return pngCrcTableBuilt.load(std::memory_order_acquire); }

uint32_t PngCrcUpdate(uint32_t crc, const uint8_t* bytes, size_t count) {
    EnsureCrcTable();
    for (size_t i = 0; i < count; ++i) crc = CrcEntry((crc ^ bytes[i]) & 0xFFu) ^ (crc >> 8);
    return crc;
}

uint32_t PngCrc(const uint8_t* bytes, size_t count) { return ~PngCrcUpdate(0xFFFFFFFFu, bytes, count); }

}  // namespace vek
