// The localisation stand-in: identity until a translation is registered,
// sizes that count the NUL, and buffers never written past their size.
#include <gtest/gtest.h>

#include <string>

#include "vekpng/localisation.h"

namespace {

// Translations are registered through free functions and would outlast the test that set them, so
// the fixture clears them after each test. Otherwise a text registered by one case could change
// what the next one reads.
class Localisation : public ::testing::Test {
protected:
    void TearDown() override { LocClearTranslations(); }
};

TEST_F(Localisation, IdentityUntilATranslationIsRegistered) {
    char buffer[32];
    EXPECT_EQ(LocGetLength("Binary"), 6);
    EXPECT_EQ(LocGetText(buffer, "Binary", sizeof buffer), buffer);
    EXPECT_STREQ(buffer, "Binary");
    int32_t size = 0;
    EXPECT_EQ(LocFindText("Binary", &size), nullptr);
    // The size is set even though no handle comes back: 6 characters plus the NUL.
    EXPECT_EQ(size, 7);

    ASSERT_EQ(LocSetTranslation("Binary", "Zweifarbig %s %d"), 0);
    // The length leaves out the NUL, and %s and %d count as plain characters: 10 + 1 + 2 + 1 + 2 =
    // 16.
    EXPECT_EQ(LocGetLength("Binary"), 16);
    EXPECT_STREQ(LocGetText(buffer, "Binary", sizeof buffer), "Zweifarbig %s %d");
    LocText handle = LocFindText("Binary", &size);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(size, 17);
    EXPECT_EQ(LocLoadText(buffer, handle, size), buffer);
    EXPECT_STREQ(buffer, "Zweifarbig %s %d");

    // A replaced translation's handle still reads its own text.
    ASSERT_EQ(LocSetTranslation("Binary", "Schwarzweiss"), 0);
    EXPECT_STREQ(LocLoadText(buffer, handle, sizeof buffer), "Zweifarbig %s %d");
    // A null translation removes the entry and still returns 0, so the key becomes its own text
    // again.
    ASSERT_EQ(LocSetTranslation("Binary", nullptr), 0);
    EXPECT_EQ(LocFindText("Binary", &size), nullptr);
    EXPECT_STREQ(LocGetText(buffer, "Binary", sizeof buffer), "Binary");
}

TEST_F(Localisation, TextsAreCutWithTheNulInsideTheBuffer) {
    const std::string longText(3000, 'x');
    ASSERT_EQ(LocSetTranslation("Caption", longText.c_str()), 0);
    EXPECT_EQ(LocGetLength("Caption"), 3000);
    char buffer[16];
    std::string canary(8, '#');
    // Size 5 must give four characters with the NUL at index 4, leaving the '#' at index 5; size 1
    // leaves room for the NUL alone. Each size stays below 16 so that buffer[size] can be read.
    for (int32_t size : {1, 5, 10}) {
        SCOPED_TRACE(size);
        std::fill(buffer, buffer + sizeof buffer, '#');
        LocGetText(buffer, "Caption", size);
        EXPECT_EQ(std::string(buffer), longText.substr(0, size_t(size) - 1));
        EXPECT_EQ(buffer[size], '#');
        std::fill(buffer, buffer + sizeof buffer, '#');
        LocLoadText(buffer, LocFindText("Caption", nullptr), size);
        EXPECT_EQ(std::string(buffer), longText.substr(0, size_t(size) - 1));
        EXPECT_EQ(buffer[size], '#');
        std::fill(buffer, buffer + sizeof buffer, '#');
        // This key has no translation, so the same cut is checked on the fallback text.
        LocGetText(buffer, "An English text of some length", size);
        EXPECT_EQ(std::string(buffer), std::string("An English text of some length").substr(0, size_t(size) - 1));
        EXPECT_EQ(buffer[size], '#');
    }
    // Nothing is written for no room; a handle that is not one of ours reads as empty.
    buffer[0] = '#';
    LocGetText(buffer, "Caption", 0);
    EXPECT_EQ(buffer[0], '#');
    int notAHandle = 0;
    EXPECT_STREQ(LocLoadText(buffer, reinterpret_cast<LocText>(&notAHandle), sizeof buffer), "");
    EXPECT_EQ(LocGetLength(nullptr), 0);
    // Unlike a null translation, a null key is refused.
    EXPECT_EQ(LocSetTranslation(nullptr, "x"), -1);
}

}  // namespace
