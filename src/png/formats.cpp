// The driver's display name and its format description for the host.
//
// The driver does not walk its formats itself: it hands the static entry
// below and PngDescribeSubformat to the host's services, after checking that
// the host is new enough to read them. Display names pass through the
// localisation library; the description's own texts are the host's to show.
#include "png/formats.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/modules.h"
#include "png/host_version.h"
#include "png/localised_text.h"
#include "vekpng/name_service_w.h"
#include "vekpng/vekpng.h"

namespace vek {
namespace {

// Description and pattern, the layout of a file-dialog filter pair.
const char DRIVER_NAME[] = "Portable Network Graphics Format (*.PNG)\0*.png";
const char FORMAT_NAME[] = "Portable Network Graphics (*.PNG)\0*.png";

constexpr int32_t ZIP_COMPRESSION = 1;
constexpr int32_t FORMAT_ENTRY_COUNT = 1;

// The module of the host's UTF-16 name service: ZEZIZOVN.DLL on Windows
// (module names there ignore case), libzezizovn.so elsewhere.
const char NAME_SERVICE_MODULE[] = "zezizovn";

constexpr PngSubformat Subformat(int32_t first, const char* name, int32_t code) {
    return PngSubformat{first, name, code, 1, {{"ZIP", ZIP_COMPRESSION}}};
}

// Where a subformat code puts SamplesPerPixel, BitsPerSample and
// PhotometricInterpretation, and how many template pairs it uses; any other
// code is described as "Binary".
struct SubformatSamples {
    int32_t code;
    int32_t samplesPerPixel;
    int32_t bitsPerSample;
    int32_t photometric;
    int32_t count;
};

constexpr SubformatSamples SUBFORMAT_SAMPLES[] = {
    {0x3000000, 1, 4, 1, 6}, {0x3200000, 1, 4, 3, 6}, {0x7000000, 1, 8, 1, 6},
    {0x7200000, 1, 8, 3, 6}, {0x7300000, 3, 8, 2, 7},
};
constexpr SubformatSamples BINARY_SAMPLES = {0, 1, 1, 1, 6};

// Indices of the pairs of PNG_FORMAT_TEMPLATE.
enum TemplatePair { PAIR_COMPRESSION = 0, PAIR_SAMPLES = 3, PAIR_BITS = 4, PAIR_PHOTOMETRIC = 5 };

std::atomic<GetFormatNameProcExWFn> formatNameProcW{nullptr};

// The host's UTF-16 name service, found among the loaded modules and kept
// once found; while it is missing, every call looks again.
GetFormatNameProcExWFn PngFindFormatNameProcW() {
    GetFormatNameProcExWFn proc = formatNameProcW.load();
    if (proc) return proc;
    proc = reinterpret_cast<GetFormatNameProcExWFn>(PlatformFindLoadedProc(NAME_SERVICE_MODULE, "GetFormatNameProcExW"));
    if (proc) formatNameProcW.store(proc);
    return proc;
}

// The check that runs before every format service call, naming the format.
int32_t CheckHostForFormat() {
    PngLocalisedText name;
    PngLocaliseName(FORMAT_NAME, name);
    return PngCheckHostVersion(name.text);
}

}  // namespace

const PngFormatEntry PNG_FORMAT_ENTRY = {
    1, 0xFFFF, 41, FORMAT_NAME, VEKPNG_FORMAT_CODE, 1, 0, 6,
    {Subformat(1, "Binary", 0), Subformat(0, "4 bit Gray", 0x3000000), Subformat(0, "8 bit Gray", 0x7000000),
     Subformat(0, "4 bit Palette", 0x3200000), Subformat(0, "8 bit Palette", 0x7200000),
     Subformat(0, "24 bit Color", 0x7300000)},
};

const PngFormatTemplate PNG_FORMAT_TEMPLATE = {
    7,
    {{VEKT_COMPRESSION, 1}, {1687, 1}, {1688, 1}, {VEKT_SAMPLES_PER_PIXEL, 1}, {VEKT_BITS_PER_SAMPLE, 1},
     {VEKT_PHOTOMETRIC, 1}, {VEKT_PLANAR_CONFIGURATION, 1}},
};

int32_t VEK_CALL PngDescribeSubformat(const void* hostRecord, VekHostValue, void* templateOut) {
    if (!hostRecord || !templateOut) return VEK_E_INVALID_PARAM;
    int32_t subformatCode = 0, compressionCode = 0;
    std::memcpy(&subformatCode, static_cast<const char*>(hostRecord) + 20, 4);
    std::memcpy(&compressionCode, static_cast<const char*>(hostRecord) + 24, 4);

    PngFormatTemplate out = PNG_FORMAT_TEMPLATE;
    SubformatSamples samples = BINARY_SAMPLES;
    for (const SubformatSamples& s : SUBFORMAT_SAMPLES)
        if (s.code == subformatCode) samples = s;
    // Six pairs leave PlanarConfiguration out; the colour subformat keeps it.
    out.count = samples.count;
    out.pairs[PAIR_COMPRESSION].value = compressionCode;
    out.pairs[PAIR_SAMPLES].value = samples.samplesPerPixel;
    out.pairs[PAIR_BITS].value = samples.bitsPerSample;
    out.pairs[PAIR_PHOTOMETRIC].value = samples.photometric;
    std::memcpy(templateOut, &out, sizeof out);
    return VEK_OK;
}

// The host reads these records byte by byte on 32-bit Windows; elsewhere
// they match the host's own declarations with pointer-sized addresses.
static_assert(sizeof(PngFormatEntry) == sizeof(VektFormatRecord), "format entry as the host reads it");
static_assert(offsetof(PngFormatEntry, subformats) == offsetof(VektFormatRecord, subformats), "format entry");
static_assert(sizeof(PngSubformat) == sizeof(VektSubformatRecord), "subformat as the host reads it");
static_assert(sizeof(PngFormatTemplate) == 4 + 7 * 8, "template: a count and seven pairs");
#if defined(_WIN32) && defined(__i386__)
static_assert(offsetof(PngFormatEntry, recordVersion) == 0, "format entry layout");
static_assert(offsetof(PngFormatEntry, featureMask) == 2, "format entry layout");
static_assert(offsetof(PngFormatEntry, driverClass) == 4, "format entry layout");
static_assert(offsetof(PngFormatEntry, name) == 8, "format entry layout");
static_assert(offsetof(PngFormatEntry, code) == 12, "format entry layout");
static_assert(offsetof(PngFormatEntry, pageModel) == 16, "format entry layout");
static_assert(offsetof(PngFormatEntry, reserved) == 20, "format entry layout");
static_assert(offsetof(PngFormatEntry, subformatCount) == 24, "format entry layout");
static_assert(offsetof(PngFormatEntry, subformats) == 28, "format entry layout");
static_assert(sizeof(PngFormatEntry) == 28 + 16 * 144, "format entry layout");
static_assert(offsetof(PngSubformat, first) == 0, "subformat layout");
static_assert(offsetof(PngSubformat, name) == 4, "subformat layout");
static_assert(offsetof(PngSubformat, code) == 8, "subformat layout");
static_assert(offsetof(PngSubformat, compressionCount) == 12, "subformat layout");
static_assert(offsetof(PngSubformat, compressions) == 16, "subformat layout");
static_assert(sizeof(PngSubformat) == 144, "subformat layout");
static_assert(offsetof(PngCompressionEntry, name) == 0, "compression entry layout");
static_assert(offsetof(PngCompressionEntry, code) == 4, "compression entry layout");
static_assert(sizeof(PngCompressionEntry) == 8, "compression entry layout");
#endif

}  // namespace vek

