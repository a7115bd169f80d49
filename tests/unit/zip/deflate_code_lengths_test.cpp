// Code-length construction, the length/distance codes and code-length runs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "deflate_support.h"
#include "zip/code_lengths.h"
#include "zip/deflate_block.h"

namespace vek {
namespace {

struct TreeHolder {
    HuffTree* tree = nullptr;
    TreeHolder(int32_t symbolCount, const std::vector<uint32_t>& frequencies) {
        EXPECT_EQ(HuffTreeCreate(symbolCount, &tree), 0);
        for (size_t k = 0; k < frequencies.size(); k++)
            for (uint32_t f = 0; f < frequencies[k]; f++) HuffCount(tree, uint32_t(k));
    }
    ~TreeHolder() { HuffTreeFree(&tree); }
    std::vector<int32_t> Lengths(size_t count) const {
        std::vector<int32_t> v;
        for (size_t k = 0; k < count; k++) v.push_back(tree->symbols[k].length);
        return v;
    }
};

// Kraft sum of the lengths in units of 2^-15; 32768 is a complete code.
uint32_t KraftSum(const HuffTree* tree, int32_t symbols) {
    uint32_t sum = 0;
    for (int32_t k = 0; k < symbols; k++)
        if (tree->symbols[k].length) sum += 1u << (15 - tree->symbols[k].length);
    return sum;
}

std::vector<uint32_t> Fibonacci(int32_t n) {
    std::vector<uint32_t> f{1, 1};
    while (int32_t(f.size()) < n) f.push_back(f[f.size() - 1] + f[f.size() - 2]);
    return f;
}

struct LengthCase {
    const char* name;
    int32_t symbolCount;
    std::vector<uint32_t> frequencies;
    std::vector<int32_t> lengths;
};

TEST(DeflateCodeLengths, MergingWithItsTieBreaksOnBothPaths) {
    const std::vector<LengthCase> cases = {
        {"skewed", 287, {1, 1, 2, 4}, {3, 3, 2, 1}},
        {"equal", 287, {5, 5, 5, 5}, {2, 2, 2, 2}},
        {"single symbol", 33, {0, 0, 7}, {0, 0, 1}},
        // Lightest ties go to the last single symbol: 1 and 2 merge first.
        {"last single wins a tie", 287, {1, 1, 1}, {1, 2, 2}},
        {"merged group behind singles", 19, {2, 1, 1, 2, 3}, {2, 3, 3, 2, 2}},
    };
    for (const auto& c : cases) {
        for (int limited = 0; limited < 2; limited++) {
            TreeHolder plain(c.symbolCount, c.frequencies), fast(c.symbolCount, c.frequencies);
            ASSERT_EQ(HuffMakeLengths(plain.tree, limited), 0) << c.name;
            ASSERT_EQ(HuffMakeCodes(fast.tree, limited), 0) << c.name;
            EXPECT_EQ(plain.Lengths(c.lengths.size()), c.lengths) << c.name << " limited " << limited;
            EXPECT_EQ(fast.Lengths(c.lengths.size()), c.lengths) << c.name << " limited " << limited;
            ASSERT_NE(plain.tree->list, nullptr);
            EXPECT_EQ(fast.tree->list, nullptr);  // the fast path never needs a list
        }
    }
}

TEST(DeflateCodeLengths, SingleSymbolHasTheOneBitCodeZero) {
    TreeHolder t(33, {0, 3});
    ASSERT_EQ(HuffMakeLengths(t.tree, 0), 0);
    uint32_t code = 9;
    int32_t length = 0;
    ASSERT_EQ(HuffLookup(t.tree->list, 1, &code, &length), 0);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(code, 0u);
}

TEST(DeflateCodeLengths, EmptyTreeStaysUnchanged) {
    TreeHolder t(33, {});
    EXPECT_EQ(HuffMakeLengths(t.tree, 0), 0);
    EXPECT_EQ(HuffMakeCodes(t.tree, 0), 0);
    EXPECT_EQ(t.tree->list, nullptr);
    EXPECT_EQ(t.Lengths(33), std::vector<int32_t>(33, 0));
    EXPECT_EQ(HuffMakeLengths(nullptr, 0), 0);
}

// A depth of 16 falls back to a flat code, complete over exactly the symbols
// a header announces: literal/length symbols 0..285 at 8 and 9 bits (286 is
// never sent), and the 30 real distance codes at 4 and 5 bits (a header may
// announce no more than 30).
TEST(DeflateCodeLengths, OverlongCodeFallsBackToACompleteFlatCode) {
    struct Case {
        int32_t symbols;
        int32_t shorter, shortBits, sent;
    } cases[] = {{HUFF_LITERAL_SYMBOLS, 226, 8, 286}, {HUFF_DISTANCE_SYMBOLS, 2, 4, 30}};
    for (const Case& c : cases)
        for (bool fast : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.symbols << " symbols, fast " << fast);
            TreeHolder t(c.symbols, Fibonacci(17));
            ASSERT_EQ(fast ? HuffMakeCodes(t.tree, 0) : HuffMakeLengths(t.tree, 0), 0);
            for (int32_t k = 0; k < c.symbols; k++)
                EXPECT_EQ(t.tree->symbols[k].length, k < c.shorter ? c.shortBits : k < c.sent ? c.shortBits + 1 : 0)
                    << "symbol " << k;
            EXPECT_EQ(KraftSum(t.tree, c.sent), 32768u);
        }
    // Sixteen Fibonacci counts stay within 15 bits: no fallback.
    TreeHolder t(HUFF_LITERAL_SYMBOLS, Fibonacci(16));
    ASSERT_EQ(HuffMakeLengths(t.tree, 0), 0);
    EXPECT_EQ(t.tree->symbols[0].length, 15);
    EXPECT_EQ(t.tree->symbols[20].length, 0);
}

TEST(DeflateCodeLengths, LimitedModeKeepsSevenBitsOrFallsBackToFlatCodes) {
    // Doubling counts would need 18 bits; the depth rule keeps them in 7.
    std::vector<uint32_t> doubling;
    for (int32_t k = 0; k < 14; k++) doubling.push_back(1u << k);
    TreeHolder within(HUFF_CODE_LENGTH_SYMBOLS, doubling);
    ASSERT_EQ(HuffMakeLengths(within.tree, 1), 0);
    for (int32_t k = 0; k < 14; k++) EXPECT_LE(within.tree->symbols[k].length, 7);
    EXPECT_EQ(KraftSum(within.tree, 19), 32768u);

    // All 19 occurring with skewed counts: the depth rule runs out of
    // candidates and a flat code of 4 and 5 bits (13 and 6 symbols) takes over.
    const std::vector<uint32_t> skewed = {2951, 16, 2951, 450, 175, 1, 12089, 4, 2951, 450,
                                          4, 42, 42, 10, 1152, 1, 16, 12089, 2};
    TreeHolder all(HUFF_CODE_LENGTH_SYMBOLS, skewed);
    TreeHolder allFast(HUFF_CODE_LENGTH_SYMBOLS, skewed);
    ASSERT_EQ(HuffMakeLengths(all.tree, 1), 0);
    ASSERT_EQ(HuffMakeCodes(allFast.tree, 1), 0);
    std::vector<int32_t> flat(19, 5);
    for (int32_t k = 0; k < 13; k++) flat[size_t(k)] = 4;
    EXPECT_EQ(all.Lengths(19), flat);
    EXPECT_EQ(allFast.Lengths(19), flat);
    EXPECT_EQ(KraftSum(all.tree, 19), 32768u);
}

// Known answers of the limited construction, one digit per symbol: both
// encoder paths share it, and a decoder takes any valid lengths, so only a
// table like this sees a change in its depth rule (which changes the bytes
// written). Fibonacci counts would need 18 bits unlimited.
TEST(DeflateCodeLengths, LimitedLengthsKnownAnswers) {
    auto fibonacci = [](size_t n, bool reversed) {
        const std::vector<uint32_t> f = Fibonacci(int32_t(n));
        return reversed ? std::vector<uint32_t>(f.rbegin(), f.rend()) : f;
    };
    std::vector<uint32_t> doubling;
    for (int32_t k = 0; k < 14; k++) doubling.push_back(1u << k);
    const struct {
        const char* name;
        std::vector<uint32_t> counts;
        const char* lengths;
    } cases[] = {
        {"Fibonacci 1..4181", fibonacci(19, false), "7765437765437765432"},
        {"Fibonacci 4181..1", fibonacci(19, true), "2345677345677345677"},
        {"doubling 1..8192", doubling, "7765437765432200000"},
        {"Fibonacci 1..144", fibonacci(12, false), "7765435543220000000"},
        {"Fibonacci 1..55", fibonacci(10, false), "7765433322000000000"},
    };
    for (const auto& c : cases) {
        for (bool fast : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << ", fast " << fast);
            TreeHolder t(HUFF_CODE_LENGTH_SYMBOLS, c.counts);
            ASSERT_EQ(fast ? HuffMakeCodes(t.tree, 1) : HuffMakeLengths(t.tree, 1), 0);
            std::string digits;
            for (int32_t length : t.Lengths(HUFF_CODE_LENGTH_SYMBOLS)) digits += char('0' + length);
            EXPECT_EQ(digits, c.lengths);
        }
    }
}

