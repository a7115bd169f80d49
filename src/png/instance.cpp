// Driver instances: creation with the document tag list and the driver's own
// I/O table, release of everything an instance owns, and the exchange of its
// I/O function table with the host.
#include "png/instance.h"

#include <cstring>

#include "io/io_table.h"
#include "memory/blocks.h"
#include "png/page.h"
#include "vekpng/vekpng.h"

namespace vek {

namespace {

constexpr int32_t PNG_DEFAULT_OPEN_FLAGS = 2;  // read and write

}  // namespace

}  // namespace vek

using namespace vek;

extern "C" {

int32_t VEK_CALL VekPngNew2(PngInstance** instanceOut, VektTagList docTags) {
    if (!instanceOut) return VEK_E_INVALID_PARAM;
    auto* instance = static_cast<PngInstance*>(VekMemAllocLocal(sizeof(PngInstance)));
    if (!instance) return VEK_E_NO_MEMORY;
    instance->handle = -1;
    instance->position = 0;
    instance->lastError = 0;
    instance->pages.next = instance->pages.prev = &instance->pages;
    instance->releasedPages.next = instance->releasedPages.prev = &instance->releasedPages;
    instance->docTags = docTags;
    instance->ownsDocTags = 0;
    instance->fileFormatTag = docTags ? VektTagListFind(docTags, VEKT_FILE_FORMAT) : nullptr;
    instance->ioTable = VekFileTableWide();
    instance->defaultIoTable = 1;
    *instanceOut = instance;
    return VEK_OK;
}

int32_t VEK_CALL VekPngNew(PngInstance** instanceOut) {
    if (!instanceOut) return VEK_E_INVALID_PARAM;
    VektTagList list = nullptr;
    int32_t status = VektTagListCreate(&list);
    if (status != 0) return status;
    if (!list) return VEK_E_NO_MEMORY;

    VektTag openFlags = nullptr;
    status = PngFindOrAddTag(list, VEKT_FILE_NAME, VEKT_ASCII, nullptr);
    if (status == 0) status = PngFindOrAddTag(list, VEKT_OPEN_FLAGS, VEKT_LONG, &openFlags);
    if (status != 0) {
        VektTagListDestroy(list);
        return status;
    }
    VektTagSetValue(openFlags, PNG_DEFAULT_OPEN_FLAGS);

    PngInstance* instance = nullptr;
    status = VekPngNew2(&instance, list);
    if (status != 0) {
        VektTagListDestroy(list);
        return status;
    }
    instance->ownsDocTags = 1;
    *instanceOut = instance;
    return VEK_OK;
}

int32_t VEK_CALL VekPngFree(PngInstance* instance) {
    if (!instance) return VEK_OK;
    const int32_t result = PngCloseDocument(instance);
    // The records the host never closed go with the instance.
    PngPageLinks* released = &instance->releasedPages;
    while (released->next != released) PngFreePage(PngPageFromLinks(released->next));
    if (instance->docTags && instance->ownsDocTags) VektTagListDestroy(instance->docTags);
    VekMemFreeLocal(instance);
    return result;
}

int32_t VEK_CALL VekPngError(PngInstance* instance) { return instance ? instance->lastError : VEK_E_INVALID_PARAM; }

int32_t VEK_CALL VekPngSetIOFns(PngInstance* instance, const IOFns* table) {
    if (!instance || !table) return VEK_E_INVALID_PARAM;
    std::memcpy(&instance->ioTable, table, sizeof(IOFns));
    instance->defaultIoTable = 0;
    return VEK_OK;
}

// One function under both names: the caller's table says by its version word
// which names it takes. The alias names the target's symbol, which carries
// the stdcall decoration on 32-bit Windows.
#if defined(_WIN32) && defined(__i386__)
#define VEK_SET_IOFNS_SYMBOL "VekPngSetIOFns@8"
#else
#define VEK_SET_IOFNS_SYMBOL "VekPngSetIOFns"
#endif
// g++ finds the target cannot throw and wants the alias to say so; clang
// takes that as a mismatched exception clause.
#if defined(__clang__)
#define VEK_ALIAS_ATTRIBUTES alias(VEK_SET_IOFNS_SYMBOL)
#else
#define VEK_ALIAS_ATTRIBUTES alias(VEK_SET_IOFNS_SYMBOL), nothrow
#endif
int32_t VEK_CALL VekPngSetIOFnsW(PngInstance* instance, const IOFns* table) __attribute__((VEK_ALIAS_ATTRIBUTES));

int32_t VEK_CALL VekPngGetIOFns(PngInstance* instance, IOFns* tableOut) {
    if (!instance || !tableOut) return VEK_E_INVALID_PARAM;
    // A narrow caller asking for the driver's own table gets its narrow twin.
    if (instance->defaultIoTable && instance->ioTable.version == 4)
        *tableOut = VekFileTableNarrow();
    else
        std::memcpy(tableOut, &instance->ioTable, sizeof(IOFns));
    return VEK_OK;
}

int32_t VEK_CALL VekPngGetIOFnsW(PngInstance* instance, IOFns* tableOut) {
    if (!instance || !tableOut) return VEK_E_INVALID_PARAM;
    std::memcpy(tableOut, &instance->ioTable, sizeof(IOFns));
    return VEK_OK;
}

}  // extern "C"
