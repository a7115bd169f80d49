// The shared libpng reference reader (tests/support/libpng_rows): its
// options reach libpng's transformations, interlaced files come out as their
// non-interlaced twins, and the check-skipping options really skip the
// checks (the benchmarks' "-nocheck" peers rely on that). Over the files of
// the generated corpus, and over PngSuite's basic files too when it is there.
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

Bytes FileBytes(const std::string& path) {
    Bytes bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// A colour type and depth, as PngSuite names it and as the generated corpus does.
struct Kind {
    const char* suite;
    const char* generated;
};
constexpr Kind kKinds[] = {{"0g01", "g1"},  {"0g02", "g2"},  {"0g04", "g4"}, {"0g08", "g8"}, {"0g16", "g16"},
                           {"2c08", "c8"},  {"2c16", "c16"}, {"3p01", "p1"}, {"3p02", "p2"}, {"3p04", "p4"},
                           {"3p08", "p8"},  {"4a08", "a8"},  {"4a16", "a16"}, {"6a08", "r8"}, {"6a16", "r16"}};

// Where the files of each kind come from: the generated corpus, whose plain
// and Adam7 files of one size are twins, and PngSuite's basic files.
enum class Source { Generated, PngSuite };

std::vector<Source> Sources() {
    std::vector<Source> sources = {Source::Generated};
    if (!FileBytes(std::string(VEK_CORPUS_DIR) + "/pngsuite/basn0g01.png").empty()) sources.push_back(Source::PngSuite);
    return sources;
}

const char* SourceName(Source source) { return source == Source::Generated ? "generated" : "PngSuite"; }

// The file of a kind (by its PngSuite name), plain or interlaced.
Bytes KindFile(Source source, const std::string& suiteKind, bool interlaced) {
    for (const Kind& k : kKinds) {
        if (suiteKind != k.suite) continue;
        const std::string path =
            source == Source::Generated
                ? std::string(VEK_GENERATED_CORPUS_DIR) + "/img-" + k.generated + (interlaced ? "-i" : "-n") + "-29x15.png"
                : std::string(VEK_CORPUS_DIR) + "/pngsuite/bas" + (interlaced ? "i" : "n") + k.suite + ".png";
        Bytes bytes = FileBytes(path);
        EXPECT_FALSE(bytes.empty()) << "no " << path;
        return bytes;
    }
    ADD_FAILURE() << "no kind " << suiteKind;
    return {};
}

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
    const LibpngOptions forms[] = {LibpngOptions(), With([](LibpngOptions& o) { o.scale16 = o.unpack = true; })};
    for (Source source : Sources()) {
        SCOPED_TRACE(SourceName(source));
        for (const Kind& kind : kKinds) {
            for (const LibpngOptions& form : forms) {
                const LibpngImage plain = Read(KindFile(source, kind.suite, false), form);
                const LibpngImage interlaced = Read(KindFile(source, kind.suite, true), form);
                EXPECT_EQ(interlaced.interlace, 1) << kind.suite;
                EXPECT_EQ(interlaced.rowBytes, plain.rowBytes) << kind.suite;
                EXPECT_TRUE(interlaced.rows == plain.rows) << kind.suite;
            }
        }
    }
}

TEST(LibpngReference, OptionsApplyTheSampleTransformations) {
    struct Case {
        const char* kind;
        LibpngOptions options;
        int bitsIn;   // of the default read
        int bitsOut;  // of the transformed read
        std::function<uint32_t(uint32_t)> expected;  // transformed sample from the default one
    };
    const Case cases[] = {
        {"0g16", With([](LibpngOptions& o) { o.scale16 = true; }), 16, 8,
         [](uint32_t v) { return (v * 255 + 32895) >> 16; }},  // rounded to nearest, not the high byte
        {"2c16", With([](LibpngOptions& o) { o.scale16 = true; }), 16, 8,
         [](uint32_t v) { return (v * 255 + 32895) >> 16; }},
        {"0g02", With([](LibpngOptions& o) { o.unpack = true; }), 2, 8, [](uint32_t v) { return v; }},
        {"3p02", With([](LibpngOptions& o) { o.unpack = true; }), 2, 8, [](uint32_t v) { return v; }},
        {"0g02", With([](LibpngOptions& o) { o.expandGrayTo8 = true; }), 2, 8,
         [](uint32_t v) { return v * 85; }},
        {"0g04", With([](LibpngOptions& o) { o.expandGrayTo8 = true; }), 4, 8,
         [](uint32_t v) { return v * 17; }},
        // Palette indices are not gray: expansion leaves them packed.
        {"3p02", With([](LibpngOptions& o) { o.expandGrayTo8 = true; }), 2, 2, [](uint32_t v) { return v; }},
    };
    for (Source source : Sources()) {
        SCOPED_TRACE(SourceName(source));
        for (const Case& c : cases) {
            const Bytes file = KindFile(source, c.kind, false);
            const LibpngImage before = Read(file, LibpngOptions());
            const LibpngImage after = Read(file, c.options);
            const size_t channels = before.colorType == 2 ? 3 : 1;
            ASSERT_EQ(after.rowBytes, (before.width * channels * size_t(c.bitsOut) + 7) / 8) << c.kind;
            int wrong = 0;
            for (size_t y = 0; y < before.height; y++)
                for (size_t i = 0; i < before.width * channels; i++)
                    wrong += Sample(after, y, i, c.bitsOut) != c.expected(Sample(before, y, i, c.bitsIn));
            EXPECT_EQ(wrong, 0) << c.kind;
        }
    }
}

// An 8-bit gray file with one byte of its Adler-32 changed, and the IDAT CRC
// left stale by that change.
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
    struct Case {
        const char* name;
        LibpngOptions options;
        bool reads;
    };
    const Case cases[] = {
        {"every check", LibpngOptions(), false},
        {"CRC ignored", With([](LibpngOptions& o) { o.ignoreCrc = true; }), false},
        {"Adler-32 ignored", With([](LibpngOptions& o) { o.ignoreAdler32 = true; }), false},
        {"both ignored", With([](LibpngOptions& o) { o.ignoreCrc = o.ignoreAdler32 = true; }), true},
    };
    for (Source source : Sources()) {
        SCOPED_TRACE(SourceName(source));
        const Bytes good = KindFile(source, "0g08", false);
        const Bytes bad = WithBadAdler32(good);
        const LibpngImage expected = Read(good, LibpngOptions());
        for (const Case& c : cases) {
            LibpngImage image;
            const std::string error = ReadWithLibpng(bad, c.options, image);
            EXPECT_EQ(error.empty(), c.reads) << c.name << ": " << error;
            if (c.reads) {
                EXPECT_TRUE(image.rows == expected.rows) << c.name;
            }
        }
    }
}

}  // namespace
