// Streams of the compressor against zlib: every stream inflates (Adler-32
// included) to its input with the expected block count, and on the corpus
// rows the fast path writes exactly the reference bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

#include "deflate_support.h"
#include "zlib_support_native.h"
#include "support/libpng_rows.h"
#include "zip/zip.h"

namespace vek {
namespace {

using Bytes = std::vector<uint8_t>;
using zlib_test::PngFiles;
using zlib_test::ReadRows;
using zlib_test::ZlibInflate;
using zlib_test::ZlibResult;

Bytes Compress(const Bytes& input, bool reference, std::vector<size_t> pieces = {}) {
    deflate_test::CompressOptions options;
    options.reference = reference;
    options.pieces = std::move(pieces);
    auto out = deflate_test::CompressWith(input, options);
    EXPECT_EQ(out.result, ZIP_STREAM_END) << out.failure;
    return out.bytes;
}

TEST(DeflateZlib, StreamsInflateWithTheExpectedBlocks) {
    struct Case {
        std::string name;
        Bytes input;
        int blocks;
    };
    const std::vector<Case> cases = {
        {"abc", Bytes{'a', 'b', 'c'}, 1},
        {"one block", deflate_test::RepetitiveBytes(32768, 1), 1},
        {"one byte more", deflate_test::RepetitiveBytes(32769, 1), 2},
        {"random", deflate_test::RandomBytes(400000, 2), 13},
        {"small alphabet", deflate_test::RandomBytes(100000, 3, 2), 4},
        {"repetitive", deflate_test::RepetitiveBytes(3000000, 4), 92},
        {"one value", Bytes(1 << 20, 0x55), 32},
        {"rows", deflate_test::ImageRows(1024, 256, 3, 5), 25},
    };
    for (const auto& c : cases) {
        ZlibResult r = ZlibInflate(Compress(c.input, false, {1001}));
        EXPECT_EQ(r.status, Z_STREAM_END) << c.name;
        EXPECT_EQ(r.blocks, c.blocks) << c.name;
        EXPECT_TRUE(r.data == c.input) << c.name;
    }
}

// Input in which every run of three bytes is unique except for planned
// copies: each copy repeats `length` bytes from a distance inside its code's
// range, so the greedy parse makes exactly these copies and the symbol
// counts are the plan's.
struct PlannedCopy {
    int32_t length;
    int32_t distanceCode;
};

Bytes PlannedCopies(const std::vector<PlannedCopy>& plan, size_t lead, size_t gap, uint64_t seed) {
    static const int32_t distanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,   97,   129,
                                             193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    deflate_test::Lcg g(seed);
    Bytes b;
    std::vector<uint8_t> seen(1u << 24, 0);  // how often each run of three occurs
    auto key = [&](uint8_t x, uint8_t y, uint8_t z) { return (uint32_t(x) << 16) | (uint32_t(y) << 8) | z; };
    auto pushFresh = [&] {
        for (;;) {
            const uint8_t v = uint8_t(g.Next() >> 7);
            const size_t n = b.size();
            if (n < 2) {
                b.push_back(v);
                return;
            }
            uint8_t& count = seen[key(b[n - 2], b[n - 1], v)];
            if (count) continue;
            count = 1;
            b.push_back(v);
            return;
        }
    };
    for (size_t i = 0; i < lead; i++) pushFresh();
    for (const PlannedCopy& c : plan) {
        for (size_t i = 0; i < gap; i++) pushFresh();
        const int32_t lo = distanceBase[c.distanceCode];
        const int32_t span = (c.distanceCode < 29 ? distanceBase[c.distanceCode + 1] : 32769) - lo;
        for (int32_t tries = 0;; tries++) {
            if (tries == 1000) {
                // No usable source here: move on by a byte and look again.
                pushFresh();
                tries = 0;
            }
            const size_t p = b.size();
            const int32_t d = lo + int32_t(g.Next() % uint32_t(span));
            if (d <= c.length || size_t(d) > p) continue;
            const size_t s = p - size_t(d);
            if (seen[key(b[s], b[s + 1], b[s + 2])] != 1 || seen[key(b[p - 2], b[p - 1], b[s])] ||
                seen[key(b[p - 1], b[s], b[s + 1])])
                continue;
            seen[key(b[p - 2], b[p - 1], b[s])] = 1;
            seen[key(b[p - 1], b[s], b[s + 1])] = 1;
            for (int32_t k = 0; k < c.length; k++) b.push_back(b[s + size_t(k)]);
            for (int32_t k = 0; k + 2 < c.length; k++) seen[key(b[s + size_t(k)], b[s + size_t(k) + 1], b[s + size_t(k) + 2])] = 2;
            // The next fresh byte differs from the source's, so the copy is exactly this long.
            break;
        }
    }
    return b;
}

// Literal/length and distance code lengths of the stream's first block
// (dynamic), read from its header.
bool FirstBlockLengths(const Bytes& stream, std::vector<int32_t>* literals, std::vector<int32_t>* distances) {
    deflate_test::BitReader r(stream, 2);
    if (r.Read(3) >> 1 != 2) return false;
    const uint32_t hlit = r.Read(5) + 257, hdist = r.Read(5) + 1, hclen = r.Read(4) + 4;
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int32_t clLength[19] = {};
    for (uint32_t k = 0; k < hclen; k++) clLength[order[k]] = int32_t(r.Read(3));
    // Canonical codes of the code-length alphabet, matched bit by bit.
    uint32_t codeOf[19] = {};
    uint32_t next = 0;
    for (int32_t len = 1; len <= 7; len++) {
        for (int32_t sym = 0; sym < 19; sym++)
            if (clLength[sym] == len) codeOf[sym] = next++;
        next <<= 1;
    }
    std::vector<int32_t> all;
    while (all.size() < hlit + hdist) {
        uint32_t code = 0;
        int32_t sym = -1;
        for (int32_t len = 1; len <= 7 && sym < 0; len++) {
            code = (code << 1) | r.Read(1);
            for (int32_t k = 0; k < 19; k++)
                if (clLength[k] == len && codeOf[k] == code) sym = k;
        }
        if (sym < 0) return false;
        if (sym < 16) {
            all.push_back(sym);
        } else if (sym == 16 && !all.empty()) {
            const int32_t previous = all.back();
            all.insert(all.end(), 3 + r.Read(2), previous);
        } else if (sym == 17) {
            all.insert(all.end(), 3 + r.Read(3), 0);
        } else if (sym == 18) {
            all.insert(all.end(), 11 + r.Read(7), 0);
        } else {
            return false;
        }
    }
    literals->assign(all.begin(), all.begin() + long(hlit));
    distances->assign(all.begin() + long(hlit), all.begin() + long(hlit + hdist));
    return true;
}

std::vector<int32_t> FlatCode(int32_t shorter, int32_t shortBits, int32_t longer) {
    std::vector<int32_t> lengths(size_t(shorter), shortBits);
    lengths.insert(lengths.end(), size_t(longer), shortBits + 1);
    return lengths;
}

// Distance counts that grow like Fibonacci's need codes of 16 bits, so the
// encoder falls back to a flat code: it must be complete over the 30 codes
// the header announces, and zlib must take the stream on both paths. (The
// literal/length fallback is checked for completeness on its tree; a block
// whose literal counts reach it cannot be made of unique byte runs.)
TEST(DeflateZlib, DistanceCodeFallbackInflatesWithZlib) {
    // A row of at most 32767 bytes of 3-byte copies whose distance codes 5..21
    // occur 1, 1, 2, ... 1597 times (shuffled).
    std::vector<PlannedCopy> plan;
    uint32_t previous = 0, count = 1;
    for (int32_t code = 5; code <= 21; code++) {
        plan.insert(plan.end(), count, {3, code});
        const uint32_t next = previous + count;
        previous = count;
        count = next;
    }
    deflate_test::Lcg g(11);
    for (size_t i = plan.size(); i > 1; i--) std::swap(plan[i - 1], plan[g.Next() % i]);
    const Bytes row = PlannedCopies(plan, 2100, 3, 5);
    ASSERT_LE(row.size(), 32767u);
    for (bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "reference path" : "fast path");
        const Bytes stream = Compress(row, reference);
        std::vector<int32_t> literals, distances;
        ASSERT_TRUE(FirstBlockLengths(stream, &literals, &distances));
        EXPECT_EQ(distances, FlatCode(2, 4, 28));  // HDIST 30, complete
        ZlibResult r = ZlibInflate(stream);
        EXPECT_EQ(r.status, Z_STREAM_END);
        EXPECT_TRUE(r.data == row);
    }
}

TEST(DeflateZlib, CorpusRowsMatchTheReferencePathAndInflate) {
    std::vector<std::string> files = PngFiles(VEK_GENERATED_CORPUS_DIR);
    for (auto& f : PngFiles(std::string(VEK_CORPUS_DIR) + "/pngsuite")) files.push_back(f);
    for (auto& f : PngFiles(std::string(VEK_CORPUS_DIR) + "/bench")) files.push_back(f);
    ASSERT_FALSE(files.empty()) << "no generated corpus at " << VEK_GENERATED_CORPUS_DIR;
    int checked = 0;
    for (const auto& file : files) {
        std::vector<Bytes> rows;
        if (!ReadRows(file, &rows) || rows.empty()) continue;  // the corpora's broken files
        Bytes input;
        std::vector<size_t> pieces;
        for (const auto& row : rows) {
            input.insert(input.end(), row.begin(), row.end());
            pieces.push_back(row.size());
            if (input.size() > (1u << 20)) break;  // a megabyte of each large image is plenty
        }
        const Bytes fast = Compress(input, false, pieces);
        ZlibResult r = ZlibInflate(fast);
        EXPECT_EQ(r.status, Z_STREAM_END) << file;
        EXPECT_TRUE(r.data == input) << file;
        EXPECT_TRUE(fast == Compress(input, true, pieces)) << file;
        checked++;
    }
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace vek
