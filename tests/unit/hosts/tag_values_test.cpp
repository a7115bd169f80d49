// Typed values of the host tag library: conversions between field types,
// growth and resizing, and the bounds every read and write is held to.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vekpng/host.h"

namespace {

// A tag owned by the test, freed on every path.
struct OwnedTag {
    VektTag tag;
    // A failed create leaves tag null, so a test that depends on the tag checks for that or
    // asserts its first write.
    explicit OwnedTag(int32_t fieldType, int32_t id = 700) : tag(VektTagCreate(id, fieldType, 0)) {}
    // A failed ASSERT returns from the test body, and this still runs then. An OwnedTag must not
    // be copied, since both copies would destroy the same tag.
    ~OwnedTag() { VektTagDestroy(tag); }
};

// Bytes per value. The default of 1 serves ASCII and UNDEFINED, the byte-wide types in the table
// below.
size_t Width(int32_t type) {
    switch (type) {
        case VEKT_SHORT: return 2;
        case VEKT_LONG: return 4;
        case VEKT_RATIONAL: return 8;
        default: return 1;
    }
}

// Numbers laid out at a type's width; a RATIONAL takes two numbers per value.
std::vector<unsigned char> Encode(int32_t type, const std::vector<uint32_t>& numbers) {
    // A RATIONAL is two 32-bit numbers, so {7, 2} fills 8 bytes and makes one value, while {7, 2}
    // as SHORT fills 4 bytes and makes two.
    size_t perNumber = type == VEKT_RATIONAL ? 4 : Width(type);
    std::vector<unsigned char> bytes(numbers.size() * perNumber);
    for (size_t i = 0; i < numbers.size(); ++i) {
        uint32_t n = numbers[i];
        // Narrowing by value, not by copying the first bytes of n, gives the right number in
        // either byte order. It drops high bits, so a row's numbers must fit the type they are
        // encoded as.
        uint16_t s = uint16_t(n);
        unsigned char b = (unsigned char)n;
        const void* from = perNumber == 4 ? static_cast<const void*>(&n)
                           : perNumber == 2 ? static_cast<const void*>(&s)
                                            : static_cast<const void*>(&b);
        std::memcpy(bytes.data() + i * perNumber, from, perNumber);
    }
    return bytes;
}

// Ten numbers make five RATIONAL values but ten LONG ones. The tag calls count values, not numbers
// or bytes.
int32_t ValueCount(int32_t type, const std::vector<uint32_t>& numbers) {
    return int32_t(type == VEKT_RATIONAL ? numbers.size() / 2 : numbers.size());
}

// One round trip with up to two conversions: writeType to tagType when storing, then tagType to
// readType when reading. RATIONAL 9/2 put in a LONG tag is rounded to 5 on the way in, so it reads
// back as 5/1, not 9/2.
struct ConversionCase {
    const char* what;
    int32_t tagType;
    int32_t writeType;
    std::vector<uint32_t> written;
    int32_t readType;
    // Laid out for readType and holding as many values as were written, because a conversion never
    // changes the count.
    std::vector<uint32_t> expected;
};

// Halves round up: 7/2 is 3.5 and gives 4, while 4/3 gives 1. LONG converts as unsigned, so
// 0xFFFFFFFF saturates to 65535 as a SHORT. For 0xFFFFFFFF/2, adding half the denominator in 32
// bits would wrap to 0; the expected 0x80000000 needs wider arithmetic.
const ConversionCase CONVERSIONS[] = {
    {"LONG read as SHORT saturates", VEKT_LONG, VEKT_LONG, {70000, 5, 65535}, VEKT_SHORT, {65535, 5, 65535}},
    {"LONG read as RATIONAL is v/1", VEKT_LONG, VEKT_LONG, {300, 0}, VEKT_RATIONAL, {300, 1, 0, 1}},
    {"negative LONG keeps its bits", VEKT_LONG, VEKT_LONG, {0xFFFFFFFFu}, VEKT_LONG, {0xFFFFFFFFu}},
    {"negative LONG read as SHORT", VEKT_LONG, VEKT_LONG, {0xFFFFFFFFu}, VEKT_SHORT, {65535}},
    {"RATIONAL read as LONG rounds to nearest", VEKT_RATIONAL, VEKT_RATIONAL,
     {7, 2, 5, 3, 4, 3, 1, 3, 300, 1}, VEKT_LONG, {4, 2, 1, 0, 300}},
    {"RATIONAL with zero denominator reads as 0", VEKT_RATIONAL, VEKT_RATIONAL, {9, 0}, VEKT_LONG, {0}},
    {"RATIONAL near 2^32 does not wrap", VEKT_RATIONAL, VEKT_RATIONAL,
     {0xFFFFFFFFu, 1, 0xFFFFFFFFu, 2}, VEKT_LONG, {0xFFFFFFFFu, 0x80000000u}},
    {"RATIONAL read as SHORT rounds then saturates", VEKT_RATIONAL, VEKT_RATIONAL,
     {7, 2, 200000, 1}, VEKT_SHORT, {4, 65535}},
    {"RATIONAL read as RATIONAL is exact", VEKT_RATIONAL, VEKT_RATIONAL, {300, 7, 0, 0}, VEKT_RATIONAL,
     {300, 7, 0, 0}},
    {"SHORT read as LONG and RATIONAL", VEKT_SHORT, VEKT_SHORT, {65535}, VEKT_LONG, {65535}},
    {"SHORT read as RATIONAL", VEKT_SHORT, VEKT_SHORT, {12}, VEKT_RATIONAL, {12, 1}},
    {"SHORT tag stores LONG saturated", VEKT_SHORT, VEKT_LONG, {70000, 3}, VEKT_LONG, {65535, 3}},
    {"SHORT tag stores RATIONAL rounded", VEKT_SHORT, VEKT_RATIONAL, {9, 2}, VEKT_SHORT, {5}},
    {"RATIONAL tag stores LONG as v/1", VEKT_RATIONAL, VEKT_LONG, {72}, VEKT_RATIONAL, {72, 1}},
    {"LONG tag stores RATIONAL rounded", VEKT_LONG, VEKT_RATIONAL, {9, 2}, VEKT_RATIONAL, {5, 1}},
    {"ASCII read as LONG gives the byte", VEKT_ASCII, VEKT_ASCII, {'A', 0}, VEKT_LONG, {65, 0}},
    {"LONG read as ASCII: no character is '?'", VEKT_LONG, VEKT_LONG, {200, 300}, VEKT_ASCII, {200, '?'}},
    {"LONG read as UNDEFINED saturates", VEKT_LONG, VEKT_LONG, {300, 7}, VEKT_UNDEFINED, {255, 7}},
    {"ASCII tag stores SHORT saturated to a byte", VEKT_ASCII, VEKT_SHORT, {0x141}, VEKT_SHORT, {255}},
    {"UNDEFINED read as ASCII is the same bytes", VEKT_UNDEFINED, VEKT_UNDEFINED, {0x80, 0xFF}, VEKT_ASCII,
     {0x80, 0xFF}},
};

TEST(TagValues, ConvertBetweenFieldTypes) {
    for (const ConversionCase& c : CONVERSIONS) {
        SCOPED_TRACE(c.what);
        // A new tag for each row, so the count checked below comes from this row's write alone.
        OwnedTag t(c.tagType);
        ASSERT_NE(t.tag, nullptr);
        std::vector<unsigned char> in = Encode(c.writeType, c.written);
        int32_t n = ValueCount(c.writeType, c.written);
        ASSERT_EQ(VektTagSetValues(t.tag, 0, c.writeType, n, in.data()), VEKT_OK);
        // Starts at -1, which no row expects, so a call that returns OK without setting the count
        // is caught.
        int32_t count = -1;
        ASSERT_EQ(VektTagGetCount(t.tag, &count), VEKT_OK);
        // An ASSERT, because the read below asks for n values and means nothing if the tag holds
        // another number.
        ASSERT_EQ(count, n);
        std::vector<unsigned char> want = Encode(c.readType, c.expected);
        // One guard byte past the end catches a read that writes too wide.
        std::vector<unsigned char> out(want.size() + 1, 0xCC);
        ASSERT_EQ(VektTagGetValues(t.tag, 0, c.readType, n, out.data()), VEKT_OK);
        // The comparison leaves out the guard byte, which is checked by itself on the next line.
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end() - 1), want);
        EXPECT_EQ(out.back(), 0xCC);
    }
}

