// Memory blocks, with the test hooks that fail them and the live counts.
#include "memory/blocks.h"

#include <atomic>
#include <cstdint>

#include "platform/system_memory.h"

namespace vek {

namespace {

// The test hooks and live counts are relaxed atomics: every thread of every
// instance passes here, and none of them orders anything else by them.
std::atomic<uint32_t> movableFailures{0};
std::atomic<int32_t> failAfter{-1};
std::atomic<int32_t> liveFixed{0};
std::atomic<int32_t> liveMovable{0};
std::atomic<int32_t> liveLocal{0};

// Takes one injected failure, if any is pending.
bool TakeMovableFailure() {
    uint32_t pending = movableFailures.load(std::memory_order_relaxed);
    while (pending > 0) {
        if (movableFailures.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed)) {
            PlatformSetOutOfMemoryError();
            return true;
        }
    }
    return false;
}

// Counts one allocation against the fail-after hook: true when it is the one
// to fail, which leaves the system error a real failure would.
bool TakeCountedFailure() {
    int32_t left = failAfter.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (failAfter.compare_exchange_weak(left, left == 0 ? -1 : left - 1, std::memory_order_relaxed)) {
            if (left != 0) return false;
            PlatformSetOutOfMemoryError();
            return true;
        }
    }
    return false;
}

void* Counted(void* block, std::atomic<int32_t>& live) {
    if (block) live.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void Uncount(const void* block, std::atomic<int32_t>& live) {
    if (block) live.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

void* VekMemAlloc(size_t byteCount, uint32_t flags) {
    if (TakeCountedFailure()) return nullptr;
    return Counted(PlatformFixedAlloc(byteCount, (flags & VEK_MEM_ZERO) != 0), liveFixed);
}

int32_t VekMemFree(void* block) {
    Uncount(block, liveFixed);
    PlatformFixedFree(block);
    return 0;
}

void* VekMemAllocMovable(size_t byteCount, uint32_t flags) {
    if (TakeMovableFailure() || TakeCountedFailure()) return nullptr;
    return Counted(PlatformMovableAlloc(byteCount, (flags & VEK_MEM_ZERO) != 0), liveMovable);
}

int32_t VekMemFreeMovable(void* lockedAddress) {
    Uncount(lockedAddress, liveMovable);
    PlatformMovableFree(lockedAddress);
    return 0;
}

void* VekMemAllocLocal(size_t byteCount) {
    if (TakeCountedFailure()) return nullptr;
    return Counted(PlatformLocalAllocZero(byteCount), liveLocal);
}

void VekMemFreeLocal(void* block) {
    Uncount(block, liveLocal);
    PlatformLocalFree(block);
}

void VekMemFailNextMovable(uint32_t count) { movableFailures.store(count, std::memory_order_relaxed); }

int32_t VekMemFailAfter(int32_t count) {
    return failAfter.exchange(count < 0 ? -1 : count, std::memory_order_relaxed);
}

VekMemLiveCounts VekMemLive() {
    return {liveFixed.load(std::memory_order_relaxed), liveMovable.load(std::memory_order_relaxed),
            liveLocal.load(std::memory_order_relaxed)};
}

}  // namespace vek
