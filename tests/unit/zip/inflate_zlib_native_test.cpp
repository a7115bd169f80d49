// The decoder against streams made by zlib: every level and the special
// strategies, on compressible and random data, decoded in random input
// pieces into random output areas (1 byte .. 64 KB), must give zlib's own
// output; and the fast loop must match the step-by-step decoding on them,
// intact and damaged.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "unit/zip/inflate_support.h"

namespace vek {
namespace {

using namespace testing_inflate;

// Three helpers supply the material: zlib's one-shot compressor makes a stream, zlib's one-shot
// decompressor gives the reference output, and a seeded generator makes bytes that barely
// compress. The tests pass each stream to DecodeStream with two size sources, one cutting the
// input and one the output, and a flag that picks the fast loop (false) or the step-by-step
// decoding (true). Each size source is built from a seed, so a failing run can be repeated
// exactly. The last test also builds a stream by hand, bit by bit, because zlib's compressor would
// not write its bad copy.
Bytes ZlibCompress(const Bytes& data, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The spare byte lets a stream that is one byte too long show up in the returned size instead of
// failing for lack of room.
Bytes ZlibDecompress(const Bytes& stream, size_t expectedSize) {
    Bytes out(expectedSize + 1);
    uLongf size = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, stream.data(), uLong(stream.size())), Z_OK);
    out.resize(size);
    return out;
}

// The standard fixes mt19937's sequence, so a seed gives the same bytes on every platform.
Bytes RandomData(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

TEST(InflateVersusZlib, LevelsAndStrategies) {
    const Bytes inputs[] = {MixedData(400000, 31), RandomData(100000, 32)};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
    uint32_t seed = 1;
    for (const Bytes& data : inputs) {
        for (int strategy : strategies) {
            for (int level = 0; level <= 9; level++) {
                // The default strategy runs all ten levels, the others only 3, 6 and 9. Level 0
                // needs its own test because 0 % 3 is 0 as well. That makes 19 streams for each
                // input.
                if (strategy != Z_DEFAULT_STRATEGY && (level == 0 || level % 3 != 0)) continue;
                const Bytes stream = ZlibCompress(data, level, strategy);
                const Bytes reference = ZlibDecompress(stream, data.size());
                seed++;
                const Decoded d = DecodeStream(stream, RandomSizes(seed, 65536), RandomSizes(seed * 7, 65536), false);
                EXPECT_EQ(d.result, ZIP_STREAM_END) << "level " << level << " strategy " << strategy;
                EXPECT_TRUE(d.output == reference) << "level " << level << " strategy " << strategy;
            }
        }
    }
}

TEST(InflateVersusZlib, SeveralMegabytes) {
    Bytes data = MixedData(3 << 20, 33);
    const Bytes noise = RandomData(300000, 34);
    // The noise lands inside compressible data, so one stream has to move from matches to barely
    // compressible content and back.
    data.insert(data.begin() + 1000000, noise.begin(), noise.end());
    const Bytes stream = ZlibCompress(data, 6, Z_DEFAULT_STRATEGY);
    const Decoded d = DecodeStream(stream, RandomSizes(5, 65536), RandomSizes(6, 65536), false);
    EXPECT_EQ(d.result, ZIP_STREAM_END);
    EXPECT_TRUE(d.output == data);
}

TEST(InflateVersusZlib, FastLoopMatchesStepsOnZlibStreams) {
    const Bytes data = MixedData(120000, 35);
    std::mt19937 rng(36);
    for (int level : {1, 6, 9}) {
        const Bytes stream = ZlibCompress(data, level, Z_DEFAULT_STRATEGY);
        // Variant 0 stays intact, the others have one bit flipped, and 3, 7 and 11 are also cut
        // short.
        for (int variant = 0; variant < 12; variant++) {
            Bytes damaged = stream;
            if (variant > 0) {
                // Bits 0 to 15 are the zlib header and stay intact, so the damage gets past the
                // header check. With 100 bytes the range is 16 to 799, which includes the Adler-32
                // at the end; bit 21 is mask 0x20 in byte 2.
                const size_t bit = 16 + rng() % ((damaged.size() - 2) * 8);
                damaged[bit / 8] ^= uint8_t(1u << (bit % 8));
            }
            // The remainder is below the size, so at least one byte goes, and possibly all of
            // them.
            if (variant % 4 == 3) damaged.resize(rng() % damaged.size());
            const uint32_t seed = uint32_t(level * 100 + variant);
            // Both runs must build their size sources from the same seeds. Otherwise the calls
            // would be cut differently and could not be compared below.
            const Decoded fast = DecodeStream(damaged, RandomSizes(seed, 9000), RandomSizes(seed + 1, 65536), false);
            const Decoded slow = DecodeStream(damaged, RandomSizes(seed, 9000), RandomSizes(seed + 1, 65536), true);
            EXPECT_EQ(fast.result, slow.result) << level << "/" << variant;
            EXPECT_TRUE(fast.output == slow.output) << level << "/" << variant;
            EXPECT_TRUE(fast.calls == slow.calls) << level << "/" << variant;
            // Damaged streams have no known right output, so for them only agreement between the
            // two paths counts.
            if (variant == 0) {
                EXPECT_TRUE(fast.output == data);
            }
        }
    }
}

// Where zlib refuses a stream as data, so does the decoder: a copy from
// before the first byte ("invalid distance too far back"), and, when it is
// checked, a wrong Adler-32 ("incorrect data check").
TEST(InflateVersusZlib, RefusesWhatZlibRefuses) {
    const Bytes data = MixedData(5000, 37);
    Bytes good = ZlibCompress(data, 6, Z_DEFAULT_STRATEGY);
    Bytes badCheck = good;
    // The Adler-32 is stored high byte first at the very end, so this changes its lowest bit and
    // leaves the compressed data valid.
    badCheck.back() ^= 1;
    BitWriter w;
    PutZlibHeader(w);
    // Bits go in lowest first: 1 for the final block, then type 01 for fixed codes, which together
    // make 3.
    w.Put(3, 3);
    for (char c : std::string("abc")) FixedLiteralCode().Put(w, uint8_t(c));
    // Only three bytes come before this copy, so it reaches one byte before the start of the
    // output.
    PutMatch(w, FixedLiteralCode(), FixedDistanceCode(), 5, 4);
    FixedLiteralCode().Put(w, 256);
    Bytes tooFar = w.Finish();
    // These fill the place of the Adler-32, so that running out of input cannot be the reason for
    // the refusal.
    for (int k = 0; k < 4; k++) tooFar.push_back(0);
    const struct {
        const char* name;
        Bytes stream;
        int32_t result;
    } cases[] = {{"intact", good, ZIP_STREAM_END}, {"wrong check", badCheck, ZIP_E_CHECKSUM}, {"too far back", tooFar, ZIP_E_DATA}};
    for (const auto& c : cases) {
        Bytes out(data.size() + 16);
        uLongf size = uLongf(out.size());
        // zlib reports both faults as Z_DATA_ERROR, while the decoder tells them apart, so the
        // table holds the decoder's codes and zlib's are derived from them.
        EXPECT_EQ(uncompress(out.data(), &size, c.stream.data(), uLong(c.stream.size())),
                  c.result == ZIP_STREAM_END ? Z_OK : Z_DATA_ERROR)
            << c.name;
        for (bool stepwise : {false, true})
            EXPECT_EQ(DecodeStream(c.stream, Fixed(c.stream.size()), Fixed(1 << 16), stepwise, 50000000, true).result,
                      c.result)
                << c.name;
    }
}

}  // namespace
}  // namespace vek
