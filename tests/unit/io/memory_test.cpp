#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "memory/name_conversions.h"
#include "platform/system_memory.h"

namespace vek {
namespace {

// The conversions as strings, for comparing; ok (when given) says whether
// the conversion gave a block.
std::string NarrowOf(const std::u16string& text, bool* ok = nullptr) {
    const NarrowText block(VekMemToNarrow(text.c_str()));
    if (ok) *ok = block.get() != nullptr;
    return block.get() ? std::string(block.get()) : std::string();
}

std::u16string WideOf(const std::string& text, bool* ok = nullptr) {
    const WideText block(VekMemToWide(text.c_str()));
    if (ok) *ok = block.get() != nullptr;
    return block.get() ? std::u16string(block.get()) : std::u16string();
}

bool AllZero(const void* block, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i]) return false;
    }
    return true;
}

TEST(MemoryBlocks, ZeroFillOnRequestForBothKinds) {
    // Dirty a block of the size first so a fresh one is likely to reuse it.
    for (int movable = 0; movable < 2; ++movable) {
        const size_t size = 4096 + 7;
        void* dirty = movable ? VekMemAllocMovable(size, 0) : VekMemAlloc(size, 0);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xA5, size);
        movable ? VekMemFreeMovable(dirty) : VekMemFree(dirty);

        void* block = movable ? VekMemAllocMovable(size, VEK_MEM_ZERO | 0x100) : VekMemAlloc(size, VEK_MEM_ZERO);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(AllZero(block, size)) << "movable=" << movable;
        std::memset(block, 0x5A, size);  // the whole size is usable
        EXPECT_EQ(movable ? VekMemFreeMovable(block) : VekMemFree(block), 0);
    }
}

TEST(MemoryBlocks, MovableAddressStaysValidWhileOthersComeAndGo) {
    char* kept = static_cast<char*>(VekMemAllocMovable(64, 0));
    ASSERT_NE(kept, nullptr);
    std::memcpy(kept, "stable", 7);
    for (int i = 0; i < 100; ++i) VekMemFreeMovable(VekMemAllocMovable(1000 + i, VEK_MEM_ZERO));
    EXPECT_STREQ(kept, "stable");
    VekMemFreeMovable(kept);
}

TEST(MemoryBlocks, ZeroByteBlocksAndNullReleases) {
    void* fixed = VekMemAlloc(0, 0);
    void* movable = VekMemAllocMovable(0, 0);
    EXPECT_NE(fixed, nullptr);
    EXPECT_NE(movable, nullptr);
    EXPECT_EQ(VekMemFree(fixed), 0);
    EXPECT_EQ(VekMemFreeMovable(movable), 0);
    EXPECT_EQ(VekMemFree(nullptr), 0);
    EXPECT_EQ(VekMemFreeMovable(nullptr), 0);
}

TEST(NameConversion, EmptyAndNullStrings) {
    char* narrow = VekMemToNarrow(u"");
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow[0], '\0');
    VekMemFreeMovable(narrow);
    char16_t* wide = VekMemToWide("");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], u'\0');
    VekMemFreeMovable(wide);
    EXPECT_EQ(VekMemToNarrow(nullptr), nullptr);
    EXPECT_EQ(VekMemToWide(nullptr), nullptr);
}

TEST(NameConversion, AsciiRoundTrip) {
    const std::u16string name = u"C:\\images\\scan 01.png";
    EXPECT_EQ(NarrowOf(name), "C:\\images\\scan 01.png");
    EXPECT_EQ(WideOf("C:\\images\\scan 01.png"), name);
}

#ifdef _WIN32
// The ANSI code page of the test prefix is 1252: U+00E9 is one of its
// characters, U+0416 (Cyrillic Zhe) is not and becomes the default character.
TEST(NameConversion, CharacterOutsideTheCodePageIsReplacedAndNotRestored) {
    if (PlatformAnsiCodePage() != 1252) GTEST_SKIP() << "expects code page 1252";
    const std::u16string name = u"a\u00E9\u0416.png";
    bool ok = false;
    const std::string narrow = NarrowOf(name, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(narrow, std::string("a\xE9?.png"));
    const std::u16string back = WideOf(narrow);
    EXPECT_EQ(back, u"a\u00E9?.png");
    EXPECT_EQ(back.find(u'\u0416'), std::u16string::npos);
}
#else
// The narrow code page is UTF-8: every character survives, and a multi-byte
// character is one UTF-16 unit (or a pair) again, not one per byte.
TEST(NameConversion, Utf8KeepsCharactersAndCountsThemNotBytes) {
    const std::u16string name = u"a\u00E9\u0416\U0001F600.png";
    const std::string narrow = NarrowOf(name);
    EXPECT_EQ(narrow, "a\xC3\xA9\xD0\x96\xF0\x9F\x98\x80.png");
    EXPECT_EQ(WideOf(narrow), name);
    char16_t* wide = VekMemToWide("\xD0\x96");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], u'\u0416');
    EXPECT_EQ(wide[1], u'\0');
    VekMemFreeMovable(wide);
}

