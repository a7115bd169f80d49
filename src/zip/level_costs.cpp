// Symbol cost estimates for the parses.
#include "zip/level_costs.h"

#include "zip/level_block.h"

namespace vek {

namespace {

// log2 of 1 + i / 256, in units of 1/65536 bit, for the fraction below a
// count's leading bit.
struct Log2Table {
    uint32_t fraction[257];
    constexpr Log2Table() : fraction() {
        // log2(1 + x) by its series in ln: ln(1 + x) = 2 atanh(x / (2 + x)).
        for (int32_t i = 0; i <= 256; i++) {
            const double x = i / 256.0;
            const double y = x / (2.0 + x);
            double term = y, sum = 0;
            // Here y is at most 1/3, reached at i = 256, so y * y cuts each term at least ninefold
            // and twenty terms reach the limit of a double.
            for (int32_t k = 1; k < 40; k += 2) {
                sum += term / k;
                term *= y * y;
            }
            // Dividing by ln 2 turns the natural log into log2, and the added 0.5 rounds to
            // nearest: i = 128 gives log2(1.5) = 0.58496, stored as 38336.
            fraction[i] = uint32_t(2.0 * sum / 0.6931471805599453 * 65536.0 + 0.5);
        }
    }
};
// Being constexpr, the table is built at compile time, so no start-up order can expose it half
// filled.
constexpr Log2Table LOG2;

constexpr uint32_t MAX_COST_BITS = 16;

// Cost of a symbol counted `count` times among `total`, in 1/16 bits.
uint16_t SymbolCost(uint32_t count, uint32_t total) {
    // Must come before the logs, since LevelLog2(0) is undefined. LevelCostsFromCounts gets here
    // for distances when the block held no copies.
    if (total == 0) return uint16_t(8 * LEVEL_COST_SCALE);
    // An unused symbol: as if it had occurred half a time.
    const uint32_t bits = count ? LevelLog2(total) - LevelLog2(count) : LevelLog2(total) + 65536;
    // From 1/65536 to 1/16 bit, rounding down: a count of 1 in 8 gives 48, three bits, and a count
    // of 0 in 8 gives 64.
    uint32_t cost = bits >> 12;
    if (cost < LEVEL_COST_SCALE) cost = LEVEL_COST_SCALE;  // every code takes a bit at least
    if (cost > MAX_COST_BITS * LEVEL_COST_SCALE) cost = MAX_COST_BITS * LEVEL_COST_SCALE;
    return uint16_t(cost);
}

void LengthCosts(const uint16_t* symbolCost, LevelCosts* costs) {
    for (int32_t length = ZIP_MIN_MATCH; length <= ZIP_MAX_MATCH; length++) {
        const int32_t slot = LEVEL_LENGTHS.slot[length];
        costs->length[length] = uint16_t(symbolCost[slot] + ZIP_LENGTH_EXTRA[slot] * LEVEL_COST_SCALE);
    }
    costs->length[0] = costs->length[1] = costs->length[2] = 0;
}

}  // namespace

// n must not be 0, for which __builtin_clz is undefined. For n = 12, top is 3 and below is 128,
// giving 3 << 16 | 38336, about 3.585 bits.
uint32_t LevelLog2(uint32_t n) {
    const int32_t top = 31 - __builtin_clz(n);
    // The mask drops the leading bit, keeping the index under 256 and the fraction under 65536, so
    // the OR below cannot touch the whole bits.
    const uint32_t below = top >= 8 ? (n >> (top - 8)) & 255 : (n << (8 - top)) & 255;
    return uint32_t(top) << 16 | LOG2.fraction[below];
}

void LevelCostsInitial(LevelCosts* costs) {
    for (int32_t s = 0; s < 256; s++) costs->literal[s] = uint16_t(LevelFixedLiteralLength(s) * LEVEL_COST_SCALE);
    costs->averageLiteral = uint16_t(8 * LEVEL_COST_SCALE + LEVEL_COST_SCALE / 2);
    costs->literalShare = 128;
    uint16_t symbolCost[ZIP_LENGTH_SYMBOLS];
    for (int32_t k = 0; k < ZIP_LENGTH_SYMBOLS; k++)
        symbolCost[k] = uint16_t(LevelFixedLiteralLength(int32_t(ZIP_FIRST_LENGTH_SYMBOL) + k) * LEVEL_COST_SCALE);
    LengthCosts(symbolCost, costs);
    for (int32_t d = 0; d < LEVEL_DISTANCE_SYMBOLS; d++)
        costs->distance[d] = uint16_t(
            (LEVEL_FIXED_DISTANCE_LENGTH + (d < ZIP_DISTANCE_CODES ? ZIP_DISTANCE_EXTRA[d] : 0)) * LEVEL_COST_SCALE);
}

void LevelCostsFromCounts(const LevelHistogram& counts, LevelCosts* costs) {
    uint32_t total = 1;  // the end of block
    for (int32_t s = 0; s < 286; s++) total += counts.literal[s];
    uint64_t literalBits = 0, literals = 0;
    for (int32_t s = 0; s < 256; s++) {
        costs->literal[s] = SymbolCost(counts.literal[s], total);
        literalBits += uint64_t(counts.literal[s]) * costs->literal[s];
        literals += counts.literal[s];
    }
    costs->averageLiteral = literals ? uint16_t(literalBits / literals) : uint16_t(8 * LEVEL_COST_SCALE);
    // The end of block counted in total keeps this below 256: 30 literals and 9 copies give 30 *
    // 256 / 40 = 192.
    costs->literalShare = uint16_t(literals * 256 / total);
    uint16_t symbolCost[ZIP_LENGTH_SYMBOLS];
    for (int32_t k = 0; k < ZIP_LENGTH_SYMBOLS; k++)
        symbolCost[k] = SymbolCost(counts.literal[int32_t(ZIP_FIRST_LENGTH_SYMBOL) + k], total);
    LengthCosts(symbolCost, costs);
    uint32_t distances = 0;
    for (int32_t d = 0; d < ZIP_DISTANCE_CODES; d++) distances += counts.distance[d];
    for (int32_t d = 0; d < LEVEL_DISTANCE_SYMBOLS; d++) {
        const uint32_t extra = d < ZIP_DISTANCE_CODES ? ZIP_DISTANCE_EXTRA[d] : 0;
        // Codes from ZIP_DISTANCE_CODES up are priced as unused symbols without extra bits, so
        // every entry is filled.
        costs->distance[d] = uint16_t(SymbolCost(d < ZIP_DISTANCE_CODES ? counts.distance[d] : 0, distances) +
                                      extra * LEVEL_COST_SCALE);
    }
}

}  // namespace vek
