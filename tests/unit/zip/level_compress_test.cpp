// The level compressor: every level's streams decode to their input; the
// bytes depend neither on the pieces, nor on the areas, nor on the path;
// the protocol around full areas and the finish request; stored blocks;
// allocation failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deflate_support.h"
#include "memory/blocks.h"
#include "vekpng/codes.h"
#include "zip/deflate_state.h"
#include "zip/level_state.h"
#include "zip/zip.h"

namespace vek {
namespace {

using deflate_test::CompressOptions;
using deflate_test::CompressWith;
using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes CompressAt(const Bytes& input, int32_t level, bool reference = false) {
    CompressOptions options;
    options.level = level;
    options.reference = reference;
    auto out = CompressWith(input, options);
    EXPECT_EQ(out.result, ZIP_STREAM_END) << out.failure << " level " << level;
    return out.bytes;
}

Bytes AdlerBytes(const Bytes& data) {
    const uint32_t a = deflate_test::Adler32(data);
    return {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a)};
}

// Inputs that reach the units' and blocks' edges: a unit takes 64 KB (the
// stored level 65535 bytes, the optimal levels 128 KB) and waits for 1 KB
// beyond; blocks gather 32768 tokens; copies reach 32 KB back across units.
std::vector<std::pair<std::string, Bytes>> Inputs() {
    return {
        {"one byte", Text("q")},
        {"three", Text("abc")},
        {"four same", Text("zzzz")},
        {"short text", Text("the level compressor: the level compressor, the levels")},
        {"random", deflate_test::RandomBytes(140000, 5)},
        {"small alphabet", deflate_test::RandomBytes(150000, 6, 3)},
        {"repetitive", deflate_test::RepetitiveBytes(400000, 7)},
        {"one value", Bytes(300000, 0xAB)},
        {"gray rows", deflate_test::ImageRows(640, 200, 1, 8)},
        {"rgb rows", deflate_test::ImageRows(500, 120, 3, 9)},
        {"unit plus look-ahead", deflate_test::RepetitiveBytes(65536 + 1024, 3)},
        {"unit plus look-ahead plus one", deflate_test::RepetitiveBytes(65536 + 1025, 4)},
        {"two stored blocks plus one", deflate_test::RandomBytes(2 * 65535 + 1, 2, 64)},
        {"optimal unit plus look-ahead plus one", deflate_test::RepetitiveBytes(131072 + 1025, 5)},
    };
}

TEST(LevelCompress, EveryLevelGivesTheInputBack) {
    for (const auto& input : Inputs()) {
        for (int32_t level = ZIP_LEVEL_MIN; level <= ZIP_LEVEL_MAX; level++) {
            const Bytes stream = CompressAt(input.second, level);
            ASSERT_GE(stream.size(), 6u);
            EXPECT_EQ(stream[0], 0x78);
            EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0);
            EXPECT_EQ(Bytes(stream.end() - 4, stream.end()), AdlerBytes(input.second)) << input.first;
            Bytes decoded;
            ASSERT_TRUE(deflate_test::InflateAll(stream, &decoded)) << input.first << " level " << level;
            EXPECT_EQ(decoded, input.second) << input.first << " level " << level;
        }
    }
}

TEST(LevelCompress, FastPathWritesTheReferenceBytes) {
    for (const auto& input : Inputs()) {
        for (int32_t level = ZIP_LEVEL_MIN; level <= ZIP_LEVEL_MAX; level++)
            EXPECT_EQ(CompressAt(input.second, level, false), CompressAt(input.second, level, true))
                << input.first << " level " << level;
    }
}

TEST(LevelCompress, AnyPieceAndAreaSizeGivesTheSameStream) {
    const Bytes input = deflate_test::RepetitiveBytes(300000, 11);
    struct Shape {
        std::vector<size_t> pieces;
        int32_t area;
    };
    const std::vector<Shape> shapes = {{{1}, 8192}, {{}, 1}, {{65536 + 1023, 1}, 5}, {{333}, 8192}, {{}, 3},
                                       {{100000}, 65536}, {{7, 70000, 1}, 2}};
    for (int32_t level = ZIP_LEVEL_MIN; level <= ZIP_LEVEL_MAX; level++) {
        const Bytes expected = CompressAt(input, level);
        for (const auto& shape : shapes) {
            CompressOptions options;
            options.level = level;
            options.pieces = shape.pieces;
            options.outputArea = shape.area;
            options.reference = shape.area == 3;
            auto out = CompressWith(input, options);
            ASSERT_EQ(out.result, ZIP_STREAM_END) << out.failure << " level " << level << " area " << shape.area;
            EXPECT_EQ(out.bytes, expected) << "level " << level << " area " << shape.area;
        }
    }
}

