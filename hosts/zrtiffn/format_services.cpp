// Format services: how a host walks a driver's static format description.
//
// The description is the driver's, read through addresses the driver gave,
// so every count in it is checked against the fixed record sizes before a
// record is indexed, and every text is read with a bound. The describe
// callback writes into scratch space of the host's own, and only a template
// whose count fits is handed on to the caller.
#include <cstring>

#include "vekpng/host.h"

namespace vek {
namespace {

bool EntryCountIsSound(int32_t entryCount, const void* formatEntries) {
    return entryCount >= 0 && entryCount <= VEKT_MAX_FORMATS && (entryCount == 0 || formatEntries);
}

bool FormatIsSound(const VektFormatRecord& format) {
    if (format.subformatCount < 0 || format.subformatCount > VEKT_MAX_SUBFORMATS) return false;
    for (int32_t i = 0; i < format.subformatCount; ++i) {
        int32_t compressions = format.subformats[i].compressionCount;
        if (compressions < 0 || compressions > VEKT_MAX_COMPRESSIONS) return false;
    }
    return true;
}

size_t BoundedLength(const char* text) { return text ? strnlen(text, VEKT_MAX_NAME) : 0; }

// The file pattern stands after the description's NUL (a file-dialog filter
// pair). A description cut at the bound has no pattern we can trust.
const char* PatternOf(const char* description) {
    size_t length = BoundedLength(description);
    if (!description || length == VEKT_MAX_NAME) return "";
    return description + length + 1;
}

// Copies text with its NUL into the caller's buffer; a buffer that is too
// small gets what fits and a NUL, and the call fails.
int32_t CopyName(const char* text, VekHostValue buffer, VekHostValue size) {
    if (!buffer) return VEKT_OK;
    if (size <= 0 || size > INT32_MAX) return VEKT_E_INVALID;
    char* out = reinterpret_cast<char*>(buffer);
    size_t room = size_t(size);
    size_t length = BoundedLength(text);
    size_t copied = length < room ? length : room - 1;
    if (copied) std::memcpy(out, text, copied);
    out[copied] = '\0';
    return copied == length ? VEKT_OK : VEKT_E_INVALID;
}

int32_t DescribeInto(VekDescribeSubformatFn describe, const VektSubformatQuery& query, VekHostValue templateOut) {
    if (!templateOut) return VEKT_OK;
    if (!describe) return VEKT_E_MISSING_FUNCTION;
    VektTagTemplate scratch;
    std::memset(&scratch, 0, sizeof scratch);
    int32_t status = describe(&query, 0, &scratch);
    if (status < 0) return status;
    if (scratch.count < 0 || scratch.count > VEKT_TEMPLATE_MAX_PAIRS) return VEKT_E_INVALID;
    // The caller sees the pairs in use and zeros, not what a callback wrote
    // past its count.
    std::memset(scratch.pairs + scratch.count, 0,
                size_t(VEKT_TEMPLATE_MAX_PAIRS - scratch.count) * sizeof(VektTemplatePair));
    std::memcpy(reinterpret_cast<VektTagTemplate*>(templateOut), &scratch, sizeof scratch);
    return VEKT_OK;
}

}  // namespace
}  // namespace vek

extern "C" {

int32_t VEK_CALL GetFormatCountProc(VekHostValue v1, VekHostValue v2, VekHostValue, int32_t entryCount,
                                    const void* formatEntries) {
    if (!vek::EntryCountIsSound(entryCount, formatEntries)) return VEKT_E_INVALID;
    const VektFormatRecord* formats = static_cast<const VektFormatRecord*>(formatEntries);
    int32_t subformats = 0;
    for (int32_t i = 0; i < entryCount; ++i) {
        if (!vek::FormatIsSound(formats[i])) return VEKT_E_INVALID;
        subformats += formats[i].subformatCount;
    }
    if (v1) *reinterpret_cast<int32_t*>(v1) = entryCount;
    if (v2) *reinterpret_cast<int32_t*>(v2) = subformats;
    return entryCount;
}

int32_t VEK_CALL GetFormatNameProc(VekHostValue v1, VekHostValue v2, VekHostValue v3, VekHostValue v4,
                                   VekHostValue v5, int32_t entryCount, const void* formatEntries,
                                   VekDescribeSubformatFn describe) {
    if (!vek::EntryCountIsSound(entryCount, formatEntries) || v1 < 0 || v1 >= entryCount) return VEKT_E_INVALID;
    const VektFormatRecord& format = static_cast<const VektFormatRecord*>(formatEntries)[v1];
    if (!vek::FormatIsSound(format)) return VEKT_E_INVALID;

    if (v2 == VEKT_SELECT_FORMAT || v2 == VEKT_SELECT_PATTERN) {
        const char* text = v2 == VEKT_SELECT_FORMAT ? format.name : vek::PatternOf(format.name);
        int32_t status = vek::CopyName(text, v3, v4);
        if (status < 0) return status;
        if (v5) *reinterpret_cast<int32_t*>(v5) = format.code;
        return format.subformatCount;
    }
    if (v2 < 0 || v2 > INT32_MAX) return VEKT_E_INVALID;
    bool nameCompression = (v2 & VEKT_SELECT_COMPRESSION_NAME) != 0;
    bool giveQuery = (v2 & VEKT_SELECT_QUERY) != 0;
    int32_t subIndex = int32_t(v2 & 0xFFFF);
    int32_t compressionIndex = int32_t((v2 >> 16) & 0x1FFF);
    if (subIndex >= format.subformatCount) return VEKT_E_INVALID;
    const VektSubformatRecord& sub = format.subformats[subIndex];
    // A subformat without compression entries still has its one way of
    // being written, compression code 0, with an empty name.
    bool hasEntry = compressionIndex < sub.compressionCount;
    if (!hasEntry && !(compressionIndex == 0 && sub.compressionCount == 0)) return VEKT_E_INVALID;
    const VektCompressionEntry* compression = hasEntry ? &sub.compressions[compressionIndex] : nullptr;

    if (giveQuery && v3 && (v4 < VekHostValue(sizeof(VektSubformatQuery)) || v4 > INT32_MAX)) return VEKT_E_INVALID;
    const char* text = nameCompression ? (compression ? compression->name : "") : sub.name;
    int32_t status = giveQuery ? VEKT_OK : vek::CopyName(text, v3, v4);
    if (status < 0) return status;

    VektSubformatQuery query;
    std::memset(&query, 0, sizeof query);
    query.size = int32_t(sizeof query);
    query.formatIndex = int32_t(v1);
    query.subformatIndex = subIndex;
    query.compressionIndex = compressionIndex;
    query.formatCode = format.code;
    query.subformatCode = sub.code;
    query.compressionCode = compression ? compression->code : 0;
    status = vek::DescribeInto(describe, query, v5);
    if (status < 0) return status;
    if (giveQuery && v3) std::memcpy(reinterpret_cast<VektSubformatQuery*>(v3), &query, sizeof query);
    return sub.compressionCount;
}

}  // extern "C"
