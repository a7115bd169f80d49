// The host version check against one build of the host stand-in. The
// version is read once per process, so this program runs once per host
// build, from that build's directory (bin/hosts/NAME/), and finds its case
// by the file version the loaded host reports. The warning box is replaced
// by a seam that records what would have been shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/warning_box.h"
#include "png/host_version.h"
#include "vekpng/localisation.h"
#include "vekpng/vekpng.h"

namespace vek {
namespace {

struct Box {
    std::string caption;
    std::string text;
    uint32_t style;
};

std::vector<Box> boxes;

void Capture(const char* caption, const char* text, uint32_t style) { boxes.push_back({caption, text, style}); }

struct HostCase {
    const char* fileVersion;  // null: a host without a version
    bool tooOld;
    const char* phrase;       // line 3's phrase when too old
};

const HostCase kCases[] = {
    {"5.10.0.2", true, "is version 5.10"},
    {"51.179", true, "is version 51.179"},
    {"51.180", false, nullptr},
    {"51.180.0.0", false, nullptr},
    {"52.0", false, nullptr},
    {"50.999", true, "is version 50.999"},
    {"0.0", true, "has no version information"},
    // No point: one number from every character, far above 51.
    {"51, 180, 0, 1", false, nullptr},
    {nullptr, false, nullptr},
};

const HostCase* ThisHost() {
    const char* version = VektGetFileVersion();
    for (const HostCase& c : kCases)
        if ((!c.fileVersion && !version) || (c.fileVersion && version && std::strcmp(c.fileVersion, version) == 0))
            return &c;
    return nullptr;
}

std::string Message(const std::string& phrase) {
    return "Couldn't load file driver for Portable Network Graphics (*.PNG) files.\n"
           "It requires a ZEZIZOV library of version 51.180 or newer.\n"
           "The loaded version of ZEZIZOV " + phrase + ".\n"
           "You may receive this warning for other file drivers also.";
}

class HostVersion : public ::testing::Test {
protected:
    void SetUp() override {
        host = ThisHost();
        ASSERT_NE(host, nullptr) << "no case for the host's file version "
                                 << (VektGetFileVersion() ? VektGetFileVersion() : "(none)");
        PlatformSetWarningBoxSeam(Capture);
        boxes.clear();
    }
    void TearDown() override {
        PlatformSetWarningBoxSeam(nullptr);
        LocClearTranslations();
    }
    const HostCase* host = nullptr;
};

// Every format call checks; the version is read at the first only, and an
// outdated host gets the box at every call.
TEST_F(HostVersion, EveryFormatCallChecksAndTheVersionIsReadOnce) {
    const int32_t readsBefore = PngHostVersionReads();
    EXPECT_LE(readsBefore, 1);
    char name[64];
    uint16_t field = 0x1234;
    int32_t formats = -1;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        field = 0x1234;
        int32_t count = VekPngGetFormatCount(VekHostValue(&formats), 0, &field);
        EXPECT_EQ(field, 0) << "the field is cleared whatever the check says";
        int32_t named = VekPngGetFormatName(0, VEKT_SELECT_FORMAT, VekHostValue(name), sizeof name, 0);
        char16_t wide[64];
        int32_t namedW = VekPngGetFormatNameW(0, VEKT_SELECT_FORMAT, VekHostValue(wide), 64, 0);
        if (host->tooOld) {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(named, VEK_E_HOST_TOO_OLD);
            EXPECT_EQ(namedW, VEK_E_HOST_TOO_OLD);
        } else {
            EXPECT_EQ(count, 1);
            EXPECT_EQ(named, 6);
            EXPECT_STREQ(name, "Portable Network Graphics (*.PNG)");
            EXPECT_EQ(namedW, VEK_E_MISSING_FUNCTION) << "the UTF-16 service is not loaded here";
        }
    }
    EXPECT_EQ(PngHostVersionReads(), 1);
    ASSERT_EQ(boxes.size(), host->tooOld ? 9u : 0u);
    for (const Box& box : boxes) {
        EXPECT_EQ(box.caption, "Can't load file driver");
        EXPECT_EQ(box.text, Message(host->phrase));
        EXPECT_EQ(box.style, 0x30u);
    }
    // The display name does not depend on the host's version.
    EXPECT_EQ(VekPngGetName(name), 0);
    EXPECT_STREQ(name, "Portable Network Graphics Format (*.PNG)");
}

// Translations shape the box, within its 40-byte phrase and 260-byte message.
TEST_F(HostVersion, TranslatedWarningsStayInsideTheirBuffers) {
    uint16_t field = 0;
    if (!host->tooOld) {
        // A host that passes the check never gets the box, translated or not.
        ASSERT_EQ(LocSetTranslation("Can't load file driver", "Treiber nicht geladen"), 0);
        EXPECT_EQ(VekPngGetFormatCount(0, 0, &field), 1);
        EXPECT_TRUE(boxes.empty());
        return;
    }
    const struct {
        const char* what;
        std::vector<std::pair<const char*, std::string>> translations;
        std::string caption;
        std::string text;  // empty: only the bounds are checked
    } cases[] = {
        {"translated lines and caption",
         {{"Can't load file driver", "Treiber nicht geladen"},
          {"Couldn't load file driver for %s files.", "Kein Treiber fuer %s."},
          {"It requires a ZEZIZOV library of version %d.%d or newer.", "Verlangt %d.%d."},
          {"The loaded version of ZEZIZOV %s.", "Geladen: %s."},
          {"You may receive this warning for other file drivers also.", "Ende."},
          {"is version %d.%d", "Version %d/%d"},
          {"has no version information", "ohne Version"}},
         "Treiber nicht geladen",
         ""},
        {"a phrase longer than 40 bytes is cut",
         {{"is version %d.%d", std::string(60, 'p') + " %d.%d"}, {"has no version information", std::string(60, 'p')}},
         "Can't load file driver",
         Message(std::string(39, 'p'))},
        {"a line longer than the message is cut",
         {{"Couldn't load file driver for %s files.", std::string(400, 'L') + "%s"}},
         "Can't load file driver",
         std::string(259, 'L')},
        {"conversions the driver was not given stay as written",
         {{"Couldn't load file driver for %s files.", "%s %s %d %n %x"}},
         "Can't load file driver",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LocClearTranslations();
        for (const auto& t : c.translations) ASSERT_EQ(LocSetTranslation(t.first, t.second.c_str()), 0);
        boxes.clear();
        EXPECT_EQ(VekPngGetFormatCount(0, 0, &field), 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_LE(boxes[0].text.size(), 259u);
        if (!c.text.empty()) {
            EXPECT_EQ(boxes[0].text, c.text);
        }
    }
    // The first case in full, now that its pieces are known to be in place.
    LocClearTranslations();
    for (const auto& t : cases[0].translations) LocSetTranslation(t.first, t.second.c_str());
    boxes.clear();
    VekPngGetFormatCount(0, 0, &field);
    ASSERT_EQ(boxes.size(), 1u);
    int32_t major = 0, minor = 0;
    PngHostVersion(major, minor);
    const std::string phrase = major == 0 && minor == 0
                                   ? "ohne Version"
                                   : "Version " + std::to_string(major) + "/" + std::to_string(minor);
    EXPECT_EQ(boxes[0].text, "Kein Treiber fuer Portable Network Graphics (*.PNG).\nVerlangt 51.180.\nGeladen: " +
                                 phrase + ".\nEnde.");
    // The fourth case: the format name once, the rest as written.
    LocClearTranslations();
    LocSetTranslation("Couldn't load file driver for %s files.", "%s %s %d %n %x");
    boxes.clear();
    VekPngGetFormatCount(0, 0, &field);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.substr(0, boxes[0].text.find('\n')), "Portable Network Graphics (*.PNG) %s %d %n %x");
}

}  // namespace
}  // namespace vek
