// The document-open tag readers. They report a failure by throwing
// VekException, the driver's one exception class; it is thrown by value,
// caught by reference to const in each open attempt, and never leaves the
// document-open path.
#pragma once

#include <cstdint>
#include <string>

#include "vekpng/host.h"

namespace vek {

class VekException {
public:
    explicit VekException(int32_t code) : code_(code) {}
    int32_t code() const { return code_; }

private:
    int32_t code_;  // a negative host error code
};

// What document open reads from the document tags.
struct PngDocParams {
    std::u16string name;
    int32_t fileFormat = 0;
    int32_t openArgument = 0;
    int32_t baseUrl = 0;  // the BaseUrl tag's value, an address on 32-bit hosts
    int32_t openFlags = 0;
};

// Longest stream name accepted, in UTF-16 units (the longest Windows path).
constexpr int32_t PNG_MAX_NAME_UNITS = 32767;

// Number of UTF-16 units of the tag's text, through the host's
// VektTagUnicodeGetCount (looked up once per process).
int32_t PngUnicodeCount(VektTag tag);
// The FileName tag's text as UTF-16.
std::u16string PngTagString(VektTagList list);
// The name, then FileFormat, OpenArgument, BaseUrl and OpenFlags.
PngDocParams PngOpenParams(VektTagList list);

// The base-URL address that a BaseUrl value stands for. Where addresses are
// wider than the 32-bit tag, only 0 can be carried (see PngOpenParams).
inline const void* PngBaseUrlAddress(int32_t value) {
    return reinterpret_cast<const void*>(uintptr_t(uint32_t(value)));
}

// Replaces the process-wide lookup result, for tests of a host without the
// function; `looked` false makes the next use look it up again.
void PngSetUnicodeCountLookup(bool looked, VektTagUnicodeGetCountFn fn);

}  // namespace vek
