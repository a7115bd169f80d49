// Global and local memory and ANSI conversions on Windows.
#include "platform/system_memory.h"

#include <windows.h>

#include <climits>

namespace vek {

void* PlatformFixedAlloc(size_t byteCount, bool zeroFill) {
    return GlobalAlloc(zeroFill ? GPTR : GMEM_FIXED, byteCount);
}

void PlatformFixedFree(void* block) {
    if (block) GlobalFree(block);
}

void* PlatformMovableAlloc(size_t byteCount, bool zeroFill) {
    UINT flags = GMEM_MOVEABLE | GMEM_DDESHARE;
    if (zeroFill) flags |= GMEM_ZEROINIT;
    // A movable block of 0 bytes is born discarded and cannot be locked.
    HGLOBAL handle = GlobalAlloc(flags, byteCount ? byteCount : 1);
    if (!handle) return nullptr;
    void* address = GlobalLock(handle);
    if (!address) GlobalFree(handle);  // a block we cannot address is of no use
    return address;
}

void PlatformMovableFree(void* lockedAddress) {
    if (!lockedAddress) return;
    HGLOBAL handle = GlobalHandle(lockedAddress);
    if (!handle) return;
    GlobalUnlock(handle);
    GlobalFree(handle);
}

void* PlatformLocalAllocZero(size_t byteCount) { return LocalAlloc(LMEM_ZEROINIT, byteCount); }

void PlatformLocalFree(void* block) {
    if (block) LocalFree(block);
}

size_t PlatformWideToAnsi(const char16_t* text, size_t units, char* out, size_t outSize) {
    if (units > INT_MAX || outSize > INT_MAX) return 0;
    // No best fit: by default the system maps characters the code page lacks
    // to look-alikes, fullwidth "．＼／：" to ". \ / :", so a name a host
    // checked in UTF-16 would reach another directory. Unmappable characters
    // become the default character instead. A UTF-8 code page has no best
    // fit and refuses the flag.
    const DWORD flags = GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int n = WideCharToMultiByte(CP_ACP, flags, reinterpret_cast<LPCWCH>(text), static_cast<int>(units), out,
                                static_cast<int>(outSize), nullptr, nullptr);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t PlatformAnsiToWide(const char* text, size_t bytes, char16_t* out, size_t outUnits) {
    if (bytes > INT_MAX || outUnits > INT_MAX) return 0;
    int n = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(bytes), reinterpret_cast<LPWSTR>(out),
                                static_cast<int>(outUnits));
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void PlatformSetOutOfMemoryError() { SetLastError(ERROR_NOT_ENOUGH_MEMORY); }

uint32_t PlatformAnsiCodePage() { return GetACP(); }

}  // namespace vek
