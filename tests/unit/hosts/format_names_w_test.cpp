// The host's UTF-16 name service: the narrow service's walk, with the name
// widened into a buffer sized in units.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vekpng/name_service_w.h"

namespace {

// Two texts in one array: the display name, an embedded NUL, then the file pattern, which the
// literal's own NUL ends. Passing it through a function that stops at the first NUL would lose the
// pattern.
const char kName[] = "Sample Raster (*.SMP)\0*.smp";

VektFormatRecord OneFormat() {
    VektFormatRecord f;
    // Everything not set below is zero. The name pointers refer to static storage, so the record
    // can be returned by value.
    std::memset(&f, 0, sizeof f);
    f.name = kName;
    f.code = 0x550000;
    f.subformatCount = 1;
    f.subformats[0].name = "Gr\xE4u";  // Latin-1 a-umlaut
    f.subformats[0].code = 3;
    f.subformats[0].compressionCount = 1;
    f.subformats[0].compressions[0] = {"RLE", 5};
    return f;
}

int32_t VEK_CALL Describe(const void*, VekHostValue, void* templateOut) {
    VektTagTemplate* t = static_cast<VektTagTemplate*>(templateOut);
    t->count = 1;
    // 5 is also the code of the record's "RLE" entry, and the test looks for it in the caller's
    // template.
    t->pairs[0] = {VEKT_COMPRESSION, 5};
    return 0;
}

TEST(FormatNamesW, NamesWidenedAndTemplatesPassed) {
    const VektFormatRecord f = OneFormat();
    char16_t name[32];
    int32_t code = 0;
    // At format level the value slot receives the format's code, and the result is the number of
    // subformats, here 1.
    EXPECT_EQ(GetFormatNameProcExW(0, VEKT_SELECT_FORMAT, VekHostValue(name), 32, VekHostValue(&code), 1, &f, Describe,
                                   VEKN_TEXT_NARROW),
              1);
    EXPECT_EQ(std::u16string(name), u"Sample Raster (*.SMP)");
    EXPECT_EQ(code, 0x550000);
    EXPECT_EQ(GetFormatNameProcExW(0, VEKT_SELECT_PATTERN, VekHostValue(name), 32, 0, 1, &f, Describe, 1), 1);
    EXPECT_EQ(std::u16string(name), u"*.smp");
    VektTagTemplate tmpl = {};
    EXPECT_EQ(GetFormatNameProcExW(0, VEKT_SELECT_SUBFORMAT(0, 0), VekHostValue(name), 32, VekHostValue(&tmpl), 1, &f,
                                   Describe, 1),
              1);
    // The byte 0xE4 becomes the single unit U+00E4: each Latin-1 byte has the same number as its
    // Unicode character.
    EXPECT_EQ(std::u16string(name), u"Gr\u00E4u");
    EXPECT_EQ(tmpl.count, 1);
    EXPECT_EQ(tmpl.pairs[0].value, 5);
}

TEST(FormatNamesW, RefusalsLeaveTheTemplateAlone) {
    const VektFormatRecord f = OneFormat();
    char16_t name[8];
    // A filler other than NUL makes any write past the stated size visible.
    std::fill(name, name + 8, u'#');
    VektTagTemplate tmpl;
    std::memset(&tmpl, 0x77, sizeof tmpl);
    // Four units: three of the name and the NUL; the call fails.
    EXPECT_EQ(GetFormatNameProcExW(0, VEKT_SELECT_SUBFORMAT(0, 0), VekHostValue(name), 4, VekHostValue(&tmpl), 1, &f,
                                   Describe, 1),
              VEKT_E_INVALID);
    // "Gräu" needs five units with its NUL. The buffer still gets what fits, properly terminated,
    // although the call is refused.
    EXPECT_EQ(std::u16string(name), u"Gr\u00E4");
    // Unit 4 is the first one past the stated size and keeps its filler.
    EXPECT_EQ(name[4], u'#');
    // An untouched template shows the fill pattern in all four bytes of its count.
    EXPECT_EQ(tmpl.count, 0x77777777);
    // The last three calls each have one bad argument: a text kind of 2, a buffer of zero units,
    // and format index 1 where there is one format.
    EXPECT_EQ(GetFormatNameProcExW(0, VEKT_SELECT_FORMAT, VekHostValue(name), 8, 0, 1, &f, Describe, 2),
              VEKT_E_INVALID);
    EXPECT_EQ(GetFormatNameProcExW(0, VEKT_SELECT_FORMAT, VekHostValue(name), 0, 0, 1, &f, Describe, 1),
              VEKT_E_INVALID);
    EXPECT_EQ(GetFormatNameProcExW(1, VEKT_SELECT_FORMAT, VekHostValue(name), 8, 0, 1, &f, Describe, 1),
              VEKT_E_INVALID);
}

}  // namespace
