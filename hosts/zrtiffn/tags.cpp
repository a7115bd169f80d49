// Tag operations: creation, flags, counts, typed values and text.
//
// Every handle and every index comes from a caller, so each operation checks
// its arguments before it touches anything and refuses with a negative
// status (or null) instead of guessing; a refused call changes nothing.
#include <cstdlib>
#include <cstring>

#include "tag_store.h"

namespace vek {
namespace {

// A [first, first + count) range of values; counts are 32-bit and may be
// hostile, so the end is computed wide.
bool RangeFits(int32_t first, int32_t count, int64_t limit) {
    return first >= 0 && count >= 0 && int64_t(first) + count <= limit;
}

uint32_t TextUnit(const unsigned char* text, int32_t index, size_t unitWidth) {
    const unsigned char* at = text + size_t(index) * unitWidth;
    if (unitWidth == 1) return *at;
    uint16_t unit;
    std::memcpy(&unit, at, sizeof unit);
    return unit;
}

// The tag's values become unitCount units of text and a terminator, unless
// the text ends with one already.
int32_t StoreText(VektTagRec& tag, const void* text, int32_t unitCount, size_t unitWidth, bool unicode) {
    if (!IsTextType(tag.fieldType)) return VEKT_E_UNSUPPORTED;
    const unsigned char* in = static_cast<const unsigned char*>(text);
    bool terminated = unitCount > 0 && TextUnit(in, unitCount - 1, unitWidth) == 0;
    int64_t total = int64_t(unitCount) + (terminated ? 0 : 1);
    if (total > VEKT_MAX_VALUES) return VEKT_E_INVALID;
    // Resize first: a failure leaves the old text and flags in place.
    if (!ResizeTag(tag, int32_t(total))) return VEKT_E_NO_MEMORY;
    for (int32_t i = 0; i < unitCount; ++i) tag.values[i] = TagValue{TextUnit(in, i, unitWidth), 0};
    tag.values[total - 1] = TagValue{0, 0};
    if (unicode)
        tag.flags |= VEKT_FLAG_UNICODE;
    else
        tag.flags &= ~uint32_t(VEKT_FLAG_UNICODE);
    return VEKT_OK;
}

}  // namespace
}  // namespace vek

