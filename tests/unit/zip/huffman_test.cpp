// Canonical code lists: code assignment, the multi-level table and decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "zip/huffman.h"

namespace vek {
namespace {

// Owns one list for the length of a test.
struct ListHolder {
    // Starts null because the destructor runs even when creation failed or was never reached.
    HuffCodeList* list = nullptr;
    // A failed ASSERT returns from the test body early, and the list is still freed on that way
    // out.
    ~ListHolder() { HuffListFree(&list); }
};

// Builds a list from (length, symbol) pairs.
int32_t BuildList(ListHolder& holder, const std::vector<std::pair<int32_t, uint32_t>>& pairs, int32_t capacity = -1) {
    // A negative capacity means room for exactly the given pairs. Pairs of length 0 are counted
    // too, though they take no entry.
    if (capacity < 0) capacity = int32_t(pairs.size());
    int32_t r = HuffListCreate(capacity, &holder.list);
    // The first nonzero result goes back unchanged, and the list stays in the holder, so a test
    // can still inspect it after a refused build.
    if (r != 0) return r;
    for (auto& p : pairs) {
        r = HuffListAdd(holder.list, p.first, p.second);
        if (r != 0) return r;
    }
    return HuffListBuild(holder.list);
}

uint32_t Reverse(uint32_t v, int n) {
    uint32_t r = 0;
    // Takes the lowest bit of v each round and pushes it into r from the right, so the first bit
    // taken ends up highest. Reverse(0x30, 8) turns 00110000 into 00001100, or 0x0C.
    for (int i = 0; i < n; i++, v >>= 1) r = (r << 1) | (v & 1);
    return r;
}

std::vector<std::pair<int32_t, uint32_t>> FixedLiteralLengths() {
    std::vector<std::pair<int32_t, uint32_t>> pairs;
    // The lengths fill the code space exactly: counted in 9-bit units, 152 codes of 8 bits take
    // 304, 112 of 9 bits take 112 and 24 of 7 bits take 96, together 512.
    for (uint32_t s = 0; s < 288; s++) pairs.push_back({s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8, s});
    return pairs;
}

// Every symbol decodes from its own code, with exactly its length, and asks
// for that length when fewer bits are there.
void ExpectRoundTrip(const HuffCodeList* list) {
    // Walks the stored entries, so symbols added with length 0 are not expected to decode. A
    // failed ASSERT here leaves only this helper, and the calling test goes on.
    for (int32_t i = 0; i < list->count; i++) {
        const HuffCode& e = list->entries[i];
        uint32_t code = 0;
        int32_t length = 0;
        ASSERT_EQ(HuffLookup(list, e.symbol, &code, &length), 0);
        ASSERT_EQ(length, e.length);
        // Junk above the code must not matter.
        const uint32_t bits = code | (0xA5A5A5A5u << length);
        uint32_t symbol = 0;
        int32_t decodedLength = 0;
        ASSERT_EQ(HuffDecode(list, bits, 32, &symbol, &decodedLength), 0) << "symbol " << e.symbol;
        EXPECT_EQ(symbol, e.symbol);
        EXPECT_EQ(decodedLength, e.length);
        // One bit too few must give a positive request instead of a symbol. The two checks below
        // leave exactly `length` as the accepted answer; for a 1-bit code that means 0 bits
        // available and 1 requested.
        const int32_t need = HuffDecode(list, bits, length - 1, &symbol, &decodedLength);
        EXPECT_GT(need, length - 1) << "symbol " << e.symbol;
        EXPECT_LE(need, length);
    }
}

TEST(HuffList, SingleLengthOneEntry) {
    ListHolder h;
    ASSERT_EQ(BuildList(h, {{1, 7}}), 0);
    // The 1-bit first level takes cells 0 and 1, and the root cell comes right after them.
    EXPECT_EQ(h.list->rootIndex, 2);
    uint32_t symbol = 0;
    int32_t length = 0;
    EXPECT_EQ(HuffDecode(h.list, 0, 1, &symbol, &length), 0);
    EXPECT_EQ(symbol, 7u);
    EXPECT_EQ(length, 1);
    // The only code is 0, so a 1 bit matches nothing and more input could not help: -1, not a
    // request for bits.
    EXPECT_EQ(HuffDecode(h.list, 1, 1, &symbol, &length), -1);
    EXPECT_EQ(HuffDecode(h.list, 0, 0, &symbol, &length), 1);
}

TEST(HuffList, EmptyListDecodesNothing) {
    ListHolder h;
    // Pairs of length 0 are accepted but store nothing, so the build succeeds with no entries.
    ASSERT_EQ(BuildList(h, {{0, 0}, {0, 1}}, 2), 0);
    EXPECT_EQ(h.list->count, 0);
    EXPECT_EQ(h.list->rootIndex, 1);
    for (uint32_t bits : {0u, 1u, 0xFFFFFFFFu}) {
        // Even with no bits available the answer is -1 rather than a request, since no input could
        // ever match. A reader waiting for more bits would otherwise never stop.
        EXPECT_EQ(HuffDecode(h.list, bits, 0, nullptr, nullptr), -1);
        EXPECT_EQ(HuffDecode(h.list, bits, 32, nullptr, nullptr), -1);
    }
    uint32_t code = 9;
    // Preset to 9 so that the 0 checked below proves that the failed lookup wrote it.
    int32_t length = 9;
    EXPECT_EQ(HuffLookup(h.list, 0, &code, &length), -1);
    EXPECT_EQ(length, 0);
}

TEST(HuffList, FixedLiteralCodeLayout) {
    ListHolder h;
    ASSERT_EQ(BuildList(h, FixedLiteralLengths()), 0);
    // The root cell describes the first level: it begins at cell 0 and is indexed by 7 bits, hence
    // the 128 cells checked below.
    const HuffCell& root = h.list->cells[h.list->rootIndex];
    EXPECT_EQ(root.base, 0);
    EXPECT_EQ(root.bits, 7);
    // 256..279 (codes 0000000..0010111) are leaves of the 7-bit first level;
    // every other first-level cell points to a 1- or 2-bit sub-table.
    for (uint32_t index = 0; index < 128; index++) {
        const HuffCell& cell = h.list->cells[index];
        // The first bit of a code is the lowest bit of the index, so the index is reversed to get
        // the canonical value. Index 4 (0000100) becomes 0010000, which is 16, and must hold
        // symbol 272.
        const uint32_t msbFirst = Reverse(index, 7);
        if (msbFirst < 24) {
            EXPECT_EQ(cell.base, 0) << index;
            EXPECT_EQ(cell.bits, 7);
            EXPECT_EQ(cell.symbol, 256 + msbFirst);
        } else {
            EXPECT_NE(cell.base, 0) << index;
            // Prefixes 24..99 begin the 8-bit codes and need 1 more bit; prefixes 100..127 begin
            // the 9-bit codes and need 2.
            EXPECT_TRUE(cell.bits == 1 || cell.bits == 2) << index;
        }
    }
    // Canonical codes of RFC 1951: 0 is 00110000, 144 is 110010000, 280 is 11000000.
    uint32_t code = 0;
    int32_t length = 0;
    ASSERT_EQ(HuffLookup(h.list, 0, &code, &length), 0);
    EXPECT_EQ(length, 8);
    // Each longer length continues from the code after the last shorter one, doubled. The 24 codes
    // of 7 bits put the first 8-bit code at 24 * 2 = 0x30; the 152 codes of 8 bits then end at
    // 199, so the 9-bit codes start at 200 * 2 = 0x190.
    EXPECT_EQ(code, Reverse(0x30, 8));
    ASSERT_EQ(HuffLookup(h.list, 144, &code, &length), 0);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(code, Reverse(0x190, 9));
    ASSERT_EQ(HuffLookup(h.list, 280, &code, &length), 0);
    EXPECT_EQ(code, Reverse(0xC0, 8));
    ExpectRoundTrip(h.list);
}

TEST(HuffList, ThreeLevelsOfTwoCells) {
    ListHolder h;
    const uint32_t A = 65, B = 66, C = 67, D = 68;
    // D is added before C, yet C must get the lower 3-bit code, because equal lengths are ordered
    // by symbol.
    ASSERT_EQ(BuildList(h, {{3, D}, {1, A}, {3, C}, {2, B}}), 0);
    const uint32_t expected[4][3] = {{A, 1, 0x0}, {B, 2, 0x2}, {C, 3, 0x6}, {D, 3, 0x7}};  // symbol, length, MSB-first code
    for (auto& e : expected) {
        uint32_t code = 0;
        int32_t length = 0;
        ASSERT_EQ(HuffLookup(h.list, e[0], &code, &length), 0);
        EXPECT_EQ(uint32_t(length), e[1]);
        EXPECT_EQ(code, Reverse(e[2], int(e[1])));
    }
    // Each level tells apart one more bit, so three tables of two cells fill cells 0..5 and the
    // root is cell 6.
    EXPECT_EQ(h.list->rootIndex, 6);
    ExpectRoundTrip(h.list);
}

TEST(HuffList, IncompleteCodeLeafLongerThanItsTable) {
    std::vector<std::pair<int32_t, uint32_t>> pairs;
    // The 225 codes of 8 bits end at 224, so the 61 codes of 9 bits run from 450 to 510. Code 511
    // stays unused, which makes the set incomplete but still a valid prefix code.
    for (uint32_t s = 0; s <= 285; s++) pairs.push_back({s <= 224 ? 8 : 9, s});
    ListHolder h;
    ASSERT_EQ(BuildList(h, pairs), 0);
    uint32_t code = 0;
    int32_t length = 0;
    ASSERT_EQ(HuffLookup(h.list, 285, &code, &length), 0);
    EXPECT_EQ(length, 9);
    // 285 (111111110) stands as a leaf in the first level, under the 8-bit prefix 11111111.
    const HuffCell& cell = h.list->cells[0xFF];
    // A base of 0 marks a leaf. Its bits field holds the full code length, 9, although the table
    // is indexed by only 8 bits.
    EXPECT_EQ(cell.base, 0);
    EXPECT_EQ(cell.bits, 9);
    EXPECT_EQ(cell.symbol, 285u);
    uint32_t symbol = 0;
    // The 8 available bits already reach the leaf, but the decoder must still ask for the ninth
    // instead of returning 285 early.
    EXPECT_EQ(HuffDecode(h.list, code, 8, &symbol, &length), 9);
    EXPECT_EQ(HuffDecode(h.list, code, 9, &symbol, &length), 0);
    EXPECT_EQ(symbol, 285u);
    EXPECT_EQ(length, 9);
    ExpectRoundTrip(h.list);
}

TEST(HuffList, InsertionOrderDoesNotMatter) {
    std::vector<std::pair<int32_t, uint32_t>> pairs = FixedLiteralLengths();
    pairs.push_back({0, 300});  // stores nothing
    ListHolder sorted;
    ASSERT_EQ(BuildList(sorted, pairs), 0);
    // The fixed seed feeds the same numbers to the shuffles on every run.
    std::mt19937 rng(5);
    for (int round = 0; round < 5; round++) {
        std::shuffle(pairs.begin(), pairs.end(), rng);
        ListHolder shuffled;
        ASSERT_EQ(BuildList(shuffled, pairs), 0);
        ASSERT_EQ(shuffled.list->count, sorted.list->count);
        for (int32_t i = 0; i < sorted.list->count; i++) {
            EXPECT_EQ(shuffled.list->entries[i].symbol, sorted.list->entries[i].symbol);
            EXPECT_EQ(shuffled.list->entries[i].length, sorted.list->entries[i].length);
            EXPECT_EQ(shuffled.list->entries[i].code, sorted.list->entries[i].code);
        }
    }
    for (int32_t i = 1; i < sorted.list->count; i++) {
        const HuffCode& a = sorted.list->entries[i - 1];
        const HuffCode& b = sorted.list->entries[i];
        // The order is strict: by length, then by symbol within a length. Code assignment follows
        // it, which is why the order of the adds cannot matter.
        EXPECT_TRUE(a.length < b.length || (a.length == b.length && a.symbol < b.symbol));
    }
}

TEST(HuffList, RefusesLengthSetsThatAreNotPrefixCodes) {
    // Each set asks for more than the whole code space: three halves; then 1/2 + 1/4 + 1/4 is
    // already full before the 1/8; then four quarters are full before a single 15-bit code.
    const std::vector<std::vector<std::pair<int32_t, uint32_t>>> cases = {
        {{1, 0}, {1, 1}, {1, 2}},
        {{1, 0}, {2, 1}, {2, 2}, {3, 3}},
        {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {15, 4}},
    };
    for (auto& pairs : cases) {
        ListHolder h;
        EXPECT_EQ(BuildList(h, pairs), ZIP_E_DATA);
        // A refused build must leave no table behind, and decoding from such a list must answer -1
        // instead of reading cells.
        EXPECT_EQ(h.list->cells, nullptr);
        EXPECT_EQ(HuffDecode(h.list, 0, 32, nullptr, nullptr), -1);
    }
    // 288 codes of length 8 are 32 too many.
    std::vector<std::pair<int32_t, uint32_t>> many;
    for (uint32_t s = 0; s < 288; s++) many.push_back({8, s});
    ListHolder h;
    EXPECT_EQ(BuildList(h, many), ZIP_E_DATA);
}

TEST(HuffList, SparseIncompleteCodeBuildsLargeSubTable) {
    ListHolder h;
    ASSERT_EQ(BuildList(h, {{1, 0}, {15, 1}, {15, 2}}), 0);
    // The first level is 1 bit wide, 2 cells. Both 15-bit codes start with a 1 and share one
    // sub-table for the remaining 14 bits, 16384 cells, which puts the root at 16386.
    EXPECT_EQ(h.list->rootIndex, 2 + (1 << 14));
    ExpectRoundTrip(h.list);
}

TEST(HuffList, Complete15BitCodeRoundTrips) {
    // Lengths 1, 2, ..., 14, 15, 15: the deepest table nesting.
    std::vector<std::pair<int32_t, uint32_t>> pairs;
    // Symbols fall from 99 to 85 as lengths grow, so symbol order and code order disagree. The
    // second 15-bit code, added below, fills the last gap in the code space.
    for (int32_t l = 1; l <= 15; l++) pairs.push_back({l, uint32_t(100 - l)});
    pairs.push_back({15, 200});
    ListHolder h;
    ASSERT_EQ(BuildList(h, pairs), 0);
    ExpectRoundTrip(h.list);
}

TEST(HuffList, ArgumentAndCapacityChecks) {
    EXPECT_EQ(HuffListAdd(nullptr, 3, 1), ZIP_E_INVALID);
    EXPECT_EQ(HuffListBuild(nullptr), ZIP_E_INVALID);
    EXPECT_EQ(HuffListCreate(4, nullptr), ZIP_E_INVALID);
    HuffCodeList* none = nullptr;
    EXPECT_EQ(HuffListCreate(-1, &none), ZIP_E_INVALID);
    // A refused creation leaves the caller's pointer null, and freeing accepts both a pointer to
    // null and a null pointer.
    EXPECT_EQ(none, nullptr);
    HuffListFree(&none);
    HuffListFree(nullptr);

    ListHolder h;
    ASSERT_EQ(HuffListCreate(2, &h.list), 0);
    // The list is still empty here, so these refusals come from the length range 0..15 and not
    // from the capacity.
    EXPECT_EQ(HuffListAdd(h.list, 16, 0), ZIP_E_INVALID);
    EXPECT_EQ(HuffListAdd(h.list, -1, 0), ZIP_E_INVALID);
    EXPECT_EQ(HuffListAdd(h.list, 1, 0), 0);
    EXPECT_EQ(HuffListAdd(h.list, 1, 1), 0);
    EXPECT_EQ(HuffListAdd(h.list, 0, 2), 0);  // a length of 0 fits even a full list
    // The third entry with a real length exceeds the capacity of 2. It must be refused without
    // changing the count, and the list must still build.
    EXPECT_EQ(HuffListAdd(h.list, 2, 2), ZIP_E_INVALID);
    EXPECT_EQ(h.list->count, 2);
    ASSERT_EQ(HuffListBuild(h.list), 0);
    int32_t length = 7;
    // Symbol 2 was only accepted with length 0, so it has no code; 5000 lies far above the stored
    // symbols. Both lookups fail, and the code pointer may be null.
    EXPECT_EQ(HuffLookup(h.list, 2, nullptr, &length), -1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(HuffLookup(h.list, 5000, nullptr, &length), -1);
}

TEST(HuffList, LookupWithoutDirectIndex) {
    // Large symbol values are searched for rather than indexed.
    ListHolder h;
    // Codes are 0 for 70000, 10 for 5 and 11 for 100000, so the entries are not in symbol order
    // and a search cannot rely on that.
    ASSERT_EQ(BuildList(h, {{2, 100000}, {2, 5}, {1, 70000}}), 0);
    EXPECT_EQ(h.list->symbolIndex, nullptr);
    ExpectRoundTrip(h.list);
    // 6 lies between stored symbols, so the search must end with "not found" instead of settling
    // on a neighbour.
    EXPECT_EQ(HuffLookup(h.list, 6, nullptr, nullptr), -1);
}

TEST(HuffList, DecodingBuildHasTheSameTableWithoutIndex) {
    ListHolder full, decoding;
    ASSERT_EQ(BuildList(full, FixedLiteralLengths()), 0);
    ASSERT_EQ(HuffListCreate(288, &decoding.list), 0);
    for (auto& p : FixedLiteralLengths()) ASSERT_EQ(HuffListAdd(decoding.list, p.first, p.second), 0);
    // Same pairs as the full list, but built for decoding: the tables must be equal while the
    // symbol index is left out.
    ASSERT_EQ(HuffListBuildForDecoding(decoding.list), 0);
    EXPECT_NE(full.list->symbolIndex, nullptr);
    EXPECT_EQ(decoding.list->symbolIndex, nullptr);
    ASSERT_EQ(decoding.list->count, full.list->count);
    for (int32_t i = 0; i < full.list->count; i++) {
        EXPECT_EQ(decoding.list->entries[i].symbol, full.list->entries[i].symbol);
        EXPECT_EQ(decoding.list->entries[i].code, full.list->entries[i].code);
    }
    ASSERT_EQ(decoding.list->rootIndex, full.list->rootIndex);
    // The bound is inclusive because the root cell itself sits at rootIndex, after the table
    // cells.
    for (uint32_t c = 0; c <= full.list->rootIndex; c++) {
        EXPECT_EQ(decoding.list->cells[c].base, full.list->cells[c].base) << "cell " << c;
        EXPECT_EQ(decoding.list->cells[c].bits, full.list->cells[c].bits) << "cell " << c;
        EXPECT_EQ(decoding.list->cells[c].symbol, full.list->cells[c].symbol) << "cell " << c;
    }
    // The round trip also calls HuffLookup, so this shows that lookup still works on a list
    // without the index.
    ExpectRoundTrip(decoding.list);
}

// Every code goes through the reversal: it must equal reading the low bits
// one at a time, for every length and whatever lies above them.
TEST(HuffList, ReverseBitsOfEveryLength) {
    std::mt19937 rng(9);
    for (int32_t bits = 0; bits <= 32; bits++) {
        for (int trial = 0; trial < 300; trial++) {
            // The first two trials are all zeros and all ones, the rest random; all ones shows
            // bits above the reversed range leaking in.
            const uint32_t value = trial < 2 ? (trial ? ~0u : 0u) : uint32_t(rng());
            uint32_t expected = 0;
            // Bit k moves to place bits - 1 - k. For 0 bits the loop does not run and the result
            // must be 0; for 32 the largest shift is 31, still valid for a 32-bit value.
            for (int32_t k = 0; k < bits; k++) expected |= ((value >> k) & 1u) << (bits - 1 - k);
            ASSERT_EQ(ZipReverseBits(value, bits), expected) << "value " << value << ", bits " << bits;
        }
    }
    // Checked while compiling, so the function must stay constexpr: 00001 becomes 10000, and 110
    // becomes 011.
    static_assert(ZipReverseBits(0x1, 5) == 0x10 && ZipReverseBits(0x6, 3) == 0x3, "usable in constants");
}

}  // namespace
}  // namespace vek
