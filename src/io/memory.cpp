// Memory blocks and the name conversions between UTF-16 and the ANSI code page.
#include "io/memory.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/system_memory.h"

namespace vek {

void* VekMemAlloc(size_t byteCount, uint32_t flags) {
    return PlatformFixedAlloc(byteCount, (flags & VEK_MEM_ZERO) != 0);
}

int32_t VekMemFree(void* block) {
    PlatformFixedFree(block);
    return 0;
}

namespace {

std::atomic<uint32_t> movableFailures{0};

// Takes one injected failure, if any is pending.
bool TakeInjectedFailure() {
    uint32_t pending = movableFailures.load();
    while (pending > 0) {
        if (movableFailures.compare_exchange_weak(pending, pending - 1)) return true;
    }
    return false;
}

}  // namespace

void VekMemFailNextMovable(uint32_t count) { movableFailures.store(count); }

void* VekMemAllocMovable(size_t byteCount, uint32_t flags) {
    if (TakeInjectedFailure()) return nullptr;
    return PlatformMovableAlloc(byteCount, (flags & VEK_MEM_ZERO) != 0);
}

int32_t VekMemFreeMovable(void* lockedAddress) {
    PlatformMovableFree(lockedAddress);
    return 0;
}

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

namespace {

// The deleter of the temporary blocks held by the string-object forms.
void ReleaseMovable(void* block) { VekMemFreeMovable(block); }

}  // namespace

std::string NarrowStringFromWide(const std::u16string& text, bool* ok) {
    boost::shared_ptr<char> block(VekMemToNarrow(text.c_str()), ReleaseMovable);
    if (ok) *ok = block != nullptr;
    if (!block) return std::string();
    return std::string(block.get());
}

std::u16string WideStringFromNarrow(const std::string& text, bool* ok) {
    boost::shared_ptr<char16_t> block(VekMemToWide(text.c_str()), ReleaseMovable);
    if (ok) *ok = block != nullptr;
    if (!block) return std::u16string();
    return std::u16string(block.get());
}

}  // namespace vek