TEST(TagValues, SingleValueReadsAndWritesConvert) {
    OwnedTag rational(VEKT_RATIONAL);
    const uint32_t sevenHalves[2] = {7, 2};
    ASSERT_EQ(VektTagSetValues(rational.tag, 0, VEKT_RATIONAL, 1, sevenHalves), VEKT_OK);
    int32_t v = 0;
    ASSERT_EQ(VektTagGetValue(rational.tag, &v), VEKT_OK);
    EXPECT_EQ(v, 4);

    // The tag keeps its RATIONAL type, so the plain integer is stored as 300/1 and replaces 7/2.
    ASSERT_EQ(VektTagSetValue(rational.tag, 300), VEKT_OK);
    uint32_t pair[2] = {};
    ASSERT_EQ(VektTagGetValues(rational.tag, 0, VEKT_RATIONAL, 1, pair), VEKT_OK);
    EXPECT_EQ(pair[0], 300u);
    EXPECT_EQ(pair[1], 1u);

    OwnedTag shortTag(VEKT_SHORT);
    // The bits of -1 are 0xFFFFFFFF, taken as unsigned, so the SHORT holds its maximum instead of
    // failing.
    ASSERT_EQ(VektTagSetValue(shortTag.tag, -1), VEKT_OK);
    ASSERT_EQ(VektTagGetValue(shortTag.tag, &v), VEKT_OK);
    EXPECT_EQ(v, 65535);

    OwnedTag longTag(VEKT_LONG);
    // A LONG keeps all 32 bits, so the sign survives the trip although conversions treat the value
    // as unsigned.
    ASSERT_EQ(VektTagSetValue(longTag.tag, -4502), VEKT_OK);
    ASSERT_EQ(VektTagGetValue(longTag.tag, &v), VEKT_OK);
    EXPECT_EQ(v, -4502);
}

