// The names the reference host prints for tag ids and for the values of
// tags whose values stand for something.
#pragma once

#include <cstdint>

namespace vekcli {

// The TIFF name of a tag (the host's name for its private ones), or null
// for a tag without one.
const char* TagName(int32_t id);

// What `value` of tag `id` stands for ("RGB" for PhotometricInterpretation
// 2), or null when it is a plain number or unknown.
const char* TagValueName(int32_t id, uint32_t value);

}  // namespace vekcli
