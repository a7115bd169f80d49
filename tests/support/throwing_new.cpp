/*
 * Counts allocations in atomics shared by the whole process and throws std::bad_alloc at a chosen
 * one. Arming clears the count and the flag, then sets the target. The replaced operators new lead
 * into one function that counts and compares, and disarming reports whether the throw took place.
 * The operators delete must release with std::free, because the blocks come from std::malloc.
 */
#include "throwing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace vektest {

namespace {

std::atomic<int32_t> failAt{-1};
std::atomic<int32_t> counted{0};
std::atomic<bool> thrown{false};

void* Allocate(std::size_t size) {
    const int32_t target = failAt.load(std::memory_order_relaxed);
    // fetch_add returns the count before the increment, so target 0 fails the first allocation and
    // target 2 the third. The allocations after it succeed again, even while still armed.
    if (target >= 0 && counted.fetch_add(1, std::memory_order_relaxed) == target) {
        thrown.store(true, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    // malloc(0) may return null without a failure; asking for one byte keeps null a sign of
    // exhausted memory.
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace

void ThrowingNewArm(int32_t target) {
    counted.store(0, std::memory_order_relaxed);
    thrown.store(false, std::memory_order_relaxed);
    failAt.store(target, std::memory_order_relaxed);
}

bool ThrowingNewDisarm() {
    failAt.store(-1, std::memory_order_relaxed);
    return thrown.load(std::memory_order_relaxed);
}

}  // namespace vektest

void* operator new(std::size_t size) { return vektest::Allocate(size); }
void* operator new[](std::size_t size) { return vektest::Allocate(size); }
// The nothrow forms count too, but an injected failure reaches their caller as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return vektest::Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return vektest::Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
