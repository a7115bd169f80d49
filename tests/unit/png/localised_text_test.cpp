// Reading the host's file version text, and formatting localised messages
// whose formats come from outside the driver.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "png/host_version.h"
#include "png/localised_text.h"
#include "vekpng/localisation.h"

namespace vek {
namespace {

TEST(FileVersionText, MajorAndMinorAsTheHostWritesThem) {
    // Each character does value = value * 10 + (code - '0'). A space is 32 - 48 = -16, so " 5"
    // gives -155, and '/' is 47 - 48 = -1. A long run of spaces therefore sinks to the bottom of
    // the range, while the comma text stays positive and climbs to the top.
    const struct {
        const char* text;
        int32_t major, minor;
    } cases[] = {
        {"5.10.0.2", 5, 10},
        {"51.180.0.0", 51, 180},
        {"51", 51, 0},
        {"51.", 51, 0},
        {"0.0", 0, 0},
        {"", 0, 0},
        {".7", 0, 7},
        // Every character counts as its code minus '0', digit or not.
        {"5a.1", 5 * 10 + ('a' - '0'), 1},
        {" 5", -16 * 10 + 5, 0},
        {"5./", 5, -1},
        // No point: one number from every character, held at the top of the
        // range instead of wrapping round to some small value.
        {"51, 180, 0, 1", INT32_MAX, 0},
        {"99999999999999999999.3", INT32_MAX, 3},
        {"1.99999999999999999999", 1, INT32_MAX},
        {"                              ", INT32_MIN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -5, so an output that the parser leaves unset shows up as a failure.
        int32_t major = -5, minor = -5;
        PngParseFileVersion(c.text, major, minor);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
    }
}

// The buffer has 8 guard bytes beyond the size given to the formatter. It starts as an empty
// string because the call appends to the text already there.
std::string Format(const char* format, const PngFormatArg* args, size_t count, size_t size = 64) {
    std::string buffer(size + 8, '#');
    buffer[0] = '\0';
    PngAppendFormatted(&buffer[0], size, format, args, count);
    for (size_t i = size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "written past the buffer at " << i;
    return std::string(buffer.c_str());
}

TEST(LocalisedFormat, ConversionsTakeTheArgumentsGivenAndNoMore) {
    // An argument with a null text stands for its number; otherwise the text is shown, even for
    // %d.
    const PngFormatArg version[] = {{nullptr, 5}, {nullptr, 10}};
    const PngFormatArg name[] = {{"PNG", 0}};
    const struct {
        const char* format;
        const PngFormatArg* args;
        size_t count;
        const char* expected;
    } cases[] = {
        {"is version %d.%d", version, 2, "is version 5.10"},
        {"Version %d, Unterversion %d", version, 2, "Version 5, Unterversion 10"},
        {"for %s files", name, 1, "for PNG files"},
        // A conversion of the other kind shows the argument as it is.
        {"for %d files", name, 1, "for PNG files"},
        {"%d%%", version, 2, "5%"},
        // More conversions than arguments, and other conversions, stay as written.
        {"%s %s %n %x %d", name, 1, "PNG %s %n %x %d"},
        {"100%", nullptr, 0, "100%"},
        {"", version, 2, ""},
        {"has no version information", nullptr, 0, "has no version information"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Format(c.format, c.args, c.count), c.expected);
    }
}

TEST(LocalisedFormat, AppendsAndCutsWithTheNulInside) {
    // The size includes the NUL: 10 leaves room for 9 characters, and 1 for none. The cut falls
    // anywhere, inside an inserted argument or in the format's own text.
    const PngFormatArg name[] = {{"a long format name", 0}};
    EXPECT_EQ(Format("%s and more", name, 1, 10), "a long fo");
    EXPECT_EQ(Format("0123456789", nullptr, 0, 10), "012345678");
    EXPECT_EQ(Format("x", nullptr, 0, 1), "");
    // The lowest value has no positive counterpart in 32 bits, so a formatter that simply negates
    // it would overflow.
    const PngFormatArg big[] = {{nullptr, INT32_MIN}};
    EXPECT_EQ(Format("%d", big, 1), "-2147483648");

    char buffer[12] = "ab";
    // The size is that of the whole buffer, not of the space left. "ab", "cd" and 7 characters of
    // the name make 11, and the NUL fills the twelfth byte.
    PngAppendFormatted(buffer, sizeof buffer, "cd%s", name, 1);
    EXPECT_STREQ(buffer, "abcda long ");
}

TEST(LocalisedText, IdentityThenTranslationThenCut) {
    PngLocalisedText out;
    // With no translation set for this key, both calls must return it unchanged, so these checks
    // have to come before the first LocSetTranslation.
    PngLocaliseText("Can't load file driver", out);
    EXPECT_STREQ(out.text, "Can't load file driver");
    PngLocaliseName("Can't load file driver", out);
    EXPECT_STREQ(out.text, "Can't load file driver");

    ASSERT_EQ(LocSetTranslation("Can't load file driver", "Treiber nicht geladen"), 0);
    PngLocaliseText("Can't load file driver", out);
    EXPECT_STREQ(out.text, "Treiber nicht geladen");
    PngLocaliseName("Can't load file driver", out);
    EXPECT_STREQ(out.text, "Treiber nicht geladen");

    const std::string huge(PNG_LOCALISED_MAX * 3, 'h');
    // Setting the same key again replaces the earlier translation. The new one is three times the
    // limit, so both calls have to cut it.
    ASSERT_EQ(LocSetTranslation("Can't load file driver", huge.c_str()), 0);
    PngLocaliseText("Can't load file driver", out);
    // PNG_LOCALISED_MAX counts the NUL, which leaves one character fewer for text.
    EXPECT_EQ(std::string(out.text), huge.substr(0, PNG_LOCALISED_MAX - 1));
    PngLocaliseName("Can't load file driver", out);
    EXPECT_EQ(std::string(out.text), huge.substr(0, PNG_LOCALISED_MAX - 1));
    // Translations outlive the calls that set them, so they are cleared to keep this text from
    // reaching other tests in the same process.
    LocClearTranslations();
}

}  // namespace
}  // namespace vek
