// The compressor's blocks: every one it allocates goes through these, so
// that tests can make any one of them fail (with the memory layer's own
// fail-after hook, which counts them) and check that the state still
// releases cleanly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/blocks.h"

namespace vek {

inline void* ZipDeflateAlloc(size_t byteCount, uint32_t flags) { return VekMemAlloc(byteCount, flags); }
inline void ZipDeflateRelease(void* block) { VekMemFree(block); }
inline void* ZipDeflateAllocMovable(size_t byteCount, uint32_t flags) { return VekMemAllocMovable(byteCount, flags); }
inline void ZipDeflateReleaseMovable(void* block) { VekMemFreeMovable(block); }

}  // namespace vek
