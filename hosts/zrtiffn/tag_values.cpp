// Typed values: reading a caller's buffer into a tag's storage and writing
// stored values back out as any field type.
//
// Every field type is a number, so every pair of types converts: integers
// widen unchanged and saturate when narrowed, rationals round to the nearest
// integer and integers become v/1. Only two rules are about text: a UTF-16
// tag's UNDEFINED values are 16-bit units, and a value read as ASCII that is
// not a character of the tag comes out as '?', never as a wrong character.
#include <cstdlib>
#include <cstring>

#include "tag_store.h"

namespace vek {
namespace {

constexpr uint32_t NOT_A_CHARACTER = '?';

uint32_t TextCeiling(bool unicode) { return unicode ? 0xFFFFu : 0xFFu; }

// Largest integer a tag of this type stores.
uint32_t StorageCeiling(int32_t tagType, bool unicode) {
    switch (tagType) {
        case VEKT_SHORT: return 0xFFFFu;
        case VEKT_LONG: return 0xFFFFFFFFu;
        default: return TextCeiling(unicode);  // ASCII, UNDEFINED
    }
}

// (n + d/2) / d fits 32 bits for every n and d >= 1; a zero denominator has
// no quotient and reads as 0.
uint32_t RoundedQuotient(TagValue value) {
    if (value.denominator == 0) return 0;
    uint64_t sum = uint64_t(value.number) + value.denominator / 2;
    return uint32_t(sum / value.denominator);
}

uint32_t IntegerOf(TagValue value, int32_t fromType) {
    return fromType == VEKT_RATIONAL ? RoundedQuotient(value) : value.number;
}

TagValue AsRational(TagValue value, int32_t fromType) {
    return fromType == VEKT_RATIONAL ? value : TagValue{value.number, 1};
}

uint32_t Saturate(uint32_t value, uint32_t ceiling) { return value > ceiling ? ceiling : value; }

uint32_t Load16(const unsigned char* bytes) {
    uint16_t v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

uint32_t Load32(const unsigned char* bytes) {
    uint32_t v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}

void Store16(unsigned char* bytes, uint32_t value) {
    uint16_t v = uint16_t(value);
    std::memcpy(bytes, &v, sizeof v);
}

void Store32(unsigned char* bytes, uint32_t value) { std::memcpy(bytes, &value, sizeof value); }

}  // namespace

bool IsFieldType(int32_t fieldType) {
    switch (fieldType) {
        case VEKT_ASCII:
        case VEKT_SHORT:
        case VEKT_LONG:
        case VEKT_RATIONAL:
        case VEKT_UNDEFINED: return true;
        default: return false;
    }
}

bool IsTextType(int32_t fieldType) { return fieldType == VEKT_ASCII || fieldType == VEKT_UNDEFINED; }

bool IsUnicodeTag(const VektTagRec& tag) { return (tag.flags & VEKT_FLAG_UNICODE) != 0; }

size_t ValueWidth(int32_t fieldType, bool unicode) {
    switch (fieldType) {
        case VEKT_ASCII: return 1;
        case VEKT_UNDEFINED: return unicode ? 2 : 1;
        case VEKT_SHORT: return 2;
        case VEKT_LONG: return 4;
        case VEKT_RATIONAL: return 8;
        default: return 0;
    }
}

TagValue ValueFromBuffer(const unsigned char* bytes, int32_t fieldType, int32_t tagType, bool unicode) {
    TagValue in{0, 0};
    switch (ValueWidth(fieldType, unicode)) {
        case 1: in.number = bytes[0]; break;
        case 2: in.number = Load16(bytes); break;
        case 4: in.number = Load32(bytes); break;
        case 8:
            in.number = Load32(bytes);
            in.denominator = Load32(bytes + 4);
            break;
        default: break;
    }
    if (tagType == VEKT_RATIONAL) return AsRational(in, fieldType);
    return TagValue{Saturate(IntegerOf(in, fieldType), StorageCeiling(tagType, unicode)), 0};
}

void ValueToBuffer(TagValue value, int32_t tagType, bool unicode, int32_t fieldType, unsigned char* bytes) {
    if (fieldType == VEKT_RATIONAL) {
        TagValue r = AsRational(value, tagType);
        Store32(bytes, r.number);
        Store32(bytes + 4, r.denominator);
        return;
    }
    uint32_t n = IntegerOf(value, tagType);
    switch (fieldType) {
        case VEKT_ASCII: {
            // A UTF-16 unit beyond 7-bit ASCII has no one-byte form here.
            uint32_t ceiling = unicode ? 0x7Fu : 0xFFu;
            bytes[0] = (unsigned char)(n > ceiling ? NOT_A_CHARACTER : n);
            break;
        }
        case VEKT_UNDEFINED:
            if (unicode)
                Store16(bytes, Saturate(n, 0xFFFFu));
            else
                bytes[0] = (unsigned char)Saturate(n, 0xFFu);
            break;
        case VEKT_SHORT: Store16(bytes, Saturate(n, 0xFFFFu)); break;
        case VEKT_LONG: Store32(bytes, n); break;
        default: break;
    }
}

TagValue ValueFromInteger(uint32_t value, int32_t tagType, bool unicode) {
    unsigned char bytes[4];
    Store32(bytes, value);
    return ValueFromBuffer(bytes, VEKT_LONG, tagType, unicode);
}

bool ResizeTag(VektTagRec& tag, int32_t count) {
    if (count > tag.capacity) {
        // Grow geometrically so that value-at-a-time writes (a palette, a
        // name) stay linear, but never past the per-tag limit.
        int64_t want = tag.capacity < 8 ? 8 : int64_t(tag.capacity) * 2;
        if (want < count) want = count;
        if (want > VEKT_MAX_VALUES) want = VEKT_MAX_VALUES;
        void* grown = std::realloc(tag.values, size_t(want) * sizeof(TagValue));
        if (!grown) return false;
        tag.values = static_cast<TagValue*>(grown);
        tag.capacity = int32_t(want);
    }
    if (count > tag.count)
        std::memset(tag.values + tag.count, 0, size_t(count - tag.count) * sizeof(TagValue));
    tag.count = count;
    return true;
}

}  // namespace vek
