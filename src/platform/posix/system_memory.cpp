// Memory and code-page conversions on POSIX systems. There is no global
// memory here, so fixed and movable blocks share the C allocator (a block's
// address never moves anyway), and the narrow code page is UTF-8.
#include "platform/system_memory.h"

#include <cerrno>
#include <cstdlib>

#include "platform/posix/utf8.h"

namespace vek {

namespace {

// malloc(0) may return null, which would read as "out of memory".
size_t AtLeastOne(size_t byteCount) { return byteCount ? byteCount : 1; }

constexpr char16_t REPLACEMENT = 0xFFFD;  // for bytes that are not UTF-8
constexpr char DEFAULT_CHAR = '?';        // for UTF-16 units that are no character

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Length of the well-formed UTF-8 sequence at text (at most `left` bytes),
// with its code point in *cp; 0 when the bytes do not start one.
size_t DecodeUtf8(const unsigned char* text, size_t left, char32_t* cp) {
    unsigned char b0 = text[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    size_t len;
    char32_t value, minimum;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, value = b0 & 0x1F, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, value = b0 & 0x0F, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, value = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (len > left) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (text[i] & 0x3F);
    }
    // Overlong forms, encoded surrogates and values past U+10FFFF are not characters.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return len;
}

}  // namespace

void* PlatformFixedAlloc(size_t byteCount, bool zeroFill) {
    return zeroFill ? calloc(1, AtLeastOne(byteCount)) : malloc(AtLeastOne(byteCount));
}

void PlatformFixedFree(void* block) { free(block); }

void* PlatformMovableAlloc(size_t byteCount, bool zeroFill) { return PlatformFixedAlloc(byteCount, zeroFill); }

void PlatformMovableFree(void* lockedAddress) { free(lockedAddress); }

void* PlatformLocalAllocZero(size_t byteCount) { return calloc(1, AtLeastOne(byteCount)); }

void PlatformLocalFree(void* block) { free(block); }

size_t PlatformWideToAnsi(const char16_t* text, size_t units, char* out, size_t outSize) {
    return EncodeUtf8(text, units, out, outSize, nullptr);
}

size_t EncodeUtf8(const char16_t* text, size_t units, char* out, size_t outSize, bool* replaced) {
    if (replaced) *replaced = false;
    size_t written = 0;
    auto put = [&](char32_t cp) -> bool {
        unsigned char bytes[4];
        size_t n;
        if (cp < 0x80) {
            bytes[0] = static_cast<unsigned char>(cp), n = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F)), n = 2;
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F)), n = 3;
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F)), n = 4;
        }
        if (out) {
            if (outSize - written < n) return false;
            for (size_t i = 0; i < n; ++i) out[written + i] = static_cast<char>(bytes[i]);
        }
        written += n;
        return true;
    };
    for (size_t i = 0; i < units; ++i) {
        char16_t u = text[i];
        char32_t cp = u;
        if (IsHighSurrogate(u) && i + 1 < units && IsLowSurrogate(text[i + 1])) {
            cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            cp = static_cast<unsigned char>(DEFAULT_CHAR);
            if (replaced) *replaced = true;
        }
        if (!put(cp)) return 0;
    }
    return written;
}

bool PosixPathFromWide(const char16_t* name, PosixPath* path) {
    size_t units = 0;
    while (name[units]) ++units;
    bool replaced = false;
    size_t size = EncodeUtf8(name, units, nullptr, 0, &replaced);
    // A '?' in place of an unpaired surrogate would name another file.
    if (replaced) {
        errno = EINVAL;
        return false;
    }
    if (size >= sizeof path->text) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (size > 0 && EncodeUtf8(name, units, path->text, size, nullptr) != size) {
        errno = EINVAL;
        return false;
    }
    path->text[size] = '\0';
    return true;
}

size_t PlatformAnsiToWide(const char* text, size_t bytes, char16_t* out, size_t outUnits) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    size_t written = 0;
    for (size_t i = 0; i < bytes;) {
        char32_t cp;
        size_t len = DecodeUtf8(in + i, bytes - i, &cp);
        if (len == 0) {
            cp = REPLACEMENT;
            len = 1;
        }
        i += len;
        size_t need = cp >= 0x10000 ? 2 : 1;
        if (out) {
            if (outUnits - written < need) return 0;
            if (need == 2) {
                out[written] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out[written + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                out[written] = static_cast<char16_t>(cp);
            }
        }
        written += need;
    }
    return written;
}

void PlatformSetOutOfMemoryError() { errno = ENOMEM; }

uint32_t PlatformAnsiCodePage() { return 65001; }

}  // namespace vek
