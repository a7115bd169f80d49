// Every PngSuite file through the loaded driver: the files it supports decode
// completely, every other file gives the driver's code for it. Runs on both
// builds, so the Windows DLL and the native module are held to one table.
#include <cstring>

#include "conformance/conformance_support.h"
#include "conformance/pngsuite_pixels.h"

// Built only beside the corpus (VEK_HAVE_CORPUS): an extra check.
#if VEK_HAVE_CORPUS
namespace conformance {
namespace {

struct Expectation {
    const char* prefix;  // file name prefix
    int32_t code;
    const char* why;
};

// The deliberately broken files, by name; every other file of the suite is
// valid and decodes. CRC damage alone is not noticed: the driver never
// checks the CRCs of what it reads.
constexpr Expectation kBrokenFiles[] = {
    {"xs1n", VEK_E_UNSUPPORTED, "signature byte 1 changed"},
    {"xs2n", VEK_E_UNSUPPORTED, "signature byte 2 changed"},
    {"xs4n", VEK_E_UNSUPPORTED, "signature byte 4 changed"},
    {"xs7n", VEK_E_UNSUPPORTED, "signature byte 7 changed"},
    {"xcrn", VEK_E_UNSUPPORTED, "signature with added CR bytes"},
    {"xlfn", VEK_E_UNSUPPORTED, "signature with added LF bytes"},
    {"xc1n", VEK_E_UNSUPPORTED, "colour type 1"},
    {"xc9n", VEK_E_UNSUPPORTED, "colour type 9"},
    {"xd0n", VEK_E_BIT_DEPTH, "bit depth 0"},
    {"xd3n", VEK_E_BIT_DEPTH, "bit depth 3"},
    {"xd9n", VEK_E_BIT_DEPTH, "bit depth 99"},
    {"xdtn", VEK_E_SHORT_READ, "no IDAT chunk: the header read runs out of file"},
    {"xcsn", VEK_OK, "wrong IDAT CRC only"},
    {"xhdn", VEK_OK, "wrong IHDR CRC only"},
};

bool Expected(const std::string& name, int32_t& code, std::string& why) {
    for (const Expectation& e : kBrokenFiles) {
        if (name.compare(0, std::strlen(e.prefix), e.prefix) == 0) {
            code = e.code;
            why = e.why;
            return true;
        }
    }
    if (name[0] == 'x') return false;  // a broken file the table does not know
    code = VEK_OK;
    why = "valid";
    return true;
}

TEST(PngSuite, EveryFileGivesItsExpectedCode) {
    VEK_REQUIRE_CORPUS();
    ASSERT_NE(Driver(), nullptr);
    std::vector<std::string> files = PngSuiteFiles();
    ASSERT_GT(files.size(), 150u) << "the PngSuite directory looks incomplete";
    int supported = 0;
    for (const std::string& file : files) {
        int32_t expected = 0;
        std::string why;
        ASSERT_TRUE(Expected(file, expected, why)) << file << " matches no expectation";
        vekhost::PageFormat format;
        std::vector<uint8_t> rows;
        int32_t got = DecodeWithDriver(PngSuiteDir() + "/" + file, nullptr, format, rows);
        EXPECT_EQ(got, expected) << file << " (" << why << ")";
        if (expected == VEK_OK && got == VEK_OK) {
            supported++;
            EXPECT_EQ(rows.size(), size_t(vekhost::RowBytes(format) * format.height)) << file;
        }
    }
    // The valid files with the CRC-damaged ones: 165 in the 2011 suite.
    // Guards against a table that quietly expects failures.
    EXPECT_GE(supported, 160);
}

// Every valid file decodes to libpng's pixels (as recorded in the table),
// on this build as on the other.
TEST(PngSuite, ValidFilesGiveLibpngsPixels) {
    VEK_REQUIRE_CORPUS();
    ASSERT_NE(Driver(), nullptr);
    int compared = 0;
    for (const std::string& file : PngSuiteFiles()) {
        if (file[0] == 'x') continue;
        const ReferencePixels* ref = nullptr;
        for (const ReferencePixels& r : PngSuiteReferencePixels())
            if (file == r.file) ref = &r;
        ASSERT_NE(ref, nullptr) << file << " has no reference pixels";
        vekhost::PageFormat format;
        std::vector<uint8_t> rows;
        ASSERT_EQ(DecodeWithDriver(PngSuiteDir() + "/" + file, nullptr, format, rows), 0) << file;
        EXPECT_EQ(rows.size(), ref->bytes) << file;
        EXPECT_EQ(Crc32(rows.data(), rows.size()), ref->crc) << file;
        compared++;
    }
    EXPECT_GE(compared, 160);
}

TEST(PngSuite, OnlyCrcDamageDecodesLikeTheIntactFile) {
    VEK_REQUIRE_CORPUS();
    // The CRC-damaged files have intact twins in the suite's basic set.
    const struct {
        const char* damaged;
        const char* intact;
    } pairs[] = {{"xcsn0g01.png", "basn0g01.png"}, {"xhdn0g08.png", "basn0g08.png"}};
    for (const auto& p : pairs) {
        vekhost::PageFormat a, b;
        std::vector<uint8_t> rowsA, rowsB;
        ASSERT_EQ(DecodeWithDriver(PngSuiteDir() + "/" + p.damaged, nullptr, a, rowsA), 0) << p.damaged;
        ASSERT_EQ(DecodeWithDriver(PngSuiteDir() + "/" + p.intact, nullptr, b, rowsB), 0) << p.intact;
        EXPECT_EQ(a.width, b.width) << p.damaged;
        EXPECT_EQ(a.bitsPerSample, b.bitsPerSample) << p.damaged;
        EXPECT_EQ(rowsA, rowsB) << p.damaged;
    }
}

}  // namespace
}  // namespace conformance
#endif  // VEK_HAVE_CORPUS
