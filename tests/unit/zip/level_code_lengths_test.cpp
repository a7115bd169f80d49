// The level compressor's code lengths: complete codes within the limit, and
// Huffman's own lengths wherever those fit the limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <queue>
#include <string>
#include <vector>

#include "zip/level_block.h"

namespace vek {
namespace {

// Total bits of Huffman's code over the counts: the sum of every merge.
uint64_t HuffmanBits(const std::vector<uint32_t>& counts, int32_t* depthOut) {
    // The smallest weight comes out first, and among equal weights the shallower tree. That tie
    // rule keeps the depth as low as an optimal code allows, which matters when the depth is
    // compared with a limit.
    std::priority_queue<std::pair<uint64_t, int32_t>, std::vector<std::pair<uint64_t, int32_t>>, std::greater<>> q;
    for (uint32_t c : counts)
        if (c) q.push({c, 0});
    uint64_t bits = 0;
    int32_t depth = 0;
    // A lone symbol never enters this loop, so both the bits and the depth stay 0.
    while (q.size() > 1) {
        auto a = q.top();
        q.pop();
        auto b = q.top();
        q.pop();
        // A merge puts every symbol below it one bit deeper, so it costs their combined count.
        // Counts 5, 1 and 9 merge to 6 and then 15, 21 bits in all, the same as lengths 2, 2 and 1
        // give.
        bits += a.first + b.first;
        // The last merge makes the root, so the value left after the loop is the longest code's
        // length.
        depth = std::max(a.second, b.second) + 1;
        q.push({a.first + b.first, depth});
    }
    *depthOut = depth;
    return bits;
}

// Counts are indexed by symbol, and zero means the symbol does not occur.
struct Case {
    std::string name;
    std::vector<uint32_t> counts;
    int32_t limit;
};

std::vector<Case> Cases() {
    std::vector<uint32_t> fibonacci(40);
    fibonacci[0] = fibonacci[1] = 1;
    // Fibonacci counts turn Huffman's tree into a chain, one level deeper with each symbol. All 40
    // would need 39 bits and must be capped at 15, while the first 12 need 11 and fit.
    for (size_t i = 2; i < fibonacci.size(); i++) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
    std::vector<uint32_t> skewed19(19);
    // Doubling counts also form a chain: 19 symbols would need 18 bits against a limit of 7.
    for (size_t i = 0; i < skewed19.size(); i++) skewed19[i] = 1u << i;
    std::vector<uint32_t> literals(286);
    // Ten symbols far outweigh the rest. No count is zero, since the product is a multiple of 1000
    // only at index 0, which gets the 100000.
    for (size_t i = 0; i < literals.size(); i++) literals[i] = uint32_t((i * 7919) % 1000 + (i < 10 ? 100000 : 0));
    std::vector<uint32_t> sparse(286, 0);
    sparse[0] = 5;
    sparse[256] = 1;
    sparse[285] = 9;
    return {
        {"one symbol", {0, 0, 7, 0}, 15},
        {"one symbol at 0", {3, 0}, 15},
        {"two symbols", {1, 1000}, 15},
        {"equal counts", std::vector<uint32_t>(286, 4), 15},
        {"fibonacci capped", fibonacci, 15},
        {"fibonacci within", std::vector<uint32_t>(fibonacci.begin(), fibonacci.begin() + 12), 15},
        {"code lengths capped", skewed19, 7},
        {"literal-like", literals, 15},
        {"sparse", sparse, 15},
    };
}

TEST(LevelCodeLengths, CodesAreCompleteAndWithinTheLimit) {
    for (const Case& c : Cases()) {
        std::vector<uint8_t> lengths(c.counts.size());
        LevelCodeLengths(c.counts.data(), int32_t(c.counts.size()), c.limit, lengths.data());
        const auto used = std::count_if(c.counts.begin(), c.counts.end(), [](uint32_t n) { return n > 0; });
        uint64_t space = 0;  // in units of 2^-limit
        int32_t coded = 0;
        for (size_t s = 0; s < lengths.size(); s++) {
            EXPECT_LE(lengths[s], c.limit) << c.name;
            if (c.counts[s]) {
                EXPECT_GT(lengths[s], 0) << c.name << " symbol " << s;
            } else if (used > 1) {
                EXPECT_EQ(lengths[s], 0) << c.name << " symbol " << s;
            }
            if (lengths[s]) {
                // A code of length n takes 2^(limit-n) units. Lengths 1, 2 and 2 under limit 15
                // take 16384 + 8192 + 8192 = 32768, exactly the whole space; a larger sum could
                // not be decoded and a smaller one would leave gaps.
                space += uint64_t(1) << (c.limit - lengths[s]);
                coded++;
            }
        }
        // Complete; a lone symbol shares the code with one other.
        EXPECT_EQ(space, uint64_t(1) << c.limit) << c.name;
        EXPECT_EQ(coded, used > 1 ? used : 2) << c.name;
    }
}

TEST(LevelCodeLengths, HuffmansLengthsWhereTheyFit) {
    for (const Case& c : Cases()) {
        int32_t depth = 0;
        const uint64_t optimal = HuffmanBits(c.counts, &depth);
        // Depth 0 is a lone symbol, which costs no bits in Huffman's sum but gets a one-bit code
        // here. Beyond the limit, the capped code has to cost more than the optimum.
        if (depth == 0 || depth > c.limit) continue;
        std::vector<uint8_t> lengths(c.counts.size());
        LevelCodeLengths(c.counts.data(), int32_t(c.counts.size()), c.limit, lengths.data());
        uint64_t bits = 0;
        // Totals are compared rather than single lengths, because equal weights allow different
        // sets of lengths with the same cost.
        for (size_t s = 0; s < lengths.size(); s++) bits += uint64_t(c.counts[s]) * lengths[s];
        EXPECT_EQ(bits, optimal) << c.name;
    }
}

TEST(LevelCodeLengths, CanonicalCodesArePrefixFree) {
    for (const Case& c : Cases()) {
        std::vector<uint8_t> lengths(c.counts.size());
        std::vector<uint16_t> codes(c.counts.size());
        LevelCodeLengths(c.counts.data(), int32_t(c.counts.size()), c.limit, lengths.data());
        LevelCanonicalCodes(lengths.data(), int32_t(lengths.size()), codes.data());
        for (size_t a = 0; a < codes.size(); a++)
            for (size_t b = 0; b < codes.size(); b++) {
                // Pairs with the longer code first are skipped, as they come up again the other
                // way round. Equal lengths stay in, which also catches two symbols sharing a code.
                if (a == b || !lengths[a] || !lengths[b] || lengths[a] > lengths[b]) continue;
                // Codes are bit-reversed: a prefix is the low bits.
                const uint32_t mask = (1u << lengths[a]) - 1;
                // With lengths 1, 2 and 2 the reversed codes are 0, 01 and 11; under mask 1 both
                // longer ones give 1, so neither starts with the short code.
                EXPECT_NE(codes[a], codes[b] & mask) << c.name << " " << a << " " << b;
            }
    }
}

}  // namespace
}  // namespace vek
