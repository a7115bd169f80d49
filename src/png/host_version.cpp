#include "png/host_version.h"

#include <atomic>

#include "platform/version_resource.h"
#include "platform/warning_box.h"
#include "png/localised_text.h"
#include "vekpng/codes.h"

namespace vek {
namespace {

// Process-wide, filled at the first check. Racing first checks read the same
// resource and store the same numbers; atomics keep that race defined.
std::atomic<int32_t> hostMajor{-1};
std::atomic<int32_t> hostMinor{-1};
std::atomic<int32_t> versionReads{0};
// Set once the version was read, whatever came of it: a text that parses
// as (-1, -1) must not make every check read it again.
std::atomic<bool> versionKnown{false};

constexpr size_t VERSION_TEXT_MAX = 256;
constexpr size_t PHRASE_SIZE = 40;
constexpr size_t MESSAGE_SIZE = 260;

const char PHRASE_NO_VERSION[] = "has no version information";
const char PHRASE_VERSION[] = "is version %d.%d";
const char LINE_1[] = "Couldn't load file driver for %s files.";
const char LINE_2[] = "It requires a ZEZIZOV library of version %d.%d or newer.";
const char LINE_3[] = "The loaded version of ZEZIZOV %s.";
const char LINE_4[] = "You may receive this warning for other file drivers also.";
const char CAPTION[] = "Can't load file driver";

// value * 10 + digit, held at the ends of the 32-bit range once it reaches one.
int32_t Accumulate(int32_t value, int32_t digit) {
    int64_t next = int64_t(value) * 10 + digit;
    if (next > INT32_MAX) return INT32_MAX;
    if (next < INT32_MIN) return INT32_MIN;
    return int32_t(next);
}

// Accumulates the characters from *p up to a point or the end; *p is left on
// the point or the NUL.
int32_t ParseNumber(const char*& p) {
    int32_t value = 0;
    for (; *p && *p != '.'; ++p) value = Accumulate(value, int32_t(static_cast<unsigned char>(*p)) - '0');
    return value;
}

bool TooOld(int32_t major, int32_t minor) {
    if (major == 0 && minor == -1) return false;  // no version available: pass silently
    if (major != PNG_REQUIRED_MAJOR) return major < PNG_REQUIRED_MAJOR;
    return minor < PNG_REQUIRED_MINOR;
}

void AppendLine(char* message, const char* english, const PngFormatArg* args, size_t argCount, bool lineFeed) {
    PngLocalisedText line;
    PngLocaliseText(english, line);
    PngAppendFormatted(message, MESSAGE_SIZE, line.text, args, argCount);
    if (lineFeed) PngAppendFormatted(message, MESSAGE_SIZE, "\n", nullptr, 0);
}

}  // namespace

void PngParseFileVersion(const char* text, int32_t& major, int32_t& minor) {
    major = 0;
    minor = 0;
    if (!text) return;
    const char* p = text;
    major = ParseNumber(p);
    if (*p != '.') return;
    ++p;
    minor = ParseNumber(p);
}

void PngReadHostVersion() {
    versionReads.fetch_add(1);
    int32_t major = 0, minor = 0;
    char text[VERSION_TEXT_MAX];
    switch (PlatformReadFileVersion("zrtiffn", text, sizeof text)) {
        case FileVersionRead::Unavailable: minor = -1; break;
        case FileVersionRead::Empty: break;
        case FileVersionRead::Text: PngParseFileVersion(text, major, minor); break;
    }
    hostMinor.store(minor);
    hostMajor.store(major);
    versionKnown.store(true);
}

int32_t PngCheckHostVersion(const char* formatName) {
    if (!versionKnown.load()) PngReadHostVersion();
    const int32_t major = hostMajor.load();
    const int32_t minor = hostMinor.load();
    if (!TooOld(major, minor)) return VEK_OK;

    PngLocalisedText phraseFormat;
    const bool noVersion = major == 0 && minor == 0;
    PngLocaliseText(noVersion ? PHRASE_NO_VERSION : PHRASE_VERSION, phraseFormat);
    char phrase[PHRASE_SIZE] = "";
    const PngFormatArg version[] = {{nullptr, major}, {nullptr, minor}};
    PngAppendFormatted(phrase, sizeof phrase, phraseFormat.text, version, noVersion ? 0 : 2);

    char message[MESSAGE_SIZE] = "";
    const PngFormatArg name[] = {{formatName ? formatName : "", 0}};
    const PngFormatArg required[] = {{nullptr, PNG_REQUIRED_MAJOR}, {nullptr, PNG_REQUIRED_MINOR}};
    const PngFormatArg loaded[] = {{phrase, 0}};
    AppendLine(message, LINE_1, name, 1, true);
    AppendLine(message, LINE_2, required, 2, true);
    AppendLine(message, LINE_3, loaded, 1, true);
    AppendLine(message, LINE_4, nullptr, 0, false);

    PngLocalisedText caption;
    PngLocaliseText(CAPTION, caption);
    PlatformShowWarningBox(caption.text, message, WARNING_BOX_STYLE);
    return VEK_E_HOST_TOO_OLD;
}

void PngHostVersion(int32_t& major, int32_t& minor) {
    major = hostMajor.load();
    minor = hostMinor.load();
}

int32_t PngHostVersionReads() { return versionReads.load(); }

}  // namespace vek
