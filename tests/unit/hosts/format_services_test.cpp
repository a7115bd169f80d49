// Format services: a host walking a driver's static format description with
// GetFormatCountProc and GetFormatNameProc, against a fake driver that
// describes itself the way the PNG driver does (one format, six subformats,
// a describe callback that fills a tag template), plus a second format that
// exercises the edges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vekpng/host.h"

namespace {

// Name and pattern share one array with a NUL between them, so the service finds the pattern by
// stepping past the end of the name.
const char PNG_NAME[] = "Portable Network Graphics (*.PNG)\0*.png";
const char OTHER_NAME[] = "Other Raster (*.OTR)\0*.otr;*.ot2";

VektFormatRecord MakePngFormat() {
    VektFormatRecord f;
    std::memset(&f, 0, sizeof f);
    f.recordVersion = 1;
    f.featureMask = 0xFFFF;
    f.driverClass = 41;
    f.name = PNG_NAME;
    f.code = 0x130000;
    f.pageModel = 1;
    f.subformatCount = 6;
    const struct {
        const char* name;
        int32_t code;
    } subs[6] = {{"Binary", 0},           {"4 bit Gray", 0x3000000},    {"8 bit Gray", 0x7000000},
                 {"4 bit Palette", 0x3200000}, {"8 bit Palette", 0x7200000}, {"24 bit Color", 0x7300000}};
    for (int i = 0; i < 6; ++i) {
        // Only the first subformat is marked as the default.
        f.subformats[i].isDefault = i == 0;
        f.subformats[i].name = subs[i].name;
        f.subformats[i].code = subs[i].code;
        f.subformats[i].compressionCount = 1;
        f.subformats[i].compressions[0] = {"ZIP", 1};
    }
    return f;
}

// Its two subformats cover the ends that the PNG format doesn't: one without any compression and
// one with two.
VektFormatRecord MakeOtherFormat() {
    VektFormatRecord f;
    std::memset(&f, 0, sizeof f);
    f.name = OTHER_NAME;
    f.code = 0x220000;
    f.subformatCount = 2;
    f.subformats[0].name = "Plain";
    f.subformats[0].code = 11;
    f.subformats[0].compressionCount = 0;  // written one way only
    f.subformats[1].name = "Packed";
    f.subformats[1].code = 12;
    f.subformats[1].compressionCount = 2;
    f.subformats[1].compressions[0] = {"RLE", 5};
    f.subformats[1].compressions[1] = {"LZ", 6};
    return f;
}

// The records are an array because the services take a pointer and a count. Each test gets its own
// copy and may damage it.
struct Description {
    VektFormatRecord formats[2] = {MakePngFormat(), MakeOtherFormat()};
};

// The PNG driver's callback: copy the full seven-pair template, lower the
// count, then fill it in from the subformat code (sixth word) and the
// compression code (seventh word) of the host's record.
int32_t VEK_CALL PngLikeDescribe(const void* hostRecord, VekHostValue, void* templateOut) {
    const int32_t* words = static_cast<const int32_t*>(hostRecord);
    int32_t* out = static_cast<int32_t*>(templateOut);
    // Word 0 is the count, and pair i has its tag in word 1 + 2i and its value in word 2 + 2i.
    const int32_t full[15] = {7, 259, 1, 1687, 1, 1688, 1, 277, 1, 258, 1, 262, 1, 284, 1};
    std::memcpy(out, full, sizeof full);
    // Six pairs leave out the last one, tag 284, though its words have been written; the 24-bit
    // case puts the count back to 7.
    out[0] = 6;
    // Word 2 is the value of pair 0, tag 259, and takes the compression code.
    out[2] = words[6];
    int32_t spp = 1, bps = 1, photometric = 1;
    switch (words[5]) {
        case 0x3000000: bps = 4; break;
        case 0x3200000: bps = 4; photometric = 3; break;
        case 0x7000000: bps = 8; break;
        case 0x7200000: bps = 8; photometric = 3; break;
        case 0x7300000: spp = 3; bps = 8; photometric = 2; out[0] = 7; break;
        // Code 0, Binary, keeps the initial values of one sample of one bit.
        default: break;
    }
    // Words 8, 10 and 12 are the values of pairs 3, 4 and 5, the tags 277, 258 and 262.
    out[8] = spp;
    out[10] = bps;
    out[12] = photometric;
    return 0;
}

// The callback is a plain function without a context of its own, so the tests steer it and read
// its findings through these globals. SetUp resets them before each test.
VektSubformatQuery lastQuery;
int describeCalls = 0;
int32_t describeResult = 0;
int32_t describeCount = 1;

int32_t VEK_CALL RecordingDescribe(const void* hostRecord, VekHostValue, void* templateOut) {
    ++describeCalls;
    // The record is copied out, so the tests can inspect it after the call has returned.
    std::memcpy(&lastQuery, hostRecord, sizeof lastQuery);
    VektTagTemplate* t = static_cast<VektTagTemplate*>(templateOut);
    t->count = describeCount;
    // The pair is written even when the test makes the callback fail or give a bad count, so a
    // service that let it write straight into the caller's template would be caught.
    t->pairs[0] = {259, 99};
    return describeResult;
}

class FormatServices : public ::testing::Test {
  protected:
    void SetUp() override {
        describeCalls = 0;
        describeResult = 0;
        describeCount = 1;
        std::memset(&lastQuery, 0, sizeof lastQuery);
    }

