// The system's memory allocators: the global-memory kinds behind memory
// blocks, the zero-filled local memory behind handle records, and the ANSI
// code-page conversions. Only the platform layer knows which system calls
// serve them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek {

// Fixed global memory; null when the system has none.
void* PlatformFixedAlloc(size_t byteCount, bool zeroFill);
void PlatformFixedFree(void* block);

// Movable global memory, locked from allocation to release so the address
// stays valid; null when the system has none.
void* PlatformMovableAlloc(size_t byteCount, bool zeroFill);
void PlatformMovableFree(void* lockedAddress);

// Zero-filled local memory for records (instances, pages, stream handles).
void* PlatformLocalAllocZero(size_t byteCount);
void PlatformLocalFree(void* block);

// Code-page conversion in the manner of the system's two-pass calls: with a
// null output the result is the number of units needed for `units` input
// units; otherwise the number written. 0 means the conversion failed (or the
// output was too small). Characters the ANSI code page lacks become its
// default character; nothing is refused for that.
// Characters are never replaced by look-alikes (no best fit).
size_t PlatformWideToAnsi(const char16_t* text, size_t units, char* out, size_t outSize);
size_t PlatformAnsiToWide(const char* text, size_t bytes, char16_t* out, size_t outUnits);

// Sets the calling thread's system error to what a failed allocation of the
// system leaves (ENOMEM, ERROR_NOT_ENOUGH_MEMORY), for failures that tests inject.
void PlatformSetOutOfMemoryError();

// The number of the ANSI code page in use (65001 for UTF-8, as on POSIX).
uint32_t PlatformAnsiCodePage();

}  // namespace vek