// The queue merge and the scans agree on random counts with many ties, and the
// per-symbol codes equal the lists' codes.
TEST(DeflateCodeLengths, FastCodesEqualTheListsOnRandomCounts) {
    deflate_test::Lcg g(7);
    for (int32_t round = 0; round < 600; round++) {
        const int32_t symbolCount = round % 3 == 0 ? 287 : round % 3 == 1 ? 33 : 19;
        const int32_t limited = symbolCount == 19 ? 1 : 0;
        std::vector<uint32_t> f(static_cast<size_t>(symbolCount));
        const uint32_t spread = 1 + g.Next() % (round % 2 ? 4 : 300);
        const uint32_t sparsity = g.Next() % 4;
        for (auto& x : f) x = (g.Next() % 4 < sparsity) ? 0 : g.Next() % spread;
        if (round % 5 == 0)  // geometric counts reach the fallbacks
            for (size_t k = 0; k < f.size() && k < 24; k++) f[k] = 1u << (k % 15);
        if (round % 7 == 3)  // totals past the merge's weight bound, as in a block of nearly all literals
            for (size_t k = 0; k < 3; k++) f[k] = 8000 + g.Next() % 16000;
        TreeHolder plain(symbolCount, f), fast(symbolCount, f);
        ASSERT_EQ(HuffMakeLengths(plain.tree, limited), 0);
        ASSERT_EQ(HuffMakeCodes(fast.tree, limited), 0);
        ASSERT_EQ(plain.Lengths(size_t(symbolCount)), fast.Lengths(size_t(symbolCount))) << "round " << round;
        if (!plain.tree->list) continue;
        const uint32_t kraft = KraftSum(plain.tree, symbolCount);
        int32_t occurring = 0;
        for (uint32_t x : f) occurring += x ? 1 : 0;
        if (occurring > 1) {
            EXPECT_EQ(kraft, 32768u) << "round " << round;
        }
        for (int32_t k = 0; k < symbolCount; k++) {
            uint32_t code = 0;
            int32_t length = 0;
            int32_t found = HuffLookup(plain.tree->list, uint32_t(k), &code, &length);
            EXPECT_EQ(found == 0 ? (code | uint32_t(length) << 16) : 0u, fast.tree->codes[k]);
        }
    }
}

