// The one place where the engine's results become host codes. The
// engine's own failures never leave the codec: a stream whose Adler-32
// differs (checked only when checksums are verified) is the file's checksum
// failure, and every other failure of the compressor or the decompressor,
// a missing stream among them, is a general failure.
#pragma once

#include <cstdint>

#include "vekpng/codes.h"
#include "zip/zip.h"

namespace vek {

// The host code of an engine result the codec cannot go on from.
inline int32_t PngEngineFailureCode(ZipResult result) {
    return result == ZIP_E_CHECKSUM ? VEK_E_CHECKSUM : VEK_E_GENERAL;
}

}  // namespace vek
