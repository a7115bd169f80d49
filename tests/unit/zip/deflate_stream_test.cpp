// The compression driver: framing, block boundaries, the calling protocol
// with any piece and area sizes, the fast path against the reference path,
// and allocation failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deflate_support.h"
#include "memory/blocks.h"
#include "zip/deflate_block.h"
#include "zip/deflate_state.h"
#include "zip/zip.h"

namespace vek {
namespace {

using deflate_test::CompressOptions;
using deflate_test::CompressWith;
using deflate_test::FirstBlockHeader;
using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& input, bool reference = false) {
    CompressOptions options;
    options.reference = reference;
    auto out = CompressWith(input, options);
    EXPECT_EQ(out.result, ZIP_STREAM_END) << out.failure;
    return out.bytes;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(DeflateStream, ThreeLettersGiveTheKnownStream) {
    for (bool reference : {true, false}) {
        Bytes out = Compress(Text("abc"), reference);
        ASSERT_GE(out.size(), 8u);
        EXPECT_EQ(out[0], 0x78);
        EXPECT_EQ(out[1], 0x9C);
        auto header = FirstBlockHeader(out);
        EXPECT_EQ(header.header, 5u);  // final, dynamic
        EXPECT_EQ(header.hlit, 257u);  // end-of-block is the highest used symbol
        EXPECT_EQ(header.hdist, 1u);   // no copies: one zero length
        EXPECT_EQ(Bytes(out.end() - 4, out.end()), (Bytes{0x02, 0x4D, 0x01, 0x27}));
        const Bytes golden = {0x78, 0x9C, 0x05, 0x80, 0x01, 0x09, 0x00, 0x00, 0x00, 0x40,
                              0xB6, 0xE2, 0xFF, 0x07, 0x61, 0x03, 0x02, 0x4D, 0x01, 0x27};
        EXPECT_EQ(out, golden);
    }
}

TEST(DeflateStream, OneByteBlockUsesOneBitCodes) {
    Bytes out = Compress(Text("x"));
    auto header = FirstBlockHeader(out);
    EXPECT_EQ(header.header, 5u);
    EXPECT_EQ(header.hlit, 257u);
    EXPECT_EQ(header.hdist, 1u);
    deflate_test::BitReader r(out, 2);
    r.Read(17);
    // Code-length code lengths in the fixed order 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15.
    std::vector<uint32_t> order(header.hclen);
    for (auto& v : order) v = r.Read(3);
    // Lengths used: 0 (zeros), 1 ('x' and end-of-block), and 18 for the long zero runs.
    EXPECT_NE(order[2], 0u);  // 18
    EXPECT_NE(order[3], 0u);  // 0
    EXPECT_EQ(header.hclen, 18u);  // the order reaches symbol 1 at its 18th entry
    EXPECT_NE(order[17], 0u);
}

TEST(DeflateStream, BlockHeadersMarkOnlyTheLastBlockFinal) {
    // 32768 bytes fit one final block; one byte more makes the first block non-final.
    auto rows = deflate_test::ImageRows(1000, 40, 1, 3);
    EXPECT_EQ(FirstBlockHeader(Compress(Bytes(rows.begin(), rows.begin() + 32768))).header, 5u);
    EXPECT_EQ(FirstBlockHeader(Compress(Bytes(rows.begin(), rows.begin() + 32769))).header, 4u);
}

TEST(DeflateStream, AnyPieceAndAreaSizeGivesTheSameStream) {
    const Bytes input = deflate_test::RepetitiveBytes(70000, 11);
    const Bytes expected = Compress(input);
    struct Shape {
        std::vector<size_t> pieces;
        int32_t area;
    };
    const std::vector<Shape> shapes = {{{1}, 8192}, {{}, 1}, {{1}, 1}, {{32769, 1000}, 7}, {{333}, 8192}, {{}, 3}};
    for (const auto& shape : shapes) {
        for (bool reference : {false, true}) {
            CompressOptions options;
            options.pieces = shape.pieces;
            options.outputArea = shape.area;
            options.reference = reference;
            auto out = CompressWith(input, options);
            ASSERT_EQ(out.result, ZIP_STREAM_END) << out.failure << " area " << shape.area;
            EXPECT_EQ(out.bytes, expected) << "area " << shape.area << " reference " << reference;
        }
    }
}

// Runs of one repeated pixel of 1 to 4 bytes with random colours and run
// lengths: chains whose strings recur 1, 2, 3 or 4 positions apart.
Bytes PixelRuns(size_t n, uint64_t seed) {
    deflate_test::Lcg g(seed);
    Bytes v;
    while (v.size() < n) {
        const size_t width = 1 + g.Next() % 4;
        uint8_t pixel[4];
        for (auto& b : pixel) b = uint8_t(g.Next() % 6);  // few colours: they come back often
        const size_t run = 1 + g.Next() % 80;
        for (size_t k = 0; k < run * width; k++) v.push_back(pixel[k % width]);
    }
    v.resize(n);
    return v;
}

TEST(DeflateStream, FastPathWritesTheReferenceBytes) {
    std::vector<std::pair<std::string, Bytes>> inputs = {
        {"empty-ish", Text("q")},
        {"two", Text("zz")},
        {"block minus one", deflate_test::RandomBytes(32767, 1, 4)},
        {"block", deflate_test::RepetitiveBytes(32768, 2)},
        {"block plus one", deflate_test::RepetitiveBytes(32769, 3)},
        {"block plus two", deflate_test::RandomBytes(32770, 4, 16)},
        {"random", deflate_test::RandomBytes(200000, 5)},
        {"small alphabet", deflate_test::RandomBytes(150000, 6, 3)},
        {"repetitive", deflate_test::RepetitiveBytes(600000, 7)},
        {"one value", Bytes(100000, 0xAB)},
        {"gray rows", deflate_test::ImageRows(640, 200, 1, 8)},
        {"rgb rows", deflate_test::ImageRows(500, 120, 3, 9)},
        {"all ones", Bytes(300000, 0xFF)},  // the checksum's sums at their largest
        {"pixel runs", PixelRuns(400000, 10)},
    };
    for (const auto& input : inputs) {
        Bytes fast = Compress(input.second, false);
        Bytes reference = Compress(input.second, true);
        EXPECT_EQ(fast, reference) << input.first;
        EXPECT_EQ(Bytes(fast.end() - 4, fast.end()),
                  (Bytes{uint8_t(deflate_test::Adler32(input.second) >> 24),
                         uint8_t(deflate_test::Adler32(input.second) >> 16),
                         uint8_t(deflate_test::Adler32(input.second) >> 8), uint8_t(deflate_test::Adler32(input.second))}))
            << input.first;
    }
}

// The checksum's forms over lengths around the 16- and 32-byte steps and
// the 5552-byte runs, at every alignment, from starting values whose sums
// sit just below the modulus, on bytes that make the sums largest and on
// mixed ones: each vector form where the processor runs it, and the one
// chosen for this processor.
TEST(DeflateStream, ChecksumFormsAgree) {
    const Bytes ones(3 * 5552 + 64, 0xFF);
    const Bytes mixed = deflate_test::RandomBytes(3 * 5552 + 64, 11);
    const int32_t lengths[] = {0,    1,    7,    8,    15,   16,   17,       31,       32,           33,
                               63,   64,   65,   5535, 5536, 5537, 5551,     5552,     5553,         5552 + 16,
                               5568, 5600, 11071, 11072, 11073, 2 * 5552 + 17, 3 * 5552};
    const uint32_t starts[] = {1, 0, (65520u << 16) | 65520u, (12345u << 16) | 65000u};
    std::vector<ZipAdler32Fn> forms = {ZipAdler32Eight, ZipAdler32Best()};
#if VEK_BUILD_X86
    if (PlatformHasSse2()) forms.push_back(ZipAdler32Sse2);
    if (PlatformHasSsse3()) forms.push_back(ZipAdler32Ssse3);
#endif
    EXPECT_EQ(ZipAdler32Best()(1, nullptr, 0), 1u);
    for (const Bytes* data : {&ones, &mixed}) {
        for (int32_t length : lengths) {
            for (int32_t offset = 0; offset < 4; offset++) {
                for (uint32_t start : starts) {
                    const uint8_t* bytes = data->data() + offset;
                    const uint32_t plain = ZipAdler32Plain(start, bytes, length);
                    for (size_t form = 0; form < forms.size(); form++)
                        EXPECT_EQ(forms[form](start, bytes, length), plain) << length << " " << offset << " " << form;
                }
            }
        }
    }
}

// The end-of-block code of a non-final block fills the area exactly, after
// the block took the last input byte; the next call carries no input and
// must not be taken as a finish request.
TEST(DeflateStream, FullAreaAtTheEndOfANonFinalBlockIsNotAFinishRequest) {
    for (bool reference : {false, true}) {
        for (uint64_t seed = 1; seed < 40; seed++) {
            const Bytes input = deflate_test::RepetitiveBytes(40000, seed);
            // Probe with one-byte areas for the byte that the end-of-block code completes.
            deflate_test::ManualCompressor probe(1, reference);
            probe.state->inputPos = input.data();
            probe.state->inputCount = 32769;
            size_t written = 0, endOfBlockByte = 0;
            for (;;) {
                int32_t r = ZipCompress(probe.state);
                if (r != ZIP_OUTPUT_FULL) break;
                written++;
                if (probe.state->resumeAfterBlock) {
                    endOfBlockByte = written;
                    break;
                }
                probe.Reset();
            }
            if (!endOfBlockByte) continue;  // the code ended inside a byte: try other data

            const Bytes expected = Compress(input, reference);
            // An area of exactly that many bytes, first piece ending with the block's last byte.
            deflate_test::ManualCompressor c(int32_t(endOfBlockByte), reference);
            c.state->inputPos = input.data();
            c.state->inputCount = 32769;
            ASSERT_EQ(ZipCompress(c.state), ZIP_OUTPUT_FULL);
            ASSERT_EQ(c.state->inputCount, 0);
            ASSERT_EQ(c.state->streamStep, StreamStep::Gather);
            Bytes out(c.area.begin(), c.area.end());
            c.Reset();
            EXPECT_EQ(ZipCompress(c.state), ZIP_NEED_INPUT);  // not the final block
            EXPECT_EQ(c.Used(), 0u);
            // The page goes on with the rest of its rows, then finishes.
            c.state->inputPos = input.data() + 32769;
            c.state->inputCount = int32_t(input.size() - 32769);
            int32_t r;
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
            EXPECT_EQ(out, expected);
            return;
        }
        ADD_FAILURE() << "no input made the end-of-block code complete a byte";
    }
}

TEST(DeflateStream, AreaFillingInsideTheChecksumResumes) {
    const Bytes input = Text("The checksum goes out one byte per step.");
    const Bytes expected = Compress(input);
    deflate_test::ManualCompressor c(int32_t(expected.size() - 2));
    c.state->inputPos = input.data();
    c.state->inputCount = int32_t(input.size());
    EXPECT_EQ(ZipCompress(c.state), ZIP_NEED_INPUT);
    c.state->inputCount = 0;
    EXPECT_EQ(ZipCompress(c.state), ZIP_OUTPUT_FULL);
    Bytes out(c.area.begin(), c.area.end());
    c.Reset();
    EXPECT_EQ(ZipCompress(c.state), ZIP_STREAM_END);
    out.insert(out.end(), c.area.begin(), c.area.begin() + long(c.Used()));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(ZipCompress(c.state), ZIP_STREAM_END);  // stays finished
    EXPECT_EQ(c.state->blockBufferBlock, nullptr);
}

TEST(DeflateStream, FinishWithoutAnyInputNeverEnds) {
    deflate_test::ManualCompressor c(64);
    c.state->inputCount = 0;
    EXPECT_EQ(ZipCompress(c.state), ZIP_NEED_INPUT);
    EXPECT_EQ(ZipCompress(c.state), ZIP_NEED_INPUT);
    ASSERT_EQ(c.Used(), 2u);
    EXPECT_EQ(c.area[0], 0x78);
    EXPECT_EQ(c.area[1], 0x9C);
}

TEST(DeflateStream, CallWithoutOutputRoomWritesNothing) {
    deflate_test::ManualCompressor c(16);
    const Bytes input = Text("abc");
    c.state->inputPos = input.data();
    c.state->inputCount = 3;
    c.state->outputFree = 0;
    EXPECT_EQ(ZipCompress(c.state), ZIP_OUTPUT_FULL);
    EXPECT_EQ(c.Used(), 0u);
    c.state->inputCount = -5;  // a negative count is no input
    c.Reset();
    EXPECT_EQ(ZipCompress(c.state), ZIP_NEED_INPUT);
    EXPECT_EQ(c.Used(), 2u);
}

TEST(DeflateStream, FreeAcceptsNullAndAStateThatNeverRan) {
    const int32_t live = VekMemLive().Total();
    ZipDeflateFree(nullptr);
    ZipDeflateFree(ZipDeflateCreate());
    EXPECT_EQ(VekMemLive().Total(), live);
}

// Every allocation of the compressor, made to fail in turn: the run ends with
// ZIP_E_NO_MEMORY and ZipDeflateFree leaves nothing behind.
TEST(DeflateStream, EveryAllocationFailureEndsCleanly) {
    const Bytes input = deflate_test::RepetitiveBytes(70000, 21);  // three blocks
    for (bool reference : {false, true}) {
        const Bytes expected = Compress(input, reference);
        int32_t failures = 0;
        const int32_t live = VekMemLive().Total();
        for (int32_t k = 0;; k++) {
            ASSERT_EQ(VekMemLive().Total(), live);
            VekMemFailAfter(k);
            CompressOptions options;
            options.reference = reference;
            options.pieces = {5000};
            auto out = CompressWith(input, options);
            const bool injected = VekMemFailAfter(-1) < 0;
            EXPECT_EQ(VekMemLive().Total(), live) << "allocation " << k;
            if (!injected) {
                EXPECT_EQ(out.result, ZIP_STREAM_END);
                EXPECT_EQ(out.bytes, expected);
                break;
            }
            // A block that is only a speed-up (a code list's symbol index) may
            // be refused without harm: then the same bytes come out.
            if (out.result == ZIP_STREAM_END) {
                EXPECT_EQ(out.bytes, expected) << "allocation " << k;
                continue;
            }
            EXPECT_EQ(out.result, ZIP_E_NO_MEMORY) << "allocation " << k << ": " << out.failure;
            failures++;
        }
        // State, block and token buffers, a hash and three trees, and on the
        // reference path the chunks and the blocks' code lists.
        EXPECT_GE(failures, reference ? 30 : 11);
    }
}

// Allocations of a whole stream on the default path, as the fail-after hook
// counts them.
int32_t AllocationsOf(const Bytes& input) {
    constexpr int32_t BUDGET = 1 << 30;
    VekMemFailAfter(BUDGET);
    const auto out = deflate_test::CompressWith(input, {});
    const int32_t left = VekMemFailAfter(-1);
    EXPECT_EQ(out.result, ZIP_STREAM_END) << out.failure;
    return BUDGET - left;
}

// The hash and the trees are the stream's, not the block's: the system heap
// of the 32-bit build returns blocks of the hash's size to the system, and
// taking them again for every block cost a page fault per page.
TEST(DeflateStream, WorkAreasAreAllocatedOncePerStream) {
    const int32_t oneBlock = AllocationsOf(deflate_test::RepetitiveBytes(20000, 8));
    EXPECT_EQ(AllocationsOf(deflate_test::RepetitiveBytes(5 * ZIP_BLOCK_LENGTH + 100, 8)), oneBlock);

    // Held between blocks, released with the last one: once the stream has
    // ended the record holds no more than before.
    const Bytes input = deflate_test::RandomBytes(ZIP_BLOCK_LENGTH + 10, 9, 8);
    deflate_test::ManualCompressor c(1 << 17);
    c.state->inputPos = input.data();
    c.state->inputCount = int32_t(input.size());
    ASSERT_EQ(ZipCompress(c.state), ZIP_NEED_INPUT);  // the first block is written
    EXPECT_NE(c.state->matchHash, nullptr);
    EXPECT_NE(c.state->literalTree, nullptr);
    c.state->inputCount = 0;
    ASSERT_EQ(ZipCompress(c.state), ZIP_STREAM_END);
    EXPECT_EQ(c.state->matchHash, nullptr);
    EXPECT_EQ(c.state->literalTree, nullptr);
    EXPECT_EQ(c.state->distanceTree, nullptr);
    EXPECT_EQ(c.state->codeLengthTree, nullptr);
}

TEST(DeflateStream, FailedBlockCanBeRetriedWithoutLosingTables) {
    const Bytes input = deflate_test::RepetitiveBytes(1000, 5);
    deflate_test::ManualCompressor c(8192);
    c.state->inputPos = input.data();
    c.state->inputCount = int32_t(input.size());
    ASSERT_EQ(ZipCompress(c.state), ZIP_NEED_INPUT);
    c.state->inputCount = 0;
    const int32_t before = VekMemLive().Total();
    VekMemFailAfter(5);  // inside the block preparation
    EXPECT_EQ(ZipCompress(c.state), ZIP_E_NO_MEMORY);
    VekMemFailAfter(-1);
    EXPECT_EQ(ZipCompress(c.state), ZIP_STREAM_END);
    EXPECT_EQ(Bytes(c.area.begin(), c.area.begin() + long(c.Used())), Compress(input));
    EXPECT_LE(VekMemLive().Total(), before);
}

}  // namespace
}  // namespace vek
