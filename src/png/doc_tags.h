// The document-open tag readers. Each returns 0 or the negative host code
// that the open attempt then returns: a host status passed on, a missing
// tag, a count no name can have, or memory that ran out.
#pragma once

#include <cstdint>

#include "memory/name_conversions.h"
#include "vekpng/host.h"

namespace vek {

// What document open reads from the document tags.
struct PngDocParams {
    WideText name;  // zero-terminated UTF-16, a movable block the params own
    int32_t fileFormat = 0;
    int32_t openArgument = 0;
    int32_t baseUrl = 0;  // the BaseUrl tag's value, an address on 32-bit hosts
    int32_t openFlags = 0;
};

// Longest stream name accepted, in UTF-16 units (the longest Windows path).
constexpr int32_t PNG_MAX_NAME_UNITS = 32767;

// Number of UTF-16 units of the tag's text in *count, through the host's
// VektTagUnicodeGetCount (looked up once per process).
int32_t PngUnicodeCount(VektTag tag, int32_t* count);
// The FileName tag's text as UTF-16, into *name.
int32_t PngTagString(VektTagList list, WideText* name);
// The name, then FileFormat, OpenArgument, BaseUrl and OpenFlags.
int32_t PngOpenParams(VektTagList list, PngDocParams* params);

// The base-URL address that a BaseUrl value stands for. Where addresses are
// wider than the 32-bit tag, only 0 can be carried (see PngOpenParams).
inline const void* PngBaseUrlAddress(int32_t value) {
    return reinterpret_cast<const void*>(uintptr_t(uint32_t(value)));
}

// Replaces the process-wide lookup result, for tests of a host without the
// function; `looked` false makes the next use look it up again.
void PngSetUnicodeCountLookup(bool looked, VektTagUnicodeGetCountFn fn);

}  // namespace vek
