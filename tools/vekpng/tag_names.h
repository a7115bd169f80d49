// The names the reference host prints for tag ids.
#pragma once

#include <cstdint>

namespace vekcli {

// The TIFF name of a tag (the host's name for its private ones), or null
// for a tag without one.
const char* TagName(int32_t id);

}  // namespace vekcli