// Also where the header alone fills the first area: that call, which
// carried no input, was the finish request, and the next one, after the
// area was drained, goes on with it (it once returned ZIP_NEED_INPUT).
TEST(LevelCompress, FinishWithoutAnyInputEndsAnEmptyStream) {
    for (int32_t level : {0, 1, 6, 9, 12}) {
        for (int32_t area : {8192, 1, 2, 3}) {
            CompressOptions options;
            options.level = level;
            options.outputArea = area;
            const auto out = CompressWith(Bytes{}, options);
            ASSERT_EQ(out.result, ZIP_STREAM_END) << out.failure << " level " << level << " area " << area;
            const uint8_t flags = level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 ? 0x9C : 0xDA;
            EXPECT_EQ(out.bytes, (Bytes{0x78, flags, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01})) << level;
        }
    }
}

TEST(LevelCompress, StoredLevelWritesTheBytesAsTheyCame) {
    EXPECT_EQ(CompressAt(Text("abc"), 0),
              (Bytes{0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x02, 0x4D, 0x01, 0x27}));
    // Blocks of 65535 bytes, the last one final and never empty.
    for (size_t n : {size_t(65535), size_t(65536), size_t(2 * 65535), size_t(200000)}) {
        const Bytes input = deflate_test::RandomBytes(n, 3);
        const Bytes stream = CompressAt(input, 0);
        size_t at = 2, covered = 0;
        bool final = false;
        while (!final) {
            ASSERT_LT(at + 5, stream.size());
            final = (stream[at] & 1) != 0;
            EXPECT_EQ(stream[at] >> 1, 0) << "stored, in its own byte";
            const size_t length = stream[at + 1] | size_t(stream[at + 2]) << 8;
            EXPECT_EQ(length ^ 0xFFFF, size_t(stream[at + 3] | stream[at + 4] << 8));
            EXPECT_EQ(length, std::min<size_t>(65535, n - covered));
            EXPECT_TRUE(std::equal(input.begin() + long(covered), input.begin() + long(covered + length),
                                   stream.begin() + long(at + 5)));
            covered += length;
            at += 5 + length;
        }
        EXPECT_EQ(covered, n);
        EXPECT_EQ(at + 4, stream.size());
    }
}

// Data that does not compress takes stored blocks at every level, a few
// bytes more than it has.
TEST(LevelCompress, IncompressibleInputCostsLittleMoreThanItsBytes) {
    const Bytes input = deflate_test::RandomBytes(300000, 17);
    for (int32_t level = ZIP_LEVEL_MIN; level <= ZIP_LEVEL_MAX; level++)
        EXPECT_LE(CompressAt(input, level).size(), input.size() + 6 + 5 * (input.size() / 32768 + 2)) << level;
}

TEST(LevelCompress, LevelIsSetOnceAndBeforeTheFirstStep) {
    deflate_test::ManualCompressor c(64);
    EXPECT_EQ(ZipDeflateStateSetLevel(nullptr, 6), ZIP_E_INVALID);
    EXPECT_EQ(ZipDeflateStateSetLevel(c.state, -1), ZIP_E_INVALID);
    EXPECT_EQ(ZipDeflateStateSetLevel(c.state, 13), ZIP_E_INVALID);
    EXPECT_EQ(ZipDeflateStateSetLevel(c.state, 6), 0);
    EXPECT_EQ(ZipDeflateStateSetLevel(c.state, 7), ZIP_E_INVALID);

    deflate_test::ManualCompressor started(64);
    const Bytes input = Text("abc");
    started.state->inputPos = input.data();
    started.state->inputCount = 3;
    ASSERT_EQ(ZipCompress(started.state), ZIP_NEED_INPUT);
    EXPECT_EQ(ZipDeflateStateSetLevel(started.state, 6), ZIP_E_INVALID);
}

