// The records behind the host library's opaque tag and tag-list handles, and
// the value conversions every typed read and write goes through.
//
// A tag keeps each value as one TagValue whatever its field type: integers in
// `number`, rationals as number/denominator. Conversions happen once on the
// way in (to what the tag's own type can hold) and once on the way out (to
// the caller's type), so the storage never depends on who wrote a value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekpng/host.h"

namespace vek {

struct TagValue {
    uint32_t number;
    uint32_t denominator;  // used by RATIONAL tags only
};

}  // namespace vek

struct VektTagRec {
    uint16_t id;
    int32_t fieldType;
    uint32_t flags;
    int32_t count;
    int32_t capacity;
    vek::TagValue* values;  // capacity entries, the first count in use
    VektTagListRec* owner;  // the list that frees this tag; null while the caller owns it
};

struct VektTagListRec {
    VektTag* tags;  // in the order they were added
    int32_t count;
    int32_t capacity;
};

namespace vek {

bool IsFieldType(int32_t fieldType);
bool IsTextType(int32_t fieldType);
bool IsUnicodeTag(const VektTagRec& tag);

// Bytes one value of fieldType takes in a caller's buffer; UNDEFINED values of
// a UTF-16 tag are 16-bit units.
size_t ValueWidth(int32_t fieldType, bool unicode);

// One value of fieldType at `bytes` (any alignment), as the tag of type
// tagType and flag `unicode` stores it.
TagValue ValueFromBuffer(const unsigned char* bytes, int32_t fieldType, int32_t tagType, bool unicode);

// A stored value of the tag's type written at `bytes` as fieldType.
void ValueToBuffer(TagValue value, int32_t tagType, bool unicode, int32_t fieldType, unsigned char* bytes);

// A 32-bit integer as the tag of type tagType stores it (VektTagSetValue).
TagValue ValueFromInteger(uint32_t value, int32_t tagType, bool unicode);

// Makes room for `count` values, the new ones zero; false when memory runs
// out (the tag is then unchanged). count is at most VEKT_MAX_VALUES.
bool ResizeTag(VektTagRec& tag, int32_t count);

}  // namespace vek
