// The shared libpng reference reader (tests/support/libpng_rows): its
// options reach libpng's transformations, interlaced files come out as their
// non-interlaced twins, and the check-skipping options really skip the
// checks (the benchmarks' "-nocheck" peers rely on that).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/libpng_rows.h"

namespace {

using vek_test_support::LibpngImage;
using vek_test_support::LibpngOptions;
using vek_test_support::ReadWithLibpng;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, the same as an empty file, and REQUIRE_SUITE
// turns that into a skipped test.
Bytes Suite(const std::string& name) {
    Bytes bytes;
    if (FILE* f = std::fopen((std::string(VEK_CORPUS_DIR) + "/pngsuite/" + name).c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// GTEST_SKIP returns from the function it is expanded in, so this belongs directly in a TEST body
// and not in a helper that returns a value.
#define REQUIRE_SUITE(bytes) \
    if ((bytes).empty()) GTEST_SKIP() << "no PngSuite at " VEK_CORPUS_DIR

// For files that must decode. The check is EXPECT because the function returns a value, so after
// an error the caller carries on with whatever the image then holds.
LibpngImage Read(const Bytes& file, const LibpngOptions& options) {
    LibpngImage image;
    EXPECT_EQ(ReadWithLibpng(file, options, image), "");
    return image;
}

// The index i counts samples, not pixels: callers multiply the width by the channels. 16-bit
// samples are stored high byte first.
uint32_t Sample(const LibpngImage& image, size_t y, size_t i, int bits) {
    const uint8_t* row = image.rows.data() + y * image.rowBytes;
    if (bits == 16) return uint32_t(row[2 * i]) << 8 | row[2 * i + 1];
    if (bits == 8) return row[i];
    const size_t bit = i * size_t(bits);
    // Samples of 1, 2 or 4 bits never straddle a byte and start at its high end. With 2 bits and i
    // = 1, bit is 2 and the shift is 4, so 0x1B (00 01 10 11) gives 1.
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

LibpngOptions With(std::function<void(LibpngOptions&)> set) {
    LibpngOptions o;
    set(o);
    return o;
}

TEST(LibpngReference, InterlacedFilesGiveTheRowsOfTheirTwins) {
    REQUIRE_SUITE(Suite("basn0g01.png"));
    const char* kinds[] = {"0g01", "0g02", "0g04", "0g08", "0g16", "2c08", "2c16", "3p01", "3p02",
                           "3p04", "3p08", "4a08", "4a16", "6a08", "6a16"};
    // The second form makes every layout arrive with at least one byte per sample, so rows are
    // compared both packed and unpacked.
    const LibpngOptions forms[] = {LibpngOptions(), With([](LibpngOptions& o) { o.scale16 = o.unpack = true; })};
    for (const char* kind : kinds) {
        for (const LibpngOptions& form : forms) {
            const LibpngImage plain = Read(Suite(std::string("basn") + kind + ".png"), form);
            const LibpngImage interlaced = Read(Suite(std::string("basi") + kind + ".png"), form);
            // Shows that the file really was interlaced; otherwise two plain files could match and
            // prove nothing.
            EXPECT_EQ(interlaced.interlace, 1) << kind;
            EXPECT_EQ(interlaced.rowBytes, plain.rowBytes) << kind;
            EXPECT_TRUE(interlaced.rows == plain.rows) << kind;
        }
    }
}

TEST(LibpngReference, OptionsApplyTheSampleTransformations) {
    struct Case {
        const char* file;
        LibpngOptions options;
        int bitsIn;   // of the default read
        int bitsOut;  // of the transformed read
        std::function<uint32_t(uint32_t)> expected;  // transformed sample from the default one
    };
    // For 16 bits, v = 128 gives 65535 >> 16 = 0 and v = 129 gives 65790 >> 16 = 1, though both
    // have a high byte of 0. The gray factors map the largest sample to 255: 3 * 85 and 15 * 17.
    const Case cases[] = {
        {"basn0g16.png", With([](LibpngOptions& o) { o.scale16 = true; }), 16, 8,
         [](uint32_t v) { return (v * 255 + 32895) >> 16; }},  // rounded to nearest, not the high byte
        {"basn2c16.png", With([](LibpngOptions& o) { o.scale16 = true; }), 16, 8,
         [](uint32_t v) { return (v * 255 + 32895) >> 16; }},
        {"basn0g02.png", With([](LibpngOptions& o) { o.unpack = true; }), 2, 8, [](uint32_t v) { return v; }},
        {"basn3p02.png", With([](LibpngOptions& o) { o.unpack = true; }), 2, 8, [](uint32_t v) { return v; }},
        {"basn0g02.png", With([](LibpngOptions& o) { o.expandGrayTo8 = true; }), 2, 8,
         [](uint32_t v) { return v * 85; }},
        {"basn0g04.png", With([](LibpngOptions& o) { o.expandGrayTo8 = true; }), 4, 8,
         [](uint32_t v) { return v * 17; }},
        // Palette indices are not gray: expansion leaves them packed.
        {"basn3p02.png", With([](LibpngOptions& o) { o.expandGrayTo8 = true; }), 2, 2, [](uint32_t v) { return v; }},
    };
    REQUIRE_SUITE(Suite("basn0g16.png"));
    for (const Case& c : cases) {
        const Bytes file = Suite(c.file);
        const LibpngImage before = Read(file, LibpngOptions());
        const LibpngImage after = Read(file, c.options);
        // Colour type 2 is RGB; the other files in the table are gray or palette, with one sample
        // per pixel.
        const size_t channels = before.colorType == 2 ? 3 : 1;
        // This must stop the test on a mismatch, since the loops below index rows by the expected
        // layout. Packed rows round up to whole bytes: 5 samples of 2 bits take (10 + 7) / 8 = 2.
        ASSERT_EQ(after.rowBytes, (before.width * channels * size_t(c.bitsOut) + 7) / 8) << c.file;
        int wrong = 0;
        for (size_t y = 0; y < before.height; y++)
            for (size_t i = 0; i < before.width * channels; i++)
                wrong += Sample(after, y, i, c.bitsOut) != c.expected(Sample(before, y, i, c.bitsIn));
        EXPECT_EQ(wrong, 0) << c.file;
    }
}

// basn0g08 with one byte of its Adler-32 changed, and the IDAT CRC left
// stale by that change.
Bytes WithBadAdler32(Bytes file) {
    // Chunks start after the 8-byte signature. Each has 12 bytes besides its data (length, type,
    // CRC), so the bound keeps the header reads inside the file.
    for (size_t pos = 8; pos + 12 <= file.size();) {
        const size_t length = size_t(file[pos]) << 24 | size_t(file[pos + 1]) << 16 | size_t(file[pos + 2]) << 8 |
                              file[pos + 3];
        if (std::string(file.begin() + long(pos) + 4, file.begin() + long(pos) + 8) == "IDAT") {
            // Data begins 8 bytes into the chunk. The first IDAT is the one changed, so the whole
            // compressed stream has to sit in it.
            file[pos + 8 + length - 1] ^= 0x01;  // the last byte of the stream is the Adler-32's
            return file;
        }
        pos += 12 + length;
    }
    ADD_FAILURE() << "no IDAT";
    return file;
}

TEST(LibpngReference, TheCheckOptionsSkipOnlyTheirChecks) {
    const Bytes good = Suite("basn0g08.png");
    REQUIRE_SUITE(good);
    const Bytes bad = WithBadAdler32(good);
    const LibpngImage expected = Read(good, LibpngOptions());
    struct Case {
        const char* name;
        LibpngOptions options;
        bool reads;
    };
    // The one changed byte breaks both checksums, so each option alone must still fail on the
    // other check. Only the last case can read the file.
    const Case cases[] = {
        {"every check", LibpngOptions(), false},
        {"CRC ignored", With([](LibpngOptions& o) { o.ignoreCrc = true; }), false},
        {"Adler-32 ignored", With([](LibpngOptions& o) { o.ignoreAdler32 = true; }), false},
        {"both ignored", With([](LibpngOptions& o) { o.ignoreCrc = o.ignoreAdler32 = true; }), true},
    };
    for (const Case& c : cases) {
        LibpngImage image;
        // Called directly because Read would report the expected errors as test failures.
        const std::string error = ReadWithLibpng(bad, c.options, image);
        EXPECT_EQ(error.empty(), c.reads) << c.name << ": " << error;
        if (c.reads) {
            // The change touched only a checksum, so the pixels must equal those of the good file.
            EXPECT_TRUE(image.rows == expected.rows) << c.name;
        }
    }
}

}  // namespace
