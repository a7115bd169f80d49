// The host's UTF-16 name service: the narrow service of the host library
// does the walk, and the name it gives is widened into the caller's buffer.
// The template (or format code) goes to scratch space first, so that a name
// that does not fit in the caller's buffer leaves the caller's untouched.
#include <cstring>

#include "vekpng/name_service_w.h"

extern "C" int32_t VEK_CALL GetFormatNameProcExW(VekHostValue v1, VekHostValue v2, VekHostValue v3, VekHostValue v4,
                                                 VekHostValue v5, int32_t entryCount, const void* formatEntries,
                                                 VekDescribeSubformatFn describe, int32_t textKind) {
    if (textKind != VEKN_TEXT_NARROW) return VEKT_E_INVALID;
    // A query record holds no text: nothing to widen.
    if (v2 >= 0 && (v2 & VEKT_SELECT_QUERY))
        return GetFormatNameProc(v1, v2, v3, v4, v5, entryCount, formatEntries, describe);
    if (v3 && (v4 <= 0 || v4 > INT32_MAX)) return VEKT_E_INVALID;
    // v5 is the format's code for the format-level selectors, else a template.
    const bool formatLevel = v2 == VEKT_SELECT_FORMAT || v2 == VEKT_SELECT_PATTERN;
    char narrow[VEKT_MAX_NAME + 1] = {};
    VektTagTemplate scratch;
    std::memset(&scratch, 0, sizeof scratch);
    int32_t code = 0;
    VekHostValue scratchOut = formatLevel ? VekHostValue(&code) : VekHostValue(&scratch);
    int32_t result = GetFormatNameProc(v1, v2, v3 ? VekHostValue(narrow) : 0, VekHostValue(sizeof narrow),
                                       v5 ? scratchOut : 0, entryCount, formatEntries, describe);
    if (result < 0) return result;
    if (v3) {
        VekWChar* out = reinterpret_cast<VekWChar*>(v3);
        size_t room = size_t(v4);
        size_t length = strnlen(narrow, sizeof narrow - 1);
        size_t copied = length < room ? length : room - 1;
        for (size_t i = 0; i < copied; ++i) out[i] = VekWChar(static_cast<unsigned char>(narrow[i]));
        out[copied] = 0;
        if (copied != length) return VEKT_E_INVALID;
    }
    if (v5 && formatLevel) *reinterpret_cast<int32_t*>(v5) = code;
    if (v5 && !formatLevel) std::memcpy(reinterpret_cast<VektTagTemplate*>(v5), &scratch, sizeof scratch);
    return result;
}