// The scans take no group weighing 32767 or more, but a single symbol of
// exactly 32767; otherwise the merge fails to the flat code. The queue
// merge must fail at the same step.
TEST(DeflateCodeLengths, HeavyGroupsFailAsTheScansDo) {
    const std::vector<std::vector<uint32_t>> cases = {
        {32767, 1, 1},          // the single at the bound is taken last: 1, 2, 2
        {20000, 20000, 20000},  // a group of 40000 must be taken again: flat code
        {16383, 16384, 32768},  // a group of exactly 32767 must be taken: flat code
        {1, 32766, 32767},      // the single at the bound first, then a group at it: flat code
        {16383, 16383, 1},      // every group stays below: no fallback
    };
    for (const auto& f : cases) {
        TreeHolder plain(HUFF_LITERAL_SYMBOLS, f), fast(HUFF_LITERAL_SYMBOLS, f);
        ASSERT_EQ(HuffMakeLengths(plain.tree, 0), 0);
        ASSERT_EQ(HuffMakeCodes(fast.tree, 0), 0);
        EXPECT_EQ(fast.Lengths(HUFF_LITERAL_SYMBOLS), plain.Lengths(HUFF_LITERAL_SYMBOLS)) << f[0] << " " << f[1];
    }
    TreeHolder taken(HUFF_LITERAL_SYMBOLS, {32767, 1, 1}), failed(HUFF_LITERAL_SYMBOLS, {20000, 20000, 20000});
    ASSERT_EQ(HuffMakeCodes(taken.tree, 0), 0);
    ASSERT_EQ(HuffMakeCodes(failed.tree, 0), 0);
    EXPECT_EQ(taken.Lengths(3), (std::vector<int32_t>{1, 2, 2}));
    EXPECT_EQ(failed.Lengths(3), (std::vector<int32_t>{8, 8, 8}));
}

struct CodeCase {
    int32_t value;
    int32_t code;
    int32_t extra;
    int32_t extraBits;
};

