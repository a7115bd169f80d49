// Name conversions between UTF-16 and the ANSI code page.
#include "memory/name_conversions.h"

#include <cstdint>
#include <cstring>

#include "platform/system_memory.h"

namespace vek {

size_t WideLength(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

char* VekMemToNarrow(const char16_t* text) {
    if (!text) return nullptr;
    const size_t units = WideLength(text) + 1;  // the terminator is converted too
    const size_t size = PlatformWideToAnsi(text, units, nullptr, 0);
    if (size == 0) return nullptr;
    char* block = static_cast<char*>(VekMemAllocMovable(size, 0));
    if (!block) return nullptr;
    if (PlatformWideToAnsi(text, units, block, size) != size) {
        VekMemFreeMovable(block);
        return nullptr;
    }
    return block;
}

char16_t* VekMemToWide(const char* text) {
    if (!text) return nullptr;
    const size_t bytes = strlen(text) + 1;
    const size_t count = PlatformAnsiToWide(text, bytes, nullptr, 0);
    if (count == 0 || count > SIZE_MAX / sizeof(char16_t)) return nullptr;
    char16_t* block = static_cast<char16_t*>(VekMemAllocMovable(count * sizeof(char16_t), 0));
    if (!block) return nullptr;
    if (PlatformAnsiToWide(text, bytes, block, count) != count) {
        VekMemFreeMovable(block);
        return nullptr;
    }
    return block;
}

}  // namespace vek
