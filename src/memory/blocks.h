// Memory blocks: the two kinds of working memory the driver uses.
//
// Fixed blocks (VekMemAlloc / VekMemFree) hold the codec's buffers and the
// engine's states and tables. Movable blocks (VekMemAllocMovable /
// VekMemFreeMovable) stay locked from allocation to release, so their address
// is stable; the compressor's block and token buffers and every converted
// string are movable blocks. A block is always released by the function of
// its own kind.
//
// The layer sits beneath the compression engine and the stream layer, on
// the platform's memory alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek {

constexpr uint32_t VEK_MEM_ZERO = 1;  // flag bit 0: zero-filled memory

void* VekMemAlloc(size_t byteCount, uint32_t flags);
int32_t VekMemFree(void* block);
void* VekMemAllocMovable(size_t byteCount, uint32_t flags);
int32_t VekMemFreeMovable(void* lockedAddress);

// Zero-filled local memory for records (instances, pages, stream handles),
// released with VekMemFreeLocal.
void* VekMemAllocLocal(size_t byteCount);
void VekMemFreeLocal(void* block);

// For tests: the next `count` movable allocations fail as if memory had run out.
void VekMemFailNextMovable(uint32_t count);

// For tests, and safe while any number of threads allocate: after `count`
// more allocations of any kind (fixed, movable, local) succeed, the next one
// fails as if memory had run out and the hook turns itself off; -1 turns it
// off at once. Returns the setting it replaces, so that
// `VekMemFailAfter(-1) < 0` tells that the failure was taken.
int32_t VekMemFailAfter(int32_t count);

// Blocks allocated and not yet released, per kind, over the whole process.
struct VekMemLiveCounts {
    int32_t fixed;
    int32_t movable;
    int32_t local;
    int32_t Total() const { return fixed + movable + local; }
};
VekMemLiveCounts VekMemLive();

}  // namespace vek