TEST(NameConversion, UnpairedSurrogatesAndBadBytes) {
    const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00, 0};
    EXPECT_EQ(NarrowOf(lone), "x?y?");
    const char16_t highAtEnd[] = {u'x', 0xDBFF, 0};
    EXPECT_EQ(NarrowOf(highAtEnd), "x?");
    // Bytes that are no UTF-8 (a stray continuation, an overlong '/', an
    // encoded surrogate, a cut sequence) each become U+FFFD.
    EXPECT_EQ(WideOf("a\x80z"), u"a\uFFFDz");
    EXPECT_EQ(WideOf("\xC0\xAF"), u"\uFFFD\uFFFD");
    EXPECT_EQ(WideOf("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(WideOf("ok\xE2\x82"), u"ok\uFFFD\uFFFD");
}
#endif

// A run in another locale (scripts/wine-locale-run) says which code page it
// set up; finding another would make its cases pass for the wrong reason.
void ExpectTheCodePageAsked() {
    const char* asked = std::getenv("VEK_EXPECT_ANSI_CODE_PAGE");
    if (asked) {
        ASSERT_EQ(PlatformAnsiCodePage(), uint32_t(std::strtoul(asked, nullptr, 10)));
    }
}

// Look-alikes of the path characters: fullwidth full stop, reverse solidus,
// solidus, colon, and the division slash. No code page may turn them into
// the ASCII characters they resemble, which would let "dir\\sub\\．．＼x" climb
// out of "sub". A code page that has them keeps them (932 has the fullwidth
// forms); one that has not gives its default character.
TEST(NameConversion, LookAlikesOfPathCharactersStayWhatTheyAre) {
    ExpectTheCodePageAsked();
    const std::u16string name = u"\uFF0E\uFF0E\uFF3Cx\uFF0Fy\uFF1Az\u2215w";
    bool ok = false;
    const std::string narrow = NarrowOf(name, &ok);
    ASSERT_TRUE(ok);
    for (char c : {'.', '\\', '/', ':'}) EXPECT_EQ(narrow.find(c), std::string::npos) << "'" << c << "' in " << narrow;
    const std::u16string back = WideOf(narrow);
    switch (PlatformAnsiCodePage()) {
        case 1252:
            EXPECT_EQ(narrow, "???x?y?z?w");
            break;
        case 932:
            EXPECT_EQ(back, u"\uFF0E\uFF0E\uFF3Cx\uFF0Fy\uFF1Az?w");
            break;
        case 65001:
            EXPECT_EQ(back, name);
            break;
        default:
            ADD_FAILURE() << "no expectation for code page " << PlatformAnsiCodePage();
    }
}

#ifdef _WIN32
// In a multi-byte code page a character is one UTF-16 unit again after the
// round trip, not one per byte.
TEST(NameConversion, MultiByteCodePageCountsCharactersNotBytes) {
    ExpectTheCodePageAsked();
    if (PlatformAnsiCodePage() != 932) GTEST_SKIP() << "runs in code page 932 (LANG=ja_JP.UTF-8 under wine)";
    const std::u16string name = u"\u65E5\u672C\u8868.png";  // the last has trail byte 0x5C
    const std::string narrow = NarrowOf(name);
    EXPECT_EQ(narrow, "\x93\xFA\x96\x7B\x95\x5C.png");
    EXPECT_EQ(WideOf(narrow), name);
}
#endif

TEST(NameConversion, MissingMemoryGivesNoBlock) {
    VekMemFailNextMovable(1);
    EXPECT_EQ(VekMemToNarrow(u"name.png"), nullptr);
    VekMemFailNextMovable(1);
    EXPECT_EQ(VekMemToWide("name.png"), nullptr);
    // Only the asked-for number of allocations fail.
    VekMemFailNextMovable(1);
    EXPECT_EQ(VekMemToNarrow(u"x"), nullptr);
    bool ok = false;
    EXPECT_EQ(NarrowOf(u"name.png", &ok), "name.png");
    EXPECT_TRUE(ok);
}

TEST(NameConversion, StopsAtTheFirstTerminator) {
    const char16_t withNul[] = u"ab\0cd";
    const NarrowText narrow(VekMemToNarrow(withNul));
    ASSERT_NE(narrow.get(), nullptr);
    EXPECT_STREQ(narrow.get(), "ab");
}

// The owner of a converted text releases its block, also when it is moved.
TEST(NameConversion, MovableTextReleasesItsBlockOnce) {
    const int32_t live = VekMemLive().movable;
    {
        WideText first(VekMemToWide("one"));
        WideText second(VekMemToWide("two"));
        EXPECT_EQ(VekMemLive().movable, live + 2);
        second = std::move(first);
        EXPECT_EQ(VekMemLive().movable, live + 1);
        EXPECT_EQ(std::u16string(second.get()), u"one");
        WideText third(std::move(second));
        EXPECT_EQ(second.get(), nullptr);
        EXPECT_EQ(std::u16string(third.get()), u"one");
    }
    EXPECT_EQ(VekMemLive().movable, live);
}

}  // namespace
}  // namespace vek
