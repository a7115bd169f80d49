// Tags themselves: creation, flag words, and text in both widths, read back
// the way the driver reads a FileName tag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vekpng/host.h"

namespace {

struct OwnedTag {
    VektTag tag;
    explicit OwnedTag(int32_t fieldType, int32_t id = VEKT_FILE_NAME) : tag(VektTagCreate(id, fieldType, 0)) {}
    ~OwnedTag() { VektTagDestroy(tag); }
};

// The driver's read of a name: UTF-16 through the unit count and UNDEFINED
// values, narrow through the count and ASCII values, each into a buffer of
// exactly the size the count gives.
std::u16string ReadNameAsDriverDoes(VektTag tag) {
    uint32_t flags = 0;
    EXPECT_EQ(VektTagGetFlags(tag, &flags), VEKT_OK);
    std::u16string name;
    if (flags & VEKT_FLAG_UNICODE) {
        int32_t n = -1;
        EXPECT_EQ(VektTagUnicodeGetCount(tag, &n), VEKT_OK);
        std::vector<char16_t> units(size_t(n > 0 ? n : 0));
        EXPECT_EQ(VektTagGetValues(tag, 0, VEKT_UNDEFINED, n, units.data()), VEKT_OK);
        for (char16_t u : units) {
            if (!u) break;
            name += u;
        }
    } else {
        int32_t n = -1;
        EXPECT_EQ(VektTagGetCount(tag, &n), VEKT_OK);
        std::vector<char> bytes(size_t(n > 0 ? n : 0));
        EXPECT_EQ(VektTagGetValues(tag, 0, VEKT_ASCII, n, bytes.data()), VEKT_OK);
        for (char c : bytes) {
            if (!c) break;
            name += char16_t((unsigned char)c);
        }
    }
    return name;
}

TEST(Tags, CreateChecksIdTypeAndReserved) {
    struct Case {
        int32_t id, type, reserved;
        bool made;
    } cases[] = {
        {0, VEKT_ASCII, 0, true},       {65535, VEKT_UNDEFINED, 0, true}, {256, VEKT_SHORT, 0, true},
        {282, VEKT_RATIONAL, 0, true},  {-1, VEKT_LONG, 0, false},        {65536, VEKT_LONG, 0, false},
        {256, 1, 0, false},             {256, 6, 0, false},               {256, VEKT_LONG, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        VektTag tag = VektTagCreate(c.id, c.type, c.reserved);
        EXPECT_EQ(tag != nullptr, c.made);
        if (!tag) continue;
        int32_t id = -1, type = -1, count = -1;
        uint32_t flags = 1;
        EXPECT_EQ(VektTagGetId(tag, &id), VEKT_OK);
        EXPECT_EQ(VektTagGetType(tag, &type), VEKT_OK);
        EXPECT_EQ(VektTagGetCount(tag, &count), VEKT_OK);
        EXPECT_EQ(VektTagGetFlags(tag, &flags), VEKT_OK);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(VektTagDestroy(tag), VEKT_OK);
    }
}

TEST(Tags, FlagWordKeepsAllBits) {
    OwnedTag t(VEKT_LONG, 256);
    ASSERT_EQ(VektTagSetFlags(t.tag, 0xDEADBEEFu), VEKT_OK);
    uint32_t flags = 0;
    ASSERT_EQ(VektTagGetFlags(t.tag, &flags), VEKT_OK);
    EXPECT_EQ(flags, 0xDEADBEEFu);
    // What the driver does to each tag of a page it has read.
    ASSERT_EQ(VektTagSetFlags(t.tag, flags & ~uint32_t(VEKT_FLAG_CHANGED)), VEKT_OK);
    ASSERT_EQ(VektTagGetFlags(t.tag, &flags), VEKT_OK);
    EXPECT_EQ(flags, 0xDEADBEEBu);
    EXPECT_EQ(VektTagSetFlags(nullptr, 0), VEKT_E_INVALID);
    EXPECT_EQ(VektTagGetFlags(nullptr, &flags), VEKT_E_INVALID);
    EXPECT_EQ(VektTagGetFlags(t.tag, nullptr), VEKT_E_INVALID);
}

TEST(Tags, NarrowTextCountsItsTerminator) {
    OwnedTag t(VEKT_ASCII);
    ASSERT_EQ(VektTagSetFlags(t.tag, VEKT_FLAG_UNICODE | 0x100), VEKT_OK);
    ASSERT_EQ(VektTagSetText(t.tag, "a.png"), VEKT_OK);
    int32_t count = 0;
    ASSERT_EQ(VektTagGetCount(t.tag, &count), VEKT_OK);
    EXPECT_EQ(count, 6);
    uint32_t flags = 0;
    ASSERT_EQ(VektTagGetFlags(t.tag, &flags), VEKT_OK);
    EXPECT_EQ(flags, 0x100u);  // the UTF-16 bit goes, other bits stay
    EXPECT_EQ(ReadNameAsDriverDoes(t.tag), u"a.png");

    ASSERT_EQ(VektTagSetText(t.tag, ""), VEKT_OK);
    ASSERT_EQ(VektTagGetCount(t.tag, &count), VEKT_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ReadNameAsDriverDoes(t.tag), u"");
}

TEST(Tags, WideTextHoldsFullUnitsAndCountsUnits) {
    OwnedTag t(VEKT_ASCII);
    const std::u16string name = u"\u00C4\u6F22/\U0001F600.png";  // Latin-1, CJK, a surrogate pair
    ASSERT_EQ(VektTagSetTextW(t.tag, name.data(), int32_t(name.size())), VEKT_OK);
    uint32_t flags = 0;
    ASSERT_EQ(VektTagGetFlags(t.tag, &flags), VEKT_OK);
    EXPECT_TRUE(flags & VEKT_FLAG_UNICODE);
    int32_t units = 0, count = 0;
    ASSERT_EQ(VektTagUnicodeGetCount(t.tag, &units), VEKT_OK);
    ASSERT_EQ(VektTagGetCount(t.tag, &count), VEKT_OK);
    EXPECT_EQ(units, int32_t(name.size()) + 1);
    EXPECT_EQ(count, units);
    EXPECT_EQ(ReadNameAsDriverDoes(t.tag), name);

    // Read as ASCII, a unit beyond 7 bits has no byte and shows as '?'.
    std::vector<char> narrow(size_t(units), 'x');
    ASSERT_EQ(VektTagGetValues(t.tag, 0, VEKT_ASCII, units, narrow.data()), VEKT_OK);
    EXPECT_EQ(std::string(narrow.data()), "?" "?/?" "?.png");

    // Back to narrow text: one byte per value again.
    ASSERT_EQ(VektTagSetText(t.tag, "b.png"), VEKT_OK);
    EXPECT_EQ(ReadNameAsDriverDoes(t.tag), u"b.png");
}

TEST(Tags, WideTextTerminatorIsAddedOnce) {
    OwnedTag t(VEKT_UNDEFINED);
    const char16_t terminated[] = u"x.png";  // 6 units with its zero
    ASSERT_EQ(VektTagSetTextW(t.tag, terminated, 6), VEKT_OK);
    int32_t units = 0;
    ASSERT_EQ(VektTagUnicodeGetCount(t.tag, &units), VEKT_OK);
    EXPECT_EQ(units, 6);
    ASSERT_EQ(VektTagSetTextW(t.tag, terminated, -1), VEKT_OK);  // up to the zero
    ASSERT_EQ(VektTagUnicodeGetCount(t.tag, &units), VEKT_OK);
    EXPECT_EQ(units, 6);
    ASSERT_EQ(VektTagSetTextW(t.tag, nullptr, 0), VEKT_OK);  // empty: the terminator alone
    ASSERT_EQ(VektTagUnicodeGetCount(t.tag, &units), VEKT_OK);
    EXPECT_EQ(units, 1);
    EXPECT_EQ(ReadNameAsDriverDoes(t.tag), u"");
}

TEST(Tags, WideValuesWrittenAsUndefinedKeepSixteenBits) {
    // A host may fill a UTF-16 tag value by value instead of through SetTextW.
    OwnedTag t(VEKT_ASCII);
    ASSERT_EQ(VektTagSetFlags(t.tag, VEKT_FLAG_UNICODE), VEKT_OK);
    const char16_t units[3] = {0x263A, u'a', 0};
    ASSERT_EQ(VektTagSetValues(t.tag, 0, VEKT_UNDEFINED, 3, units), VEKT_OK);
    EXPECT_EQ(ReadNameAsDriverDoes(t.tag), u"\u263Aa");
    char16_t one = 0;
    ASSERT_EQ(VektTagGetValues(t.tag, 0, VEKT_UNDEFINED, 1, &one), VEKT_OK);
    EXPECT_EQ(one, char16_t(0x263A));
}

TEST(Tags, TextIsRefusedWhereItCannotGo) {
    OwnedTag number(VEKT_LONG, VEKT_OPEN_FLAGS);
    ASSERT_EQ(VektTagSetValue(number.tag, 2), VEKT_OK);
    EXPECT_EQ(VektTagSetText(number.tag, "x"), VEKT_E_UNSUPPORTED);
    const char16_t x[] = u"x";
    EXPECT_EQ(VektTagSetTextW(number.tag, x, 1), VEKT_E_UNSUPPORTED);
    int32_t v = 0;
    ASSERT_EQ(VektTagGetValue(number.tag, &v), VEKT_OK);
    EXPECT_EQ(v, 2);  // the refused text changed nothing

    OwnedTag text(VEKT_ASCII);
    EXPECT_EQ(VektTagSetText(text.tag, nullptr), VEKT_E_INVALID);
    EXPECT_EQ(VektTagSetText(nullptr, "x"), VEKT_E_INVALID);
    EXPECT_EQ(VektTagSetTextW(text.tag, nullptr, 3), VEKT_E_INVALID);
    EXPECT_EQ(VektTagSetTextW(text.tag, x, -2), VEKT_E_INVALID);
    EXPECT_EQ(VektTagUnicodeGetCount(nullptr, &v), VEKT_E_INVALID);
    EXPECT_EQ(VektTagUnicodeGetCount(text.tag, nullptr), VEKT_E_INVALID);
}

}  // namespace
