// Reading the document tags for document open. Every host status that is
// negative, every missing tag and every count we cannot use ends the read by
// throwing VekException with the code the open attempt then returns.
#include "png/doc_tags.h"

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "io/memory.h"
#include "platform/modules.h"
#include "vekpng/codes.h"

namespace vek {

namespace {

// The host's VektTagUnicodeGetCount, found by name in the already loaded host
// module on first use. Racing first users all store the same result; the
// flag is raised after the address is stored.
std::atomic<VektTagUnicodeGetCountFn> unicodeCountFn{nullptr};
std::atomic<bool> unicodeCountLooked{false};

VektTagUnicodeGetCountFn UnicodeCountFn() {
    if (!unicodeCountLooked.load(std::memory_order_acquire)) {
        VekProc proc = PlatformFindLoadedProc("zrtiffn", "VektTagUnicodeGetCount");
        unicodeCountFn.store(reinterpret_cast<VektTagUnicodeGetCountFn>(proc), std::memory_order_relaxed);
        unicodeCountLooked.store(true, std::memory_order_release);
    }
    return unicodeCountFn.load(std::memory_order_relaxed);
}

void ThrowIfFailed(int32_t status) {
    if (status < 0) throw VekException(status);
}

VektTag FindRequired(VektTagList list, int32_t tagId) {
    VektTag tag = VektTagListFind(list, tagId);
    if (!tag) throw VekException(VEK_E_MISSING_TAG);
    return tag;
}

// A count from the host sizes a buffer: refuse what no name can be.
size_t CheckedNameCount(int32_t count) {
    if (count < 0 || count > PNG_MAX_NAME_UNITS) throw VekException(VEK_E_UNSUPPORTED);
    return size_t(count);
}

int32_t ReadLong(VektTagList list, int32_t tagId) {
    int32_t value = 0;
    ThrowIfFailed(VektTagGetValue(FindRequired(list, tagId), &value));
    return value;
}

}  // namespace

void PngSetUnicodeCountLookup(bool looked, VektTagUnicodeGetCountFn fn) {
    unicodeCountFn.store(fn, std::memory_order_relaxed);
    unicodeCountLooked.store(looked, std::memory_order_release);
}

int32_t PngUnicodeCount(VektTag tag) {
    VektTagUnicodeGetCountFn fn = UnicodeCountFn();
    if (!fn) throw VekException(VEK_E_MISSING_FUNCTION);
    int32_t count = 0;
    ThrowIfFailed(fn(tag, &count));
    return count;
}

std::u16string PngTagString(VektTagList list) {
    VektTag tag = FindRequired(list, VEKT_FILE_NAME);
    uint32_t flags = 0;
    ThrowIfFailed(VektTagGetFlags(tag, &flags));
    try {
        if (flags & VEKT_FLAG_UNICODE) {
            size_t n = CheckedNameCount(PngUnicodeCount(tag));
            std::vector<char16_t> units(n + 1, u'\0');
            if (n > 0) ThrowIfFailed(VektTagGetValues(tag, 0, VEKT_UNDEFINED, int32_t(n), units.data()));
            size_t length = 0;
            while (length < n && units[length] != u'\0') ++length;
            return std::u16string(units.data(), length);
        }
        int32_t count = 0;
        ThrowIfFailed(VektTagGetCount(tag, &count));
        size_t n = CheckedNameCount(count);
        std::vector<char> bytes(n + 1, '\0');
        if (n > 0) ThrowIfFailed(VektTagGetValues(tag, 0, VEKT_ASCII, int32_t(n), bytes.data()));
        size_t length = 0;
        while (length < n && bytes[length] != '\0') ++length;
        bool ok = true;
        std::u16string name = WideStringFromNarrow(std::string(bytes.data(), length), &ok);
        if (!ok) throw VekException(VEK_E_NO_MEMORY);
        return name;
    } catch (const std::bad_alloc&) {
        throw VekException(VEK_E_NO_MEMORY);
    }
}

PngDocParams PngOpenParams(VektTagList list) {
    if (!list) throw VekException(VEK_E_MISSING_TAG);
    PngDocParams params;
    params.name = PngTagString(list);
    params.fileFormat = ReadLong(list, VEKT_FILE_FORMAT);
    params.openArgument = ReadLong(list, VEKT_OPEN_ARGUMENT);
    params.baseUrl = ReadLong(list, VEKT_BASE_URL);
    params.openFlags = ReadLong(list, VEKT_OPEN_FLAGS);
    // A 32-bit tag can hold an address only where addresses are 32 bits wide;
    // elsewhere any value but 0 would be a truncated pointer.
    if (sizeof(void*) > sizeof(int32_t) && params.baseUrl != 0) throw VekException(VEK_E_UNSUPPORTED);
    return params;
}

}  // namespace vek
