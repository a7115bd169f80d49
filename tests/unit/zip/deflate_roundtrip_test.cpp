// Streams of the compressor decode with the engine's own inflate to the
// bytes that went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deflate_support.h"
#include "zip/zip.h"

namespace vek {
namespace {

using Bytes = std::vector<uint8_t>;
using deflate_test::InflateAll;

// Compresses as the page writer does: through the engine's stream, in
// pieces of `piece` bytes and output areas of `areaSize`.
Bytes CompressThroughStream(ZipStream* stream, const Bytes& input, size_t piece, int32_t areaSize) {
    Bytes out;
    Bytes area(static_cast<size_t>(areaSize));
    ZipSetOutput(stream, area.data(), areaSize);
    // Feeds one piece and steps until the stream stops asking for room. The first result other
    // than ZIP_OUTPUT_FULL goes back to the caller, which knows whether it wanted more input or
    // the end.
    auto run = [&](const uint8_t* bytes, size_t count) {
        ZipSetInput(stream, bytes, int32_t(count));
        for (;;) {
            // After a full area the input is not set again: the stream keeps its place in the
            // piece, and setting it anew would feed the same bytes twice.
            const ZipResult r = ZipCompressStream(stream);
            if (r != ZIP_OUTPUT_FULL) {
                // On ZIP_NEED_INPUT nothing is copied, because the area is only partly filled and
                // the next piece goes on writing behind those bytes. Only the end of the stream
                // takes a partial area.
                if (r == ZIP_STREAM_END) out.insert(out.end(), area.data(), area.data() + ZipOutputUsed(stream));
                return r;
            }
            // A full area counts whole, and must be copied before the same memory is handed back
            // for the next bytes.
            out.insert(out.end(), area.begin(), area.end());
            ZipSetOutput(stream, area.data(), areaSize);
        }
    };
    // The last piece may be short: 10 bytes in pieces of 4 go in as 4, 4 and 2. A piece of zero
    // would never advance.
    for (size_t at = 0; at < input.size(); at += piece) {
        if (run(input.data() + at, std::min(piece, input.size() - at)) != ZIP_NEED_INPUT) return Bytes{};
    }
    // A step without input is the finish request, which writes the last block and the checksum.
    // Output cut short by a failure is dropped, so an empty result means failure.
    if (run(nullptr, 0) != ZIP_STREAM_END) out.clear();
    return out;
}

Bytes CompressThroughStream(const Bytes& input, size_t piece, int32_t areaSize, uint32_t options = 0) {
    ZipStream* stream = ZipStreamCreate(ZipStreamKind::Deflate, options);
    if (!stream) return Bytes{};
    Bytes out = CompressThroughStream(stream, input, piece, areaSize);
    ZipStreamFree(stream);
    return out;
}

// A level is set on a compressor stream before its first step, and its
// resets keep it: a reset stream writes what a fresh one at that level does.
TEST(DeflateRoundTrip, StreamLevelIsKeptByResetsAndRefusedOnADecoder) {
    ZipStream* decoder = ZipStreamCreate(ZipStreamKind::Inflate, 0);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(ZipDeflateSetLevel(decoder, 6), ZIP_E_INVALID);
    ZipStreamFree(decoder);
    EXPECT_EQ(ZipDeflateSetLevel(nullptr, 6), ZIP_E_INVALID);

    const Bytes input = deflate_test::ImageRows(300, 200, 3, 9);
    for (int32_t level : {0, 3, 9, 12}) {
        deflate_test::CompressOptions options;
        options.level = level;
        // The expected bytes come from a run with other piece and area sizes than the two below,
        // so equality also needs output that does not depend on how the data is cut.
        const auto expected = deflate_test::CompressWith(input, options);
        ASSERT_EQ(expected.result, ZIP_STREAM_END) << level;
        ZipStream* stream = ZipStreamCreate(ZipStreamKind::Deflate, 0);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(ZipDeflateSetLevel(stream, level), ZIP_OK);
        EXPECT_TRUE(CompressThroughStream(stream, input, 5000, 999) == expected.bytes) << level;
        ZipStreamReset(stream);
        // No step has run since the reset, yet setting even the same level is refused. The
        // comparison that follows therefore rests on the level set before the first run.
        EXPECT_EQ(ZipDeflateSetLevel(stream, level), ZIP_E_INVALID) << "the reset kept the level";
        EXPECT_TRUE(CompressThroughStream(stream, input, 777, 4096) == expected.bytes) << level;
        ZipStreamFree(stream);
    }
}

TEST(DeflateRoundTrip, TheStreamCarriesAreasInAndPositionsOut) {
    const Bytes input = deflate_test::ImageRows(300, 200, 3, 9);
    for (bool reference : {false, true}) {
        deflate_test::CompressOptions options;
        options.reference = reference;
        options.pieces = {901};
        options.outputArea = 777;
        const auto direct = deflate_test::CompressWith(input, options);
        ASSERT_EQ(direct.result, ZIP_STREAM_END);
        // Both runs cut input and output alike, so a difference can only come from the stream's
        // handling of areas and positions.
        EXPECT_TRUE(CompressThroughStream(input, 901, 777, reference ? ZIP_REFERENCE_PATH : 0) == direct.bytes);
        Bytes decoded;
        ASSERT_TRUE(InflateAll(direct.bytes, &decoded));
        EXPECT_TRUE(decoded == input);
    }
}

// A stream answers only the steps of the coder it drives.
TEST(DeflateRoundTrip, AStreamRefusesTheOtherCodersSteps) {
    ZipStream* decoder = ZipStreamCreate(ZipStreamKind::Inflate, 0);
    ZipStream* compressor = ZipStreamCreate(ZipStreamKind::Deflate, 0);
    ASSERT_NE(decoder, nullptr);
    ASSERT_NE(compressor, nullptr);
    // Neither stream has been given input or output, so the refusals cannot depend on the areas.
    EXPECT_EQ(ZipCompressStream(decoder), ZIP_E_INVALID);
    EXPECT_EQ(ZipInflateStream(compressor), ZIP_E_INVALID);
    EXPECT_EQ(ZipInflateDrainStream(compressor), ZIP_E_INVALID);
    EXPECT_EQ(ZipInflateStream(nullptr), ZIP_E_INVALID);
    EXPECT_EQ(ZipCompressStream(nullptr), ZIP_E_INVALID);
    ZipStreamFree(decoder);
    ZipStreamFree(compressor);
    // There is no result to check here: the test only needs both calls to return.
    ZipStreamFree(nullptr);
    ZipStreamReset(nullptr);
}

// A reset takes a stream stopped anywhere, failed included, back to where
// its creation left it, options kept: the next stream comes out as from a
// new one.
TEST(DeflateRoundTrip, AResetStreamWorksAsANewOne) {
    const Bytes input = deflate_test::ImageRows(200, 300, 3, 4);  // several blocks
    for (uint32_t options : {0u, ZIP_REFERENCE_PATH}) {
        SCOPED_TRACE(options);
        const Bytes fresh = CompressThroughStream(input, 1000, 500, options);
        // A failed run gives an empty vector, and two failures would compare as equal below.
        ASSERT_FALSE(fresh.empty());
        ZipStream* stream = ZipStreamCreate(ZipStreamKind::Deflate, options);
        ASSERT_NE(stream, nullptr);
        uint8_t area[100];
        ZipSetOutput(stream, area, sizeof area);
        ZipSetInput(stream, input.data(), 50000);
        ASSERT_EQ(ZipCompressStream(stream), ZIP_OUTPUT_FULL);  // stopped inside a block
        ZipStreamReset(stream);
        // The stopped run left the stream with a partly read input and a full area; the helper
        // sets both anew before its first step.
        EXPECT_TRUE(CompressThroughStream(stream, input, 1000, 500) == fresh);
        ZipStreamFree(stream);
    }

    // The decoder, stopped part-way, then failed on a bad trailer it checks.
    Bytes good = CompressThroughStream(input, 4096, 8192);
    Bytes badTrailer = good;
    // The stream ends with the low byte of its Adler-32, so the compressed data still decodes and
    // only the checksum comparison can fail.
    badTrailer.back() ^= 1;
    ZipStream* decoder = ZipStreamCreate(ZipStreamKind::Inflate, ZIP_CHECK_ADLER);
    ASSERT_NE(decoder, nullptr);
    uint8_t area[1000];
    ZipSetOutput(decoder, area, sizeof area);
    ZipSetInput(decoder, good.data(), 600);
    const ZipResult partWay = ZipInflateStream(decoder);
    // With 600 bytes in and room for 1000 out, either side may run out first.
    EXPECT_TRUE(partWay == ZIP_OUTPUT_FULL || partWay == ZIP_NEED_INPUT) << partWay;
    ZipStreamReset(decoder);
    Bytes decoded;
    EXPECT_FALSE(InflateAll(decoder, badTrailer, &decoded));  // the check is kept
    ZipStreamReset(decoder);
    // The failed run may have left decoded bytes behind.
    decoded.clear();
    EXPECT_TRUE(InflateAll(decoder, good, &decoded));
    EXPECT_TRUE(decoded == input);
    ZipStreamFree(decoder);
}

TEST(DeflateRoundTrip, OwnInflateRestoresTheInput) {
    // The sizes sit around the 32768-byte block: exactly one block, one byte more, which needs a
    // second, and 300000 bytes, which make nine full blocks and 5088 bytes.
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"one byte", Bytes{42}},
        {"abc", Bytes{'a', 'b', 'c'}},
        {"block", deflate_test::RandomBytes(32768, 1, 7)},
        {"block plus one", deflate_test::RepetitiveBytes(32769, 2)},
        {"random", deflate_test::RandomBytes(300000, 3)},
        {"repetitive", deflate_test::RepetitiveBytes(3000000, 4)},
        {"one value", Bytes(500000, 0)},
        {"rgb rows", deflate_test::ImageRows(800, 300, 3, 5)},
    };
    for (const auto& input : inputs) {
        deflate_test::CompressOptions options;
        // Pieces of 4097 do not line up with blocks: the first block ends 4089 bytes into the
        // eighth piece, leaving 8 bytes for the next block.
        options.pieces = {4097};
        auto compressed = deflate_test::CompressWith(input.second, options);
        ASSERT_EQ(compressed.result, ZIP_STREAM_END) << input.first;
        Bytes decoded;
        ASSERT_TRUE(InflateAll(compressed.bytes, &decoded)) << input.first;
        EXPECT_TRUE(decoded == input.second) << input.first;
    }
}

}  // namespace
}  // namespace vek