TEST(TagValues, SetValueLeavesExactlyOneValue) {
    OwnedTag t(VEKT_LONG);
    const uint32_t five[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(VektTagSetValues(t.tag, 0, VEKT_LONG, 5, five), VEKT_OK);
    // Replaces the whole array, not just its first element: the other four values are dropped.
    ASSERT_EQ(VektTagSetValue(t.tag, 9), VEKT_OK);
    int32_t count = 0;
    ASSERT_EQ(VektTagGetCount(t.tag, &count), VEKT_OK);
    EXPECT_EQ(count, 1);
    uint32_t two[2];
    EXPECT_EQ(VektTagGetValues(t.tag, 0, VEKT_LONG, 2, two), VEKT_E_INVALID);
}

TEST(TagValues, WritesPastTheEndGrowWithZeros) {
    OwnedTag t(VEKT_SHORT);
    const uint16_t tail[2] = {7, 8};
    // The tag is empty, so writing 2 values at index 5 makes 5 + 2 = 7 and indexes 0 to 4 are
    // filled with zeros.
    ASSERT_EQ(VektTagSetValues(t.tag, 5, VEKT_SHORT, 2, tail), VEKT_OK);
    int32_t count = 0;
    ASSERT_EQ(VektTagGetCount(t.tag, &count), VEKT_OK);
    ASSERT_EQ(count, 7);
    uint16_t all[7];
    ASSERT_EQ(VektTagGetValues(t.tag, 0, VEKT_SHORT, 7, all), VEKT_OK);
    EXPECT_EQ(std::vector<uint16_t>(all, all + 7), (std::vector<uint16_t>{0, 0, 0, 0, 0, 7, 8}));

    // A write that straddles the end keeps what was before and grows.
    const uint16_t over[3] = {1, 2, 3};
    // Index 6 held 8 and is overwritten; the count becomes 6 + 3 = 9. The read from index 5 shows
    // that the 7 just before the write is untouched.
    ASSERT_EQ(VektTagSetValues(t.tag, 6, VEKT_SHORT, 3, over), VEKT_OK);
    ASSERT_EQ(VektTagGetCount(t.tag, &count), VEKT_OK);
    EXPECT_EQ(count, 9);
    uint16_t last[4];
    ASSERT_EQ(VektTagGetValues(t.tag, 5, VEKT_SHORT, 4, last), VEKT_OK);
    EXPECT_EQ(std::vector<uint16_t>(last, last + 4), (std::vector<uint16_t>{7, 1, 2, 3}));

    // Value-at-a-time writes, as a palette is filled, across many regrowths.
    OwnedTag map(VEKT_SHORT);
    for (int32_t k = 0; k < 768; ++k) {
        // The largest product, 767 * 85 = 65195, still fits 16 bits, so every entry gets a
        // different value.
        uint16_t v = uint16_t(k * 85);
        ASSERT_EQ(VektTagSetValues(map.tag, k, VEKT_SHORT, 1, &v), VEKT_OK);
    }
    uint16_t v = 0;
    ASSERT_EQ(VektTagGetValues(map.tag, 767, VEKT_SHORT, 1, &v), VEKT_OK);
    EXPECT_EQ(v, uint16_t(767 * 85));
}

TEST(TagValues, SetCountResizesAndNewValuesAreZero) {
    OwnedTag t(VEKT_RATIONAL);
    const uint32_t r[4] = {1, 2, 3, 4};
    ASSERT_EQ(VektTagSetValues(t.tag, 0, VEKT_RATIONAL, 2, r), VEKT_OK);
    // Drops 3/4. Growing to 3 afterwards must give 0/0 for the second and third values, even if
    // the old bytes are still in the buffer.
    ASSERT_EQ(VektTagSetCount(t.tag, 1), VEKT_OK);
    ASSERT_EQ(VektTagSetCount(t.tag, 3), VEKT_OK);
    uint32_t out[6];
    ASSERT_EQ(VektTagGetValues(t.tag, 0, VEKT_RATIONAL, 3, out), VEKT_OK);
    // The value cut off by the shrink does not come back.
    EXPECT_EQ(std::vector<uint32_t>(out, out + 6), (std::vector<uint32_t>{1, 2, 0, 0, 0, 0}));
    ASSERT_EQ(VektTagSetCount(t.tag, 0), VEKT_OK);
    int32_t count = -1;
    ASSERT_EQ(VektTagGetCount(t.tag, &count), VEKT_OK);
    EXPECT_EQ(count, 0);
    int32_t v;
    EXPECT_EQ(VektTagGetValue(t.tag, &v), VEKT_E_INVALID);  // no first value to give
}

struct BadRange {
    const char* what;
    int32_t first;
    int32_t type;
    int32_t count;
    bool nullBuffer;
};

// The ranges are meant for a tag of three LONG values: first 2 with count 2 ends at 4, one too
// far. In the overflow row, 0x7FFFFFFF + 2 would turn negative in signed 32-bit arithmetic and
// slip under a plain comparison with the count.
const BadRange BAD_READS[] = {
    {"negative first index", -1, VEKT_LONG, 1, false},
    {"negative count", 0, VEKT_LONG, -1, false},
    {"past the end", 2, VEKT_LONG, 2, false},
    {"sum that overflows 32 bits", 0x7FFFFFFF, VEKT_LONG, 2, false},
    {"unknown field type", 0, 9, 1, false},
    {"null buffer", 0, VEKT_LONG, 1, true},
};

TEST(TagValues, OutOfRangeReadsAreRefusedAndWriteNothing) {
    OwnedTag t(VEKT_LONG);
    const uint32_t three[3] = {1, 2, 3};
    ASSERT_EQ(VektTagSetValues(t.tag, 0, VEKT_LONG, 3, three), VEKT_OK);
    for (const BadRange& b : BAD_READS) {
        SCOPED_TRACE(b.what);
        // Filled anew for each row, so a stray write shows up under the row that made it.
        uint32_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(VektTagGetValues(t.tag, b.first, b.type, b.count, b.nullBuffer ? nullptr : out), VEKT_E_INVALID);
        EXPECT_EQ(out[0], 0xAAu);
    }
    uint32_t out[1];
    EXPECT_EQ(VektTagGetValues(nullptr, 0, VEKT_LONG, 1, out), VEKT_E_INVALID);
    // First may equal the count when no values are asked for, and the buffer may then be null.
    EXPECT_EQ(VektTagGetValues(t.tag, 3, VEKT_LONG, 0, nullptr), VEKT_OK);  // an empty read at the end
}

TEST(TagValues, OversizedOrBadWritesAreRefusedAndChangeNothing) {
    OwnedTag t(VEKT_LONG);
    const uint32_t one = 1;
    ASSERT_EQ(VektTagSetValues(t.tag, 0, VEKT_LONG, 1, &one), VEKT_OK);
    // VEKT_MAX_VALUES bounds the count, so as a first index it is already one too far: the tag
    // would have to grow to VEKT_MAX_VALUES + 1.
    EXPECT_EQ(VektTagSetValues(t.tag, VEKT_MAX_VALUES, VEKT_LONG, 1, &one), VEKT_E_INVALID);
    // First plus count is 2^31 here, which no int32_t can hold.
    EXPECT_EQ(VektTagSetValues(t.tag, 0x7FFFFFFF, VEKT_LONG, 1, &one), VEKT_E_INVALID);
    EXPECT_EQ(VektTagSetValues(t.tag, -1, VEKT_LONG, 1, &one), VEKT_E_INVALID);
    EXPECT_EQ(VektTagSetValues(t.tag, 0, 1, 1, &one), VEKT_E_INVALID);
    EXPECT_EQ(VektTagSetValues(t.tag, 0, VEKT_LONG, 1, nullptr), VEKT_E_INVALID);
    EXPECT_EQ(VektTagSetCount(t.tag, -1), VEKT_E_INVALID);
    // A count taken from a file (a PLTE length) cannot ask for gigabytes.
    EXPECT_EQ(VektTagSetCount(t.tag, 0x7FFFFFFF), VEKT_E_INVALID);
    int32_t count = 0;
    // Still the one value from the first write: none of the refused calls grew or emptied the tag.
    ASSERT_EQ(VektTagGetCount(t.tag, &count), VEKT_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(VektTagSetValues(nullptr, 0, VEKT_LONG, 1, &one), VEKT_E_INVALID);
    EXPECT_EQ(VektTagSetValue(nullptr, 1), VEKT_E_INVALID);
    EXPECT_EQ(VektTagSetCount(nullptr, 1), VEKT_E_INVALID);
    EXPECT_EQ(VektTagGetValue(nullptr, nullptr), VEKT_E_INVALID);
}

}  // namespace