extern "C" {

VektTag VEK_CALL VektTagCreate(int32_t tagId, int32_t fieldType, int32_t reserved) {
    if (tagId < 0 || tagId > 0xFFFF || !vek::IsFieldType(fieldType) || reserved != 0) return nullptr;
    VektTagRec* tag = static_cast<VektTagRec*>(std::calloc(1, sizeof(VektTagRec)));
    if (!tag) return nullptr;
    tag->id = uint16_t(tagId);
    tag->fieldType = fieldType;
    return tag;
}

int32_t VEK_CALL VektTagDestroy(VektTag tag) {
    if (!tag || tag->owner) return VEKT_E_INVALID;
    std::free(tag->values);
    std::free(tag);
    return VEKT_OK;
}

int32_t VEK_CALL VektTagGetId(VektTag tag, int32_t* idOut) {
    if (!tag || !idOut) return VEKT_E_INVALID;
    *idOut = tag->id;
    return VEKT_OK;
}

int32_t VEK_CALL VektTagGetType(VektTag tag, int32_t* fieldTypeOut) {
    if (!tag || !fieldTypeOut) return VEKT_E_INVALID;
    *fieldTypeOut = tag->fieldType;
    return VEKT_OK;
}

int32_t VEK_CALL VektTagGetFlags(VektTag tag, uint32_t* flagsOut) {
    if (!tag || !flagsOut) return VEKT_E_INVALID;
    *flagsOut = tag->flags;
    return VEKT_OK;
}

int32_t VEK_CALL VektTagSetFlags(VektTag tag, uint32_t flags) {
    if (!tag) return VEKT_E_INVALID;
    tag->flags = flags;
    return VEKT_OK;
}

int32_t VEK_CALL VektTagGetCount(VektTag tag, int32_t* countOut) {
    if (!tag || !countOut) return VEKT_E_INVALID;
    *countOut = tag->count;
    return VEKT_OK;
}

int32_t VEK_CALL VektTagUnicodeGetCount(VektTag tag, int32_t* countOut) {
    // One value is one UTF-16 unit on a UTF-16 tag; a narrow text widens one
    // byte to one unit at most, so its count bounds the units it needs.
    return VektTagGetCount(tag, countOut);
}

int32_t VEK_CALL VektTagSetCount(VektTag tag, int32_t count) {
    if (!tag || count < 0 || count > VEKT_MAX_VALUES) return VEKT_E_INVALID;
    return vek::ResizeTag(*tag, count) ? VEKT_OK : VEKT_E_NO_MEMORY;
}

int32_t VEK_CALL VektTagGetValues(VektTag tag, int32_t firstIndex, int32_t fieldType, int32_t count, void* buffer) {
    if (!tag || !vek::IsFieldType(fieldType) || !vek::RangeFits(firstIndex, count, tag->count))
        return VEKT_E_INVALID;
    if (count == 0) return VEKT_OK;
    if (!buffer) return VEKT_E_INVALID;
    bool unicode = vek::IsUnicodeTag(*tag);
    size_t width = vek::ValueWidth(fieldType, unicode);
    unsigned char* out = static_cast<unsigned char*>(buffer);
    for (int32_t i = 0; i < count; ++i)
        vek::ValueToBuffer(tag->values[firstIndex + i], tag->fieldType, unicode, fieldType, out + size_t(i) * width);
    return VEKT_OK;
}

int32_t VEK_CALL VektTagSetValues(VektTag tag, int32_t firstIndex, int32_t fieldType, int32_t count,
                                  const void* values) {
    if (!tag || !vek::IsFieldType(fieldType) || !vek::RangeFits(firstIndex, count, VEKT_MAX_VALUES))
        return VEKT_E_INVALID;
    if (count == 0) return VEKT_OK;
    if (!values) return VEKT_E_INVALID;
    int32_t end = firstIndex + count;
    if (end > tag->count && !vek::ResizeTag(*tag, end)) return VEKT_E_NO_MEMORY;
    bool unicode = vek::IsUnicodeTag(*tag);
    size_t width = vek::ValueWidth(fieldType, unicode);
    const unsigned char* in = static_cast<const unsigned char*>(values);
    for (int32_t i = 0; i < count; ++i)
        tag->values[firstIndex + i] =
            vek::ValueFromBuffer(in + size_t(i) * width, fieldType, tag->fieldType, unicode);
    return VEKT_OK;
}

int32_t VEK_CALL VektTagGetValue(VektTag tag, int32_t* valueOut) {
    if (!tag || !valueOut || tag->count < 1) return VEKT_E_INVALID;
    uint32_t value;
    vek::ValueToBuffer(tag->values[0], tag->fieldType, vek::IsUnicodeTag(*tag), VEKT_LONG,
                       reinterpret_cast<unsigned char*>(&value));
    *valueOut = int32_t(value);
    return VEKT_OK;
}

int32_t VEK_CALL VektTagSetValue(VektTag tag, int32_t value) {
    if (!tag) return VEKT_E_INVALID;
    if (!vek::ResizeTag(*tag, 1)) return VEKT_E_NO_MEMORY;
    tag->values[0] = vek::ValueFromInteger(uint32_t(value), tag->fieldType, vek::IsUnicodeTag(*tag));
    return VEKT_OK;
}

int32_t VEK_CALL VektTagSetText(VektTag tag, const char* text) {
    if (!tag || !text) return VEKT_E_INVALID;
    size_t length = strnlen(text, size_t(VEKT_MAX_VALUES));
    if (length >= size_t(VEKT_MAX_VALUES)) return VEKT_E_INVALID;
    return vek::StoreText(*tag, text, int32_t(length), 1, false);
}

int32_t VEK_CALL VektTagSetTextW(VektTag tag, const VekWChar* units, int32_t count) {
    if (!tag || count < -1 || (count != 0 && !units)) return VEKT_E_INVALID;
    if (count == -1) {
        int32_t n = 0;
        while (n < VEKT_MAX_VALUES && units[n] != 0) ++n;
        if (n == VEKT_MAX_VALUES) return VEKT_E_INVALID;
        count = n;
    }
    if (count > VEKT_MAX_VALUES) return VEKT_E_INVALID;
    return vek::StoreText(*tag, units, count, sizeof(VekWChar), true);
}

}  // extern "C"