    // A null `text` or `tmpl` is passed to the service as 0, meaning that it is not wanted.
    // `bufferSize` is what the service is told; it must not exceed the 64 bytes that really exist.
    int32_t Name(int32_t formatIndex, int32_t select, std::string* text, VektTagTemplate* tmpl,
                 VekDescribeSubformatFn describe = PngLikeDescribe, int32_t bufferSize = 64) {
        char buffer[64];
        // The filler makes a missing NUL visible: the text would then run on with x up to the end
        // of the buffer.
        std::memset(buffer, 'x', sizeof buffer);
        int32_t r = GetFormatNameProc(formatIndex, select, text ? VekHostValue(buffer) : 0, bufferSize,
                                      VekHostValue(tmpl), 2, d.formats, describe);
        if (text) *text = std::string(buffer, strnlen(buffer, sizeof buffer));
        return r;
    }

    Description d;
};

TEST_F(FormatServices, CountGivesFormatsAndSubformats) {
    int32_t formats = -1, subformats = -1;
    uint16_t driverField = 0x7777;
    EXPECT_EQ(GetFormatCountProc(VekHostValue(&formats), VekHostValue(&subformats), VekHostValue(&driverField), 2,
                                 d.formats),
              2);
    EXPECT_EQ(formats, 2);
    // The total over both formats, 6 + 2.
    EXPECT_EQ(subformats, 8);
    EXPECT_EQ(driverField, 0x7777);  // the driver's own field is left alone
    // Each of the three outputs may be 0, and the count is still returned.
    EXPECT_EQ(GetFormatCountProc(0, 0, 0, 1, d.formats), 1);
    // Zero formats are valid and need no array, whereas a null array with one format is refused
    // below.
    EXPECT_EQ(GetFormatCountProc(0, 0, 0, 0, nullptr), 0);
}

TEST_F(FormatServices, CountRefusesDescriptionsOutOfBounds) {
    int32_t formats = -1;
    EXPECT_EQ(GetFormatCountProc(VekHostValue(&formats), 0, 0, -1, d.formats), VEKT_E_INVALID);
    EXPECT_EQ(GetFormatCountProc(VekHostValue(&formats), 0, 0, VEKT_MAX_FORMATS + 1, d.formats), VEKT_E_INVALID);
    EXPECT_EQ(GetFormatCountProc(VekHostValue(&formats), 0, 0, 1, nullptr), VEKT_E_INVALID);
    d.formats[1].subformatCount = 17;
    EXPECT_EQ(GetFormatCountProc(VekHostValue(&formats), 0, 0, 2, d.formats), VEKT_E_INVALID);
    // The first fault is undone, so the next refusal can only come from the compression count.
    d.formats[1].subformatCount = 2;
    d.formats[1].subformats[1].compressionCount = 17;
    EXPECT_EQ(GetFormatCountProc(VekHostValue(&formats), 0, 0, 2, d.formats), VEKT_E_INVALID);
    // None of the refused calls has written its output.
    EXPECT_EQ(formats, -1);
}

TEST_F(FormatServices, FormatLevelNamesAndPattern) {
    std::string text;
    // At format level the result is the number of subformats, 6 here and 2 for the other format,
    // whichever text is asked for.
    EXPECT_EQ(Name(0, VEKT_SELECT_FORMAT, &text, nullptr), 6);
    EXPECT_EQ(text, "Portable Network Graphics (*.PNG)");
    EXPECT_EQ(Name(0, VEKT_SELECT_PATTERN, &text, nullptr), 6);
    EXPECT_EQ(text, "*.png");
    EXPECT_EQ(Name(1, VEKT_SELECT_PATTERN, &text, nullptr), 2);
    EXPECT_EQ(text, "*.otr;*.ot2");
    EXPECT_EQ(Name(1, VEKT_SELECT_FORMAT, nullptr, nullptr), 2);  // just the count
}

TEST_F(FormatServices, SubformatNamesAndTemplatesOfThePngDriver) {
    struct Case {
        int32_t sub;
        const char* name;
        int32_t count, spp, bps, photometric;
    } cases[] = {
        {0, "Binary", 6, 1, 1, 1},        {1, "4 bit Gray", 6, 1, 4, 1},    {2, "8 bit Gray", 6, 1, 8, 1},
        {3, "4 bit Palette", 6, 1, 4, 3}, {4, "8 bit Palette", 6, 1, 8, 3}, {5, "24 bit Color", 7, 3, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        VektTagTemplate t;
        // With a filler in place, the zeros expected past the count must have been written by the
        // service.
        std::memset(&t, 0xEE, sizeof t);
        // At subformat level the result is the number of compressions, which is one for each PNG
        // subformat.
        ASSERT_EQ(Name(0, VEKT_SELECT_SUBFORMAT(c.sub, 0), &text, &t), 1);
        EXPECT_EQ(text, c.name);
        ASSERT_EQ(t.count, c.count);
        EXPECT_EQ(t.pairs[0].tagId, 259);
        EXPECT_EQ(t.pairs[0].value, 1);  // the compression code of "ZIP"
        EXPECT_EQ(t.pairs[3].tagId, 277);
        EXPECT_EQ(t.pairs[3].value, c.spp);
        EXPECT_EQ(t.pairs[4].value, c.bps);
        EXPECT_EQ(t.pairs[5].value, c.photometric);
        // Pairs beyond the count are zero, not what the callback left there
        // (it writes PlanarConfiguration, then lowers the count below it).
        EXPECT_EQ(t.pairs[6].tagId, c.count == 7 ? 284 : 0);
        EXPECT_EQ(t.pairs[7].tagId, 0);
    }
    std::string text;
    // The flag is combined with the selector and replaces the subformat's name with the name of
    // the compression at the chosen index.
    EXPECT_EQ(Name(0, VEKT_SELECT_SUBFORMAT(2, 0) | VEKT_SELECT_COMPRESSION_NAME, &text, nullptr), 1);
    EXPECT_EQ(text, "ZIP");
}

TEST_F(FormatServices, CallbackSeesTheChosenSubformat) {
    VektTagTemplate t;
    // Format 1, subformat 1, compression 1 is "Packed" with "LZ", so the codes to expect are 12
    // and 6. The name is not asked for, yet the template is still filled.
    ASSERT_EQ(Name(1, VEKT_SELECT_SUBFORMAT(1, 1), nullptr, &t, RecordingDescribe), 2);
    EXPECT_EQ(describeCalls, 1);
    EXPECT_EQ(lastQuery.size, int32_t(sizeof(VektSubformatQuery)));
    EXPECT_EQ(lastQuery.formatIndex, 1);
    EXPECT_EQ(lastQuery.subformatIndex, 1);
    EXPECT_EQ(lastQuery.compressionIndex, 1);
    EXPECT_EQ(lastQuery.formatCode, 0x220000);
    // The words a driver reads: the sixth is the subformat code, the seventh the compression code.
    const int32_t* words = reinterpret_cast<const int32_t*>(&lastQuery);
    EXPECT_EQ(words[5], 12);
    EXPECT_EQ(words[6], 6);
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.pairs[0].value, 99);

    std::string text;
    EXPECT_EQ(Name(1, VEKT_SELECT_SUBFORMAT(1, 1) | VEKT_SELECT_COMPRESSION_NAME, &text, nullptr), 2);
    EXPECT_EQ(text, "LZ");
    // A subformat without compression entries has compression 0, unnamed.
    ASSERT_EQ(Name(1, VEKT_SELECT_SUBFORMAT(0, 0), &text, &t, RecordingDescribe), 0);
    EXPECT_EQ(text, "Plain");
    EXPECT_EQ(lastQuery.subformatCode, 11);
    EXPECT_EQ(lastQuery.compressionCode, 0);
    // No template asked for: the callback is not called.
    EXPECT_EQ(Name(1, VEKT_SELECT_SUBFORMAT(0, 0), &text, nullptr, RecordingDescribe), 0);
    // The calls with a template made two; the ones without it added none.
    EXPECT_EQ(describeCalls, 2);
}

TEST_F(FormatServices, FailuresLeaveTheTemplateUntouched) {
    // `result` and `count` are what the callback will give, and `expected` is what the service
    // must return. The callback's own error, -4594, must come through unchanged, while an
    // impossible count becomes VEKT_E_INVALID even though the callback reported success.
    struct Case {
        const char* what;
        int32_t format, select;
        VekDescribeSubformatFn describe;
        int32_t result, count, expected;
    } cases[] = {
        {"format index past the end", 2, VEKT_SELECT_SUBFORMAT(0, 0), RecordingDescribe, 0, 1, VEKT_E_INVALID},
        {"negative format index", -1, VEKT_SELECT_FORMAT, RecordingDescribe, 0, 1, VEKT_E_INVALID},
        {"subformat past the end", 0, VEKT_SELECT_SUBFORMAT(6, 0), RecordingDescribe, 0, 1, VEKT_E_INVALID},
        {"compression past the end", 1, VEKT_SELECT_SUBFORMAT(1, 2), RecordingDescribe, 0, 1, VEKT_E_INVALID},
        {"compression of a subformat without any", 1, VEKT_SELECT_SUBFORMAT(0, 1), RecordingDescribe, 0, 1,
         VEKT_E_INVALID},
        {"unknown negative selector", 0, -3, RecordingDescribe, 0, 1, VEKT_E_INVALID},
        {"callback fails", 0, VEKT_SELECT_SUBFORMAT(0, 0), RecordingDescribe, -4594, 1, -4594},
        {"callback claims too many pairs", 0, VEKT_SELECT_SUBFORMAT(0, 0), RecordingDescribe, 0,
         VEKT_TEMPLATE_MAX_PAIRS + 1, VEKT_E_INVALID},
        {"callback gives a negative count", 0, VEKT_SELECT_SUBFORMAT(0, 0), RecordingDescribe, 0, -1,
         VEKT_E_INVALID},
        {"template without callback", 0, VEKT_SELECT_SUBFORMAT(0, 0), nullptr, 0, 1, VEKT_E_MISSING_FUNCTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        describeResult = c.result;
        describeCount = c.count;
        VektTagTemplate t;
        // Four bytes of 0x5A make the count 0x5A5A5A5A, which no callback here sets.
        std::memset(&t, 0x5A, sizeof t);
        EXPECT_EQ(Name(c.format, c.select, nullptr, &t, c.describe), c.expected);
        EXPECT_EQ(t.count, 0x5A5A5A5A);
    }
}

TEST_F(FormatServices, NameBufferIsBounded) {
    std::string text;
    // Room for "Binary" and its NUL exactly, then one byte short.
    EXPECT_EQ(Name(0, VEKT_SELECT_SUBFORMAT(0, 0), &text, nullptr, PngLikeDescribe, 7), 1);
    EXPECT_EQ(text, "Binary");
    EXPECT_EQ(Name(0, VEKT_SELECT_SUBFORMAT(0, 0), &text, nullptr, PngLikeDescribe, 6), VEKT_E_INVALID);
    // The refused call still leaves a terminated text: five letters and the NUL fill the six
    // bytes.
    EXPECT_EQ(text, "Binar");
    // With zero or a negative size there is no room even for the NUL.
    EXPECT_EQ(Name(0, VEKT_SELECT_FORMAT, &text, nullptr, PngLikeDescribe, 0), VEKT_E_INVALID);
    EXPECT_EQ(Name(0, VEKT_SELECT_FORMAT, &text, nullptr, PngLikeDescribe, -5), VEKT_E_INVALID);

    // A driver text without a NUL within the bound is cut there, not read on.
    static char endless[VEKT_MAX_NAME + 10];
    std::memset(endless, 'a', sizeof endless);
    d.formats[1].subformats[0].name = endless;
    char big[VEKT_MAX_NAME + 10];
    std::memset(big, 'x', sizeof big);
    // The result is 0 because "Plain" has no compressions; a name that is cut is not a failure.
    ASSERT_EQ(GetFormatNameProc(1, VEKT_SELECT_SUBFORMAT(0, 0), VekHostValue(big), sizeof big, 0, 2, d.formats,
                                nullptr),
              0);
    // The buffer is larger than the bound, so the cut comes from VEKT_MAX_NAME and not from the
    // buffer's size.
    EXPECT_EQ(strnlen(big, sizeof big), size_t(VEKT_MAX_NAME));
    d.formats[1].name = endless;
    // Without a NUL within the bound there is no known place where a pattern could begin, so the
    // pattern is empty and the call still returns the subformat count.
    ASSERT_EQ(GetFormatNameProc(1, VEKT_SELECT_PATTERN, VekHostValue(big), sizeof big, 0, 2, d.formats, nullptr), 2);
    EXPECT_EQ(big[0], '\0');  // no pattern read from past the cut
}

}  // namespace

// What a host needs to know besides the names: the format's code, and the
// subformat and compression codes behind a selection.
namespace {

TEST(FormatServiceCodes, FormatCodeAndSubformatQuery) {
    Description d;
    int32_t code = 0;
    char name[64];
    // At format level the slot that otherwise takes a template takes the format's code. No
    // callback is needed for that.
    EXPECT_EQ(GetFormatNameProc(1, VEKT_SELECT_FORMAT, VekHostValue(name), sizeof name, VekHostValue(&code), 2,
                                d.formats, nullptr),
              2);
    EXPECT_EQ(code, 0x220000);
    VektSubformatQuery query;
    std::memset(&query, 0, sizeof query);
    VektTagTemplate tmpl = {};
    // With the query flag the buffer receives the record in place of a text, and its size is given
    // in bytes. The template can be filled by the same call.
    EXPECT_EQ(GetFormatNameProc(1, VEKT_SELECT_SUBFORMAT(1, 1) | VEKT_SELECT_QUERY, VekHostValue(&query), sizeof query,
                                VekHostValue(&tmpl), 2, d.formats, PngLikeDescribe),
              2);
    EXPECT_EQ(query.formatCode, 0x220000);
    EXPECT_EQ(query.subformatIndex, 1);
    EXPECT_EQ(query.compressionIndex, 1);
    EXPECT_EQ(query.subformatCode, 12);
    EXPECT_EQ(query.compressionCode, 6);
    // Compression index 1 of "Packed" has the code 6, which the callback copied from the record
    // into its first pair.
    EXPECT_EQ(tmpl.pairs[0].value, 6);
    // A record that does not fit is refused and left alone.
    std::memset(&query, 0x33, sizeof query);
    // One byte short. A text would be cut to fit, but a record is written whole or not at all.
    EXPECT_EQ(GetFormatNameProc(1, VEKT_SELECT_SUBFORMAT(1, 0) | VEKT_SELECT_QUERY, VekHostValue(&query),
                                sizeof query - 1, 0, 2, d.formats, nullptr),
              VEKT_E_INVALID);
    // The fill pattern is still there, so no part of the field was written.
    EXPECT_EQ(query.subformatCode, 0x33333333);
}

}  // namespace
