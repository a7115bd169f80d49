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
// Where the processor has the carry-less multiply, ranges of 64 bytes and
// more are folded 64 bytes a step instead: the register stands for the
// remainder of a polynomial, and multiplying a 128-bit lane by x^k mod P
// (the constants below) moves it k bits further down the message, so four
// lanes run side by side and are joined and reduced to 32 bits at the end
// (a Barrett reduction). The 8-byte step finishes what does not fill a lane.
// Which of the two forms runs is chosen once per process.
//
// The tables are shared by every instance and thread and are built without
// a lock: every builder stores the same values and raises the flag only
// after all of them are stored, so racing builders do no harm. The entries
// are relaxed atomics only so that racing builders are not a data race in
// the language's terms; on the targets we build for they are plain loads.
#include "png/crc.h"

#include <atomic>
#include <cstring>

#include "platform/processor.h"
#include "png/chunks.h"

#if VEK_BUILD_X86
#include <emmintrin.h>
#include <wmmintrin.h>
#endif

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

uint32_t PngCrcUpdateSlicing(uint32_t crc, const uint8_t* bytes, size_t count) {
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

namespace {

// The shortest range worth folding: four lanes of 16 bytes.
constexpr size_t CLMUL_MIN = 64;

}  // namespace

#if VEK_BUILD_X86

namespace {

// x^k mod P (bit-reflected, as 33-bit values) for the distances the folds
// move a lane: 4 x 128 + 32 and 4 x 128 - 32 bits for the four-lane step,
// 128 + 32 and 128 - 32 for one lane, then 64 and 32 for the last folds;
// P itself and floor(x^64 / P) for the reduction.
constexpr long long FOLD_512_HIGH = 0x1c6e41596LL, FOLD_512_LOW = 0x154442bd4LL;
constexpr long long FOLD_128_HIGH = 0x0ccaa009eLL, FOLD_128_LOW = 0x1751997d0LL;
constexpr long long FOLD_64 = 0x163cd6124LL;
constexpr long long POLY = 0x1db710641LL, POLY_QUOTIENT = 0x1f7011641LL;

// One lane moved 128 (or 512) bits on, with the next 16 message bytes.
VEK_TARGET_SSE2_PCLMUL inline __m128i Fold(__m128i lane, __m128i constants, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

VEK_TARGET_SSE2_PCLMUL inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The register after count bytes, count >= 64 and a multiple of 16.
VEK_TARGET_SSE2_PCLMUL uint32_t FoldLanes(uint32_t crc, const uint8_t* bytes, size_t count) {
    __m128i x0 = _mm_xor_si128(Load(bytes), _mm_cvtsi32_si128(int(crc)));
    __m128i x1 = Load(bytes + 16);
    __m128i x2 = Load(bytes + 32);
    __m128i x3 = Load(bytes + 48);
    bytes += 64;
    count -= 64;
    const __m128i fold512 = _mm_set_epi64x(FOLD_512_HIGH, FOLD_512_LOW);
    for (; count >= 64; bytes += 64, count -= 64) {
        x0 = Fold(x0, fold512, Load(bytes));
        x1 = Fold(x1, fold512, Load(bytes + 16));
        x2 = Fold(x2, fold512, Load(bytes + 32));
        x3 = Fold(x3, fold512, Load(bytes + 48));
    }
    const __m128i fold128 = _mm_set_epi64x(FOLD_128_HIGH, FOLD_128_LOW);
    x0 = Fold(x0, fold128, x1);
    x0 = Fold(x0, fold128, x2);
    x0 = Fold(x0, fold128, x3);
    for (; count >= 16; bytes += 16, count -= 16) x0 = Fold(x0, fold128, Load(bytes));

    // 128 bits to 64 (appending the 32 zero bits the CRC's definition has).
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(fold128, x0, 0x01));
    // 64 bits to 32 + 32.
    const __m128i fold64 = _mm_set_epi64x(0, FOLD_64);
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), fold64, 0x00));
    // Barrett reduction to the 32-bit register.
    const __m128i poly = _mm_set_epi64x(POLY_QUOTIENT, POLY);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
    x0 = _mm_xor_si128(x0, t);
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x0, 4)));
}

}  // namespace

bool PngCrcHasCarrylessMultiply() { return PlatformHasCarrylessMultiply(); }

uint32_t PngCrcUpdateCarryless(uint32_t crc, const uint8_t* bytes, size_t count) {
    if (count < CLMUL_MIN) return PngCrcUpdateSlicing(crc, bytes, count);
    const size_t folded = count & ~size_t(15);
    crc = FoldLanes(crc, bytes, folded);
    return PngCrcUpdateSlicing(crc, bytes + folded, count - folded);
}

#else

bool PngCrcHasCarrylessMultiply() { return false; }

uint32_t PngCrcUpdateCarryless(uint32_t crc, const uint8_t* bytes, size_t count) {
    return PngCrcUpdateSlicing(crc, bytes, count);
}

#endif

namespace {

using CrcForm = uint32_t (*)(uint32_t crc, const uint8_t* bytes, size_t count);

// Chosen at the first call; threads that race it store the same form.
std::atomic<CrcForm> chosenCrc{nullptr};

}  // namespace

uint32_t PngCrcUpdate(uint32_t crc, const uint8_t* bytes, size_t count) {
    CrcForm form = chosenCrc.load(std::memory_order_relaxed);
    if (!form) {
        form = PngCrcHasCarrylessMultiply() ? PngCrcUpdateCarryless : PngCrcUpdateSlicing;
        chosenCrc.store(form, std::memory_order_relaxed);
    }
    return form(crc, bytes, count);
}

uint32_t PngCrcUpdatePlain(uint32_t crc, const uint8_t* bytes, size_t count) {
    EnsureCrcTable();
    return BytewiseUpdate(crc, bytes, count);
}

uint32_t PngCrc(const uint8_t* bytes, size_t count) { return ~PngCrcUpdate(0xFFFFFFFFu, bytes, count); }

}  // namespace vek