extern "C" {

int32_t VEK_CALL VekPngGetName(char* nameBuffer) {
    if (!nameBuffer) return VEK_OK;
    vek::PngLocalisedText name;
    vek::PngLocaliseName(vek::DRIVER_NAME, name);
    // The host's buffer has no stated size: never more than hosts give it.
    size_t length = strnlen(name.text, VEKPNG_NAME_BUFFER_SIZE - 1);
    std::memcpy(nameBuffer, name.text, length);
    nameBuffer[length] = '\0';
    return VEK_OK;
}

int32_t VEK_CALL VekPngGetFormatCount(VekHostValue v1, VekHostValue v2, uint16_t* countField) {
    int32_t check = vek::CheckHostForFormat();
    if (countField) *countField = 0;
    if (check < 0) return 0;
    return GetFormatCountProc(v1, v2, VekHostValue(countField), vek::FORMAT_ENTRY_COUNT, &vek::PNG_FORMAT_ENTRY);
}

int32_t VEK_CALL VekPngGetFormatName(VekHostValue v1, VekHostValue v2, VekHostValue v3, VekHostValue v4,
                                     VekHostValue v5) {
    int32_t check = vek::CheckHostForFormat();
    if (check < 0) return check;
    return GetFormatNameProc(v1, v2, v3, v4, v5, vek::FORMAT_ENTRY_COUNT, &vek::PNG_FORMAT_ENTRY,
                             vek::PngDescribeSubformat);
}

int32_t VEK_CALL VekPngGetFormatNameW(VekHostValue v1, VekHostValue v2, VekHostValue v3, VekHostValue v4,
                                      VekHostValue v5) {
    int32_t check = vek::CheckHostForFormat();
    if (check < 0) return check;
    GetFormatNameProcExWFn proc = vek::PngFindFormatNameProcW();
    if (!proc) return VEK_E_MISSING_FUNCTION;
    return proc(v1, v2, v3, v4, v5, vek::FORMAT_ENTRY_COUNT, &vek::PNG_FORMAT_ENTRY, vek::PngDescribeSubformat,
                VEKN_TEXT_NARROW);
}

}  // extern "C"
