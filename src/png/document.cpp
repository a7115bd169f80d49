// Documents: the one stream an instance reads or writes. Document open tries
// the existing stream first and falls back to creating a new file when the
// open flags allow it; each attempt reads the document tags afresh, and a
// tag reader's failure is the attempt's result.
#include "io/io_table.h"
#include "png/chunks.h"
#include "png/doc_tags.h"
#include "png/instance.h"
#include "png/page.h"
#include "vekpng/vekpng.h"

namespace vek {

namespace {

// The outcome of one open attempt: a handle, or a negative code.
int32_t PngOpenExisting(const IOFns& table, VektTagList list) {
    PngDocParams params;
    if (int32_t code = PngOpenParams(list, &params)) return code;
    if (params.openFlags & VEKPNG_OPEN_NO_EXISTING) return VEK_E_OPEN_FAILED;
    int32_t streamFlags = params.openFlags & ~(VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING);
    return IoOpen(table, params.name.get(), params.fileFormat, params.openArgument, PngBaseUrlAddress(params.baseUrl),
                  streamFlags);
}

int32_t PngCreateNew(const IOFns& table, VektTagList list, int32_t firstCode) {
    PngDocParams params;
    if (int32_t code = PngOpenParams(list, &params)) return code;
    if (!(params.openFlags & VEKPNG_OPEN_CREATE)) return firstCode;
    // A new file replaces whatever stands at the name, so it is made only
    // where no stream could be opened because none is there (or opening
    // was not asked for). An existing file that failed to open for another
    // reason (no memory, no handle, a missing operation, a lock) is kept.
    if (firstCode != VEK_E_NOT_FOUND && firstCode != VEK_E_OPEN_FAILED) return firstCode;
    if (params.fileFormat != VEKPNG_FORMAT_CODE) return VEK_E_UNSUPPORTED;
    return IoCreate(table, params.name.get(), VEKPNG_FORMAT_CODE, params.openArgument, VekHostValue(params.baseUrl),
                    0);
}

bool SpecialOpenRequested(VektTagList list) {
    VektTag tag = list ? VektTagListFind(list, VEKT_SPECIAL_OPEN) : nullptr;
    if (!tag) return false;
    int32_t value = 0;
    return VektTagGetValue(tag, &value) == 0 && value != 0;
}

// An existing stream is open: check it is PNG and measure its length.
int32_t FinishExistingOpen(PngInstance* instance) {
    instance->newDocument = 0;
    int32_t result = PngCheckSignature(instance);
    if (result != VEK_OK) {
        PngCloseDocument(instance);
        return PngFailCode(instance, result);
    }
    if (instance->fileFormatTag) VektTagSetValue(instance->fileFormatTag, VEKPNG_FORMAT_CODE);

    int32_t remembered = instance->position;
    int32_t length = IoSeek(instance->ioTable, instance->handle, 0, 2);
    instance->position = length;
    instance->endMark = length;
    instance->position = IoSeek(instance->ioTable, instance->handle, remembered, 0);
    // Without its length (or its place back) the document cannot be read:
    // say so now rather than report an open that every read then fails.
    if (length < 0 || instance->position != remembered) {
        PngCloseDocument(instance);
        return PngFailCode(instance, VEK_E_SEEK_FAILED);
    }
    return VEK_OK;
}

}  // namespace

int32_t PngCloseDocument(PngInstance* instance) {
    // A page still being written is finished first, as its close would: the
    // file is complete before its stream goes. The host may still hold the
    // pages, so their records stay (releasedPages) until it closes them.
    int32_t result = VEK_OK;
    PngPageLinks* head = &instance->pages;
    while (head->next != head) {
        PngPageLinks* first = head->next;
        const int32_t rc = PngReleasePage(PngPageFromLinks(first));
        if (rc != VEK_OK && result == VEK_OK) result = rc;
        // Never spin on a list that does not shrink.
        if (head->next == first) {
            head->next = head->prev = head;
            break;
        }
    }
    if (instance->handle >= 0) {
        IoClose(instance->ioTable, instance->handle);
        instance->handle = -1;
    }
    return result;
}

}  // namespace vek

using namespace vek;

extern "C" {

int32_t VEK_CALL VekPngDocOpen(PngInstance* instance) {
    if (!instance) return VEK_E_INVALID_PARAM;
    if (SpecialOpenRequested(instance->docTags)) return VEK_E_UNSUPPORTED;

    // A document still open is closed first, so that its stream is not lost.
    PngCloseDocument(instance);

    int32_t first = PngOpenExisting(instance->ioTable, instance->docTags);
    instance->handle = first;
    if (first >= 0) return FinishExistingOpen(instance);

    int32_t second = PngCreateNew(instance->ioTable, instance->docTags, first);
    instance->handle = second;
    if (second < 0) return PngFailCode(instance, second);
    instance->pageWritten = 0;
    instance->newDocument = 1;
    return VEK_OK;
}

int32_t VEK_CALL VekPngDocClose(PngInstance* instance) {
    if (!instance) return VEK_E_INVALID_PARAM;
    return PngCloseDocument(instance);
}

VektTagList VEK_CALL VekPngDocTags(PngInstance* instance) { return instance ? instance->docTags : nullptr; }

int32_t VEK_CALL VekPngDocPageCount(PngInstance* instance) {
    if (!instance) return VEK_E_INVALID_PARAM;
    return instance->newDocument && !instance->pageWritten ? 0 : 1;
}

int32_t VEK_CALL VekPngDocPageCheck(PngInstance* instance, int32_t, int32_t* flagOut) {
    if (flagOut) *flagOut = 1;
    return VekPngDocPageCount(instance);
}

int32_t VEK_CALL VekPngDocPageMove(PngInstance*, int32_t, int32_t, int32_t) { return VEK_OK; }

int32_t VEK_CALL VekPngDocPageDelete(PngInstance*, int32_t, int32_t) { return VEK_OK; }

}  // extern "C"