// A unit is encoded after its input was all taken, and its bytes fill the
// area: the next call carries no input and must not be taken as a finish
// request.
TEST(LevelCompress, FullAreaAfterTheInputWasTakenIsNotAFinishRequest) {
    const Bytes input = deflate_test::RandomBytes(140000, 23);
    for (int32_t level : {0, 1, 6, 12}) {
        // A first piece that holds one unit and its look-ahead (the
        // optimal levels' units are twice as long) and fits the window.
        const int32_t first = level >= 10 ? 133000 : 69000;
        const Bytes expected = CompressAt(input, level);
        deflate_test::ManualCompressor c(8192);
        ASSERT_EQ(ZipDeflateStateSetLevel(c.state, level), 0);
        c.state->inputPos = input.data();
        c.state->inputCount = first;
        ASSERT_EQ(ZipCompress(c.state), ZIP_OUTPUT_FULL);
        ASSERT_EQ(c.state->inputCount, 0);
        Bytes out(c.area.begin(), c.area.end());
        int32_t r;
        for (;;) {
            c.Reset();
            r = ZipCompress(c.state);
            if (r != ZIP_OUTPUT_FULL) break;
            out.insert(out.end(), c.area.begin(), c.area.end());
        }
        ASSERT_EQ(r, ZIP_NEED_INPUT) << level;
        c.state->inputPos = input.data() + first;
        c.state->inputCount = int32_t(input.size()) - first;
        while ((r = ZipCompress(c.state)) == ZIP_OUTPUT_FULL) {
            out.insert(out.end(), c.area.begin(), c.area.end());
            c.Reset();
        }
        ASSERT_EQ(r, ZIP_NEED_INPUT);
        c.state->inputCount = 0;
        while ((r = ZipCompress(c.state)) == ZIP_OUTPUT_FULL) {
            out.insert(out.end(), c.area.begin(), c.area.end());
            c.Reset();
        }
        ASSERT_EQ(r, ZIP_STREAM_END);
        out.insert(out.end(), c.area.begin(), c.area.begin() + long(c.Used()));
        EXPECT_EQ(out, expected) << level;
        EXPECT_EQ(ZipCompress(c.state), ZIP_STREAM_END);  // stays finished
    }
}

// Every allocation of a level stream, made to fail in turn: the run ends
// with -4500 and ZipDeflateFree leaves nothing behind.
TEST(LevelCompress, EveryAllocationFailureEndsCleanly) {
    const Bytes input = deflate_test::RepetitiveBytes(150000, 21);
    for (int32_t level : {0, 1, 6, 12}) {
        const Bytes expected = CompressAt(input, level);
        const int32_t live = VekMemLive().Total();
        int32_t failures = 0;
        for (int32_t k = 0;; k++) {
            VekMemFailAfter(k);
            CompressOptions options;
            options.level = level;
            options.pieces = {5000};
            auto out = CompressWith(input, options);
            const bool injected = VekMemFailAfter(-1) < 0;
            EXPECT_EQ(VekMemLive().Total(), live) << "level " << level << " allocation " << k;
            if (!injected) {
                EXPECT_EQ(out.result, ZIP_STREAM_END);
                EXPECT_EQ(out.bytes, expected);
                break;
            }
            EXPECT_EQ(out.result, ZIP_E_NO_MEMORY) << "level " << level << " allocation " << k << ": " << out.failure;
            failures++;
        }
        EXPECT_GE(failures, 4) << level;  // the records and the buffers
    }
}

// Phrases that come back in many lengths give a position dozens of copies,
// each longer than the one before. They stay the copies of deeper search:
// the deepest level is no larger than the first optimal one. (The 3-byte
// copy, put first into a full list, once pushed the longest out of it:
// level 12 then took 62,980 bytes here against level 10's 61,467.)
TEST(LevelCompress, PositionsWithManyCopiesKeepTheLongest) {
    const Bytes input = deflate_test::RepetitiveBytes(300000, 7);
    EXPECT_LE(CompressAt(input, 12).size(), CompressAt(input, 10).size());
}

// A stream holds below 1 MB up to level 9 and below 16 MB beyond.
TEST(LevelCompress, MemoryPerStreamStaysWithinItsBound) {
    for (int32_t level = ZIP_LEVEL_MIN; level <= ZIP_LEVEL_MAX; level++)
        EXPECT_LT(ZipLevelMemoryBytes(level), level <= 9 ? size_t(1) << 20 : size_t(16) << 20) << level;
    EXPECT_GT(ZipLevelMemoryBytes(12), ZipLevelMemoryBytes(9));
}

// The default compressor is untouched by the level compressor beside it.
TEST(LevelCompress, WithoutALevelTheDefaultBytesStay) {
    const Bytes golden = {0x78, 0x9C, 0x05, 0x80, 0x01, 0x09, 0x00, 0x00, 0x00, 0x40,
                          0xB6, 0xE2, 0xFF, 0x07, 0x61, 0x03, 0x02, 0x4D, 0x01, 0x27};
    EXPECT_EQ(CompressAt(Text("abc"), -1), golden);
}

}  // namespace
}  // namespace vek