TEST(DeflateCodeLengths, LengthAndDistanceCodes) {
    const std::vector<CodeCase> lengths = {
        {3, 257, 0, 0}, {10, 264, 0, 0}, {11, 265, 0, 1}, {12, 265, 1, 1},
        {130, 280, 15, 4}, {227, 284, 0, 5}, {257, 284, 30, 5}, {258, 285, 0, 0},
    };
    for (const auto& c : lengths) {
        LengthOrDistanceCode r = ZipLengthCode(c.value);
        EXPECT_EQ(r.code, c.code) << c.value;
        EXPECT_EQ(r.extra, c.extra) << c.value;
        EXPECT_EQ(r.extraBits, c.extraBits) << c.value;
        EXPECT_EQ(r.hasExtra, c.extraBits > 0) << c.value;
    }
    const std::vector<CodeCase> distances = {
        {1, 0, 0, 0}, {4, 3, 0, 0}, {5, 4, 0, 1}, {6, 4, 1, 1}, {256, 15, 63, 6},
        {257, 16, 0, 7}, {385, 17, 0, 7}, {24576, 28, 8191, 13}, {24577, 29, 0, 13}, {32768, 29, 8191, 13},
    };
    for (const auto& c : distances) {
        LengthOrDistanceCode r = ZipDistanceCode(c.value);
        EXPECT_EQ(r.code, c.code) << c.value;
        EXPECT_EQ(r.extra, c.extra) << c.value;
        EXPECT_EQ(r.extraBits, c.extraBits) << c.value;
    }
    // Every value lies in its code's range, and codes never go down.
    int32_t previous = 0;
    for (int32_t d = 1; d <= 32768; d++) {
        LengthOrDistanceCode r = ZipDistanceCode(d);
        ASSERT_GE(r.code, previous);
        ASSERT_LT(r.extra, 1 << r.extraBits) << d;
        ASSERT_EQ(r.extraBits, ZipDistanceExtraBits(r.code));
        previous = r.code;
    }
    for (int32_t l = 3; l <= 258; l++) {
        LengthOrDistanceCode r = ZipLengthCode(l);
        ASSERT_LT(r.extra, 1 << r.extraBits) << l;
        ASSERT_EQ(r.extraBits, ZipLengthExtraBits(r.code));
    }
}

struct RunCase {
    const char* name;
    std::vector<int32_t> lengths;
    std::vector<std::pair<int32_t, int32_t>> items;  // (symbol, extra)
};

std::vector<int32_t> Repeat(int32_t value, int32_t count) { return std::vector<int32_t>(size_t(count), value); }
std::vector<int32_t> Join(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DeflateCodeLengths, CodeLengthRuns) {
    const std::vector<RunCase> cases = {
        {"139 zeros", Join({5}, Repeat(0, 139)), {{5, 0}, {18, 127}, {0, 0}}},
        {"two zeros", {5, 0, 0, 6}, {{5, 0}, {0, 0}, {0, 0}, {6, 0}}},
        {"3 and 10 and 11 zeros", Join(Join(Join({4}, Repeat(0, 3)), Join({4}, Repeat(0, 10))), Join({4}, Repeat(0, 11))),
         {{4, 0}, {17, 0}, {4, 0}, {17, 7}, {4, 0}, {18, 0}}},
        {"length and six copies", Repeat(7, 7), {{7, 0}, {16, 3}}},
        {"length and two copies", Repeat(7, 3), {{7, 0}, {7, 0}, {7, 0}}},
        {"length and nine copies", Repeat(3, 10), {{3, 0}, {16, 3}, {16, 0}}},
        {"length and eight copies", Repeat(3, 9), {{3, 0}, {16, 3}, {3, 0}, {3, 0}}},
        {"zeros at the start", Join(Repeat(0, 4), {2, 2, 2, 2}), {{17, 1}, {2, 0}, {16, 0}}},
    };
    for (const auto& c : cases) {
        TreeHolder t(int32_t(c.lengths.size()), {});
        for (size_t k = 0; k < c.lengths.size(); k++) t.tree->symbols[k].length = uint8_t(c.lengths[k]);
        std::vector<std::pair<int32_t, int32_t>> items;
        int32_t symbol, extra;
        for (int32_t p = 0; ZipNextLengthRun(t.tree, &p, int32_t(c.lengths.size()), &symbol, &extra);)
            items.push_back({symbol, extra});
        EXPECT_EQ(items, c.items) << c.name;
    }
    // A run stops at the end it is given.
    TreeHolder t(20, {});
    int32_t p = 0, symbol, extra;
    ASSERT_TRUE(ZipNextLengthRun(t.tree, &p, 12, &symbol, &extra));
    EXPECT_EQ(symbol, 18);
    EXPECT_EQ(extra, 1);
    EXPECT_EQ(p, 12);
    EXPECT_FALSE(ZipNextLengthRun(t.tree, &p, 12, &symbol, &extra));
}

}  // namespace
}  // namespace vek
