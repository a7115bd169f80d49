// The driver's format description as the host's services read it: one
// format entry, PNG, with six subformats, and the callback that turns a
// chosen subformat into a tag template.
#pragma once

#include <cstdint>

#include "vekpng/abi.h"

namespace vek {

struct PngCompressionEntry {
    const char* name;
    int32_t code;
};

// 144 bytes on 32-bit Windows.
struct PngSubformat {
    int32_t first;             // 1 in the first record, 0 in the others
    const char* name;
    int32_t code;
    int32_t compressionCount;  // entries of `compressions` in use
    PngCompressionEntry compressions[16];
};

// 28 + 16 x 144 bytes on 32-bit Windows. The constants are the host's; the
// driver only stores them.
struct PngFormatEntry {
    uint16_t recordVersion;    // 1
    uint16_t featureMask;      // 0xFFFF
    int32_t driverClass;       // 41
    const char* name;          // description, NUL, pattern, NUL
    int32_t code;              // 0x130000, the FileFormat value
    int32_t pageModel;         // 1
    int32_t reserved;          // 0
    int32_t subformatCount;    // 6
    PngSubformat subformats[16];
};

struct PngTemplatePair {
    int32_t tagId;
    int32_t value;
};

struct PngFormatTemplate {
    int32_t count;
    PngTemplatePair pairs[7];
};

extern const PngFormatEntry PNG_FORMAT_ENTRY;
extern const PngFormatTemplate PNG_FORMAT_TEMPLATE;

// Fills templateOut (room for the count and seven pairs) for the subformat
// and compression that the host's record names in its sixth and seventh
// 32-bit words; 0, or VEK_E_INVALID_PARAM for a null record or template.
int32_t VEK_CALL PngDescribeSubformat(const void* hostRecord, VekHostValue unused, void* templateOut);

}  // namespace vek
