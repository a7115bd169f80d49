// Reading the document tags for document open. Every host status that is
// negative, every missing tag and every count we cannot use ends the read
// with the code the open attempt then returns.
#include "png/doc_tags.h"

#include <atomic>
#include <utility>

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

// A host status as a result: its negative codes pass unchanged.
int32_t Failed(int32_t status) { return status < 0 ? status : VEK_OK; }

int32_t FindRequired(VektTagList list, int32_t tagId, VektTag* tag) {
    *tag = VektTagListFind(list, tagId);
    return *tag ? VEK_OK : VEK_E_MISSING_TAG;
}

// A count from the host sizes a buffer: refuse what no name can be.
int32_t CheckNameCount(int32_t count) {
    return (count < 0 || count > PNG_MAX_NAME_UNITS) ? VEK_E_UNSUPPORTED : VEK_OK;
}

int32_t ReadLong(VektTagList list, int32_t tagId, int32_t* value) {
    VektTag tag = nullptr;
    if (int32_t code = FindRequired(list, tagId, &tag)) return code;
    return Failed(VektTagGetValue(tag, value));
}

// n UTF-16 units of the tag's values, ending early at a zero unit.
int32_t ReadWideName(VektTag tag, int32_t n, WideText* name) {
    WideText units(static_cast<char16_t*>(VekMemAllocMovable((size_t(n) + 1) * sizeof(char16_t), VEK_MEM_ZERO)));
    if (!units.get()) return VEK_E_NO_MEMORY;
    if (n > 0) {
        if (int32_t code = Failed(VektTagGetValues(tag, 0, VEKT_UNDEFINED, n, units.get()))) return code;
    }
    units.get()[n] = u'\0';
    *name = std::move(units);
    return VEK_OK;
}

// n ANSI bytes of the tag's values, ending early at a zero byte, in UTF-16.
int32_t ReadNarrowName(VektTag tag, int32_t n, WideText* name) {
    char* bytes = static_cast<char*>(VekMemAlloc(size_t(n) + 1, VEK_MEM_ZERO));
    if (!bytes) return VEK_E_NO_MEMORY;
    int32_t code = n > 0 ? Failed(VektTagGetValues(tag, 0, VEKT_ASCII, n, bytes)) : VEK_OK;
    if (code == VEK_OK) {
        bytes[n] = '\0';
        WideText converted(VekMemToWide(bytes));
        if (converted.get()) *name = std::move(converted);
        else code = VEK_E_NO_MEMORY;
    }
    VekMemFree(bytes);
    return code;
}

}  // namespace

void PngSetUnicodeCountLookup(bool looked, VektTagUnicodeGetCountFn fn) {
    unicodeCountFn.store(fn, std::memory_order_relaxed);
    unicodeCountLooked.store(looked, std::memory_order_release);
}

int32_t PngUnicodeCount(VektTag tag, int32_t* count) {
    VektTagUnicodeGetCountFn fn = UnicodeCountFn();
    if (!fn) return VEK_E_MISSING_FUNCTION;
    *count = 0;
    return Failed(fn(tag, count));
}

int32_t PngTagString(VektTagList list, WideText* name) {
    VektTag tag = nullptr;
    if (int32_t code = FindRequired(list, VEKT_FILE_NAME, &tag)) return code;
    uint32_t flags = 0;
    if (int32_t code = Failed(VektTagGetFlags(tag, &flags))) return code;
    int32_t count = 0;
    const bool wide = (flags & VEKT_FLAG_UNICODE) != 0;
    if (int32_t code = wide ? PngUnicodeCount(tag, &count) : Failed(VektTagGetCount(tag, &count))) return code;
    if (int32_t code = CheckNameCount(count)) return code;
    return wide ? ReadWideName(tag, count, name) : ReadNarrowName(tag, count, name);
}

int32_t PngOpenParams(VektTagList list, PngDocParams* params) {
    if (!list) return VEK_E_MISSING_TAG;
    if (int32_t code = PngTagString(list, &params->name)) return code;
    if (int32_t code = ReadLong(list, VEKT_FILE_FORMAT, &params->fileFormat)) return code;
    if (int32_t code = ReadLong(list, VEKT_OPEN_ARGUMENT, &params->openArgument)) return code;
    if (int32_t code = ReadLong(list, VEKT_BASE_URL, &params->baseUrl)) return code;
    if (int32_t code = ReadLong(list, VEKT_OPEN_FLAGS, &params->openFlags)) return code;
    // A 32-bit tag can hold an address only where addresses are 32 bits wide;
    // elsewhere any value but 0 would be a truncated pointer.
    if (sizeof(void*) > sizeof(int32_t) && params->baseUrl != 0) return VEK_E_UNSUPPORTED;
    return VEK_OK;
}

}  // namespace vek
