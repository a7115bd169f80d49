// The format description as the host's services read it: the static records
// (byte by byte on 32-bit Windows), every template, the format entry points
// through the host stand-in (whose version passes the check), the display
// name's bound, and the UTF-16 service found once its module is loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/module_loader.h"
#include "png/formats.h"
#include "png/host_version.h"
#include "vekpng/localisation.h"
#include "vekpng/vekpng.h"

namespace vek {
namespace {

// Checks the PNG format description on three levels: the static record, the template worked out
// from a subformat code, and the entry points that hand counts, names and templates over through
// the host. The two tables here give the expected name and code by subformat index, and the record
// tests and host tests compare against them. Output variables are mostly filled with a marker
// first, so that a value left unwritten shows. Translations and the address of the UTF-16 service
// outlive a call: the name test clears the former, and the service test needs a process in which
// that module is not loaded yet.
const char* const kSubformatNames[6] = {"Binary", "4 bit Gray", "8 bit Gray", "4 bit Palette", "8 bit Palette",
                                        "24 bit Color"};
// Paired by index with the names above: index 5 is "24 bit Color" with 0x7300000.
const int32_t kSubformatCodes[6] = {0, 0x3000000, 0x7000000, 0x3200000, 0x7200000, 0x7300000};

template <class T>
T At(const void* base, size_t offset) {
    // Copying the bytes allows a read at any offset without alignment or aliasing trouble; the
    // caller keeps offset plus the size of T inside the object.
    T value;
    std::memcpy(&value, static_cast<const char*>(base) + offset, sizeof value);
    return value;
}

#if defined(_WIN32) && defined(__i386__)
// The bytes the host reads, at the offsets it reads them.
TEST(FormatEntry, BytesAreTheHostsLayout) {
    const void* e = &PNG_FORMAT_ENTRY;
    // A head of 28 bytes and 16 records of 144 make 2332. The test stops here on a mismatch,
    // because the offsets below rest on this layout.
    ASSERT_EQ(sizeof PNG_FORMAT_ENTRY, 28u + 16u * 144u);
    EXPECT_EQ(At<uint16_t>(e, 0), 1);
    EXPECT_EQ(At<uint16_t>(e, 2), 0xFFFF);
    EXPECT_EQ(At<int32_t>(e, 4), 41);
    const char* name = At<const char*>(e, 8);
    EXPECT_STREQ(name, "Portable Network Graphics (*.PNG)");
    // The field points at two strings laid back to back, so the pattern starts one byte after the
    // NUL of the display name.
    EXPECT_STREQ(name + std::strlen(name) + 1, "*.png");
    EXPECT_EQ(At<int32_t>(e, 12), 0x130000);
    EXPECT_EQ(At<int32_t>(e, 16), 1);
    EXPECT_EQ(At<int32_t>(e, 20), 0);
    EXPECT_EQ(At<int32_t>(e, 24), 6);
    for (size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        const char* sub = static_cast<const char*>(e) + 28 + i * 144;
        if (i >= 6) {
            for (size_t b = 0; b < 144; ++b) ASSERT_EQ(sub[b], 0) << "byte " << b;
            continue;
        }
        EXPECT_EQ(At<int32_t>(sub, 0), i == 0 ? 1 : 0);
        EXPECT_STREQ(At<const char*>(sub, 4), kSubformatNames[i]);
        EXPECT_EQ(At<int32_t>(sub, 8), kSubformatCodes[i]);
        EXPECT_EQ(At<int32_t>(sub, 12), 1);
        EXPECT_STREQ(At<const char*>(sub, 16), "ZIP");
        EXPECT_EQ(At<int32_t>(sub, 20), 1);
        // The fields in use end at byte 24; the other 120 bytes of the record must be zero.
        for (size_t b = 24; b < 144; ++b) ASSERT_EQ(sub[b], 0) << "byte " << b;
    }
}
#endif

TEST(FormatEntry, RecordsInUseAndTheRestZero) {
    const PngFormatEntry& e = PNG_FORMAT_ENTRY;
    EXPECT_EQ(e.code, VEKPNG_FORMAT_CODE);
    ASSERT_EQ(e.subformatCount, 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e.subformats[i].first, i == 0 ? 1 : 0);
        EXPECT_STREQ(e.subformats[i].name, kSubformatNames[i]);
        EXPECT_EQ(e.subformats[i].code, kSubformatCodes[i]);
        ASSERT_EQ(e.subformats[i].compressionCount, 1);
        EXPECT_STREQ(e.subformats[i].compressions[0].name, "ZIP");
        EXPECT_EQ(e.subformats[i].compressions[0].code, 1);
        // The slot after the only compression has no name.
        EXPECT_EQ(e.subformats[i].compressions[1].name, nullptr);
    }
    for (int i = 6; i < 16; ++i) {
        EXPECT_EQ(e.subformats[i].name, nullptr);
        EXPECT_EQ(e.subformats[i].compressionCount, 0);
    }
    EXPECT_EQ(PNG_FORMAT_TEMPLATE.count, 7);
}

// The host record of a chosen subformat: only its sixth and seventh words count.
VektSubformatQuery Query(int32_t subformatCode, int32_t compressionCode) {
    VektSubformatQuery q;
    // Filling the rest with 0x5A makes a result that depends on another field come out wrong
    // instead of passing on a lucky zero.
    std::memset(&q, 0x5A, sizeof q);
    q.subformatCode = subformatCode;
    q.compressionCode = compressionCode;
    return q;
}

TEST(DescribeSubformat, EveryCodeGivesItsTemplate) {
    const struct {
        int32_t code;
        int32_t samples, bits, photometric, count;
    } cases[] = {
        {0, 1, 1, 1, 6},         {0x3000000, 1, 4, 1, 6}, {0x3200000, 1, 4, 3, 6},
        {0x7000000, 1, 8, 1, 6}, {0x7200000, 1, 8, 3, 6}, {0x7300000, 3, 8, 2, 7},
        // Codes not in the table are described as "Binary".
        {0x7300001, 1, 1, 1, 6}, {-1, 1, 1, 1, 6},        {0x130000, 1, 1, 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        PngFormatTemplate out;
        // The 0xEE fill exposes a pair that was not written. Seven pairs are compared even where
        // count is 6: the last one, tag 284, is then filled in but lies outside the count.
        std::memset(&out, 0xEE, sizeof out);
        VektSubformatQuery q = Query(c.code, 9);
        ASSERT_EQ(PngDescribeSubformat(&q, 0, &out), 0);
        EXPECT_EQ(out.count, c.count);
        // The compression code 9 of the query comes back as the value of tag 259, although the
        // records list only code 1: it is copied, not looked up.
        const PngTemplatePair expected[7] = {{259, 9}, {1687, 1}, {1688, 1}, {277, c.samples},
                                             {258, c.bits}, {262, c.photometric}, {284, 1}};
        for (int i = 0; i < 7; ++i) {
            EXPECT_EQ(out.pairs[i].tagId, expected[i].tagId) << "pair " << i;
            EXPECT_EQ(out.pairs[i].value, expected[i].value) << "pair " << i;
        }
    }
    PngFormatTemplate out;
    VektSubformatQuery q = Query(0, 1);
    EXPECT_EQ(PngDescribeSubformat(nullptr, 0, &out), VEK_E_INVALID_PARAM);
    EXPECT_EQ(PngDescribeSubformat(&q, 0, nullptr), VEK_E_INVALID_PARAM);
}

TEST(FormatEntryPoints, CountReachesTheHostWithOrWithoutTheField) {
    int32_t formats = -1, subformats = -1;
    // Starts non-zero so that the 0 expected after the call must have been stored by it.
    uint16_t field = 0xABCD;
    EXPECT_EQ(VekPngGetFormatCount(VekHostValue(&formats), VekHostValue(&subformats), &field), 1);
    EXPECT_EQ(field, 0);
    EXPECT_EQ(formats, 1);
    EXPECT_EQ(subformats, 6);
    formats = -1;
    // Leaving out the subformat count and the field must not keep the format count from arriving.
    EXPECT_EQ(VekPngGetFormatCount(VekHostValue(&formats), 0, nullptr), 1);
    EXPECT_EQ(formats, 1);
}

TEST(FormatEntryPoints, NamesAndTemplatesThroughTheHost) {
    char name[64] = {};
    int32_t code = 0;
    // The answer is the number of subformats, 6, when a format or its pattern is selected, and 1,
    // the number of compressions, when a subformat is.
    EXPECT_EQ(VekPngGetFormatName(0, VEKT_SELECT_FORMAT, VekHostValue(name), sizeof name, VekHostValue(&code)), 6);
    EXPECT_STREQ(name, "Portable Network Graphics (*.PNG)");
    EXPECT_EQ(code, VEKPNG_FORMAT_CODE);
    EXPECT_EQ(VekPngGetFormatName(0, VEKT_SELECT_PATTERN, VekHostValue(name), sizeof name, 0), 6);
    EXPECT_STREQ(name, "*.png");
    for (int32_t s = 0; s < 6; ++s) {
        SCOPED_TRACE(s);
        // A fresh template for each subformat keeps a count from the previous pass from satisfying
        // the checks.
        VektTagTemplate tmpl = {};
        EXPECT_EQ(VekPngGetFormatName(0, VEKT_SELECT_SUBFORMAT(s, 0), VekHostValue(name), sizeof name,
                                      VekHostValue(&tmpl)),
                  1);
        EXPECT_STREQ(name, kSubformatNames[s]);
        EXPECT_EQ(tmpl.count, s == 5 ? 7 : 6);
        EXPECT_EQ(tmpl.pairs[0].tagId, VEKT_COMPRESSION);
        EXPECT_EQ(tmpl.pairs[0].value, 1);
        // The added flag keeps the same subformat and compression selected but asks for the
        // compression's name in place of the subformat's.
        EXPECT_EQ(VekPngGetFormatName(0, VEKT_SELECT_SUBFORMAT(s, 0) | VEKT_SELECT_COMPRESSION_NAME,
                                      VekHostValue(name), sizeof name, 0),
                  1);
        EXPECT_STREQ(name, "ZIP");
    }
    // The host's own refusals come back unchanged.
    EXPECT_EQ(VekPngGetFormatName(1, VEKT_SELECT_FORMAT, VekHostValue(name), sizeof name, 0), VEKT_E_INVALID);
    // Index 6 is the first one past the six subformats, as format 1 above is the first past the
    // single format.
    EXPECT_EQ(VekPngGetFormatName(0, VEKT_SELECT_SUBFORMAT(6, 0), VekHostValue(name), sizeof name, 0),
              VEKT_E_INVALID);
    int32_t major = 0, minor = 0;
    PngHostVersion(major, minor);
    EXPECT_EQ(major, 51);
    EXPECT_EQ(minor, 180);
}

// The name buffer has no size: the copy stops at VEKPNG_NAME_BUFFER_SIZE
// whatever the translation's length.
TEST(DriverName, LocalisedAndBounded) {
    // Also the key under which the translations below are set, so it must match the driver's own
    // text exactly.
    const char english[] = "Portable Network Graphics Format (*.PNG)";
    // The 16 extra bytes are a guard zone: a copy that runs past the bound overwrites their '#'.
    char buffer[VEKPNG_NAME_BUFFER_SIZE + 16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(VekPngGetName(buffer), 0);
    EXPECT_STREQ(buffer, english);
    // sizeof counts the NUL, so this index is the first byte after it.
    EXPECT_EQ(buffer[sizeof english], '#') << "only the name and its NUL are written";

    ASSERT_EQ(LocSetTranslation(english, "Grafikformat PNG (*.PNG)"), 0);
    EXPECT_EQ(VekPngGetName(buffer), 0);
    EXPECT_STREQ(buffer, "Grafikformat PNG (*.PNG)");

    const std::string longName(5000, 'N');
    ASSERT_EQ(LocSetTranslation(english, longName.c_str()), 0);
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(VekPngGetName(buffer), 0);
    // Of the 5000 characters, VEKPNG_NAME_BUFFER_SIZE - 1 are kept, which leaves the last place
    // for the NUL.
    EXPECT_EQ(std::string(buffer), longName.substr(0, VEKPNG_NAME_BUFFER_SIZE - 1));
    for (size_t i = VEKPNG_NAME_BUFFER_SIZE; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << i;
    LocClearTranslations();
    // A null buffer is accepted and answers 0, unlike the null arguments of PngDescribeSubformat.
    EXPECT_EQ(VekPngGetName(nullptr), 0);
}

// Only looked for among the loaded modules: missing until a host loads it,
// then found (and kept) at the next call.
TEST(FormatEntryPoints, UnicodeServiceMissingThenAppearing) {
    char16_t name[64] = {};
    // The size is given in UTF-16 units, 64, not in bytes as for the narrow call.
    EXPECT_EQ(VekPngGetFormatNameW(0, VEKT_SELECT_FORMAT, VekHostValue(name), 64, 0), VEK_E_MISSING_FUNCTION);
    // Asked twice so that the search is also seen to fail again after a first miss; the success
    // further down shows that a miss is not remembered.
    EXPECT_EQ(VekPngGetFormatNameW(0, VEKT_SELECT_FORMAT, VekHostValue(name), 64, 0), VEK_E_MISSING_FUNCTION);
    vekhost::Module service;
    std::string error;
    ASSERT_TRUE(vekhost::LoadModule("zezizovn", service, &error)) << error;
    EXPECT_EQ(VekPngGetFormatNameW(0, VEKT_SELECT_FORMAT, VekHostValue(name), 64, 0), 6);
    EXPECT_EQ(std::u16string(name), u"Portable Network Graphics (*.PNG)");
    VektTagTemplate tmpl = {};
    EXPECT_EQ(VekPngGetFormatNameW(0, VEKT_SELECT_SUBFORMAT(5, 0), VekHostValue(name), 64, VekHostValue(&tmpl)), 1);
    EXPECT_EQ(std::u16string(name), u"24 bit Color");
    EXPECT_EQ(tmpl.count, 7);
    // The seventh pair, inside the count only for the 24 bit subformat.
    EXPECT_EQ(tmpl.pairs[6].tagId, VEKT_PLANAR_CONFIGURATION);
    // The driver keeps the address it found, so the module stays loaded when
    // the host that loaded it lets it go.
    vekhost::UnloadModule(service);
    ASSERT_TRUE(vekhost::ModuleIsLoaded("zezizovn"));
    // Calls through the kept address after the host's release, which works only while the module
    // is still mapped.
    EXPECT_EQ(VekPngGetFormatNameW(0, VEKT_SELECT_FORMAT, VekHostValue(name), 64, 0), 6);
}

}  // namespace
}  // namespace vek
