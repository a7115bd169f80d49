// The host's entry table: VekIFSetup fills the 23 slots every host has,
// VekIFSetupEx also those of the three later slots that the host's table has
// room for.
#include "vekpng/vekpng.h"

namespace {

constexpr int32_t VEKIF_SETUP_NUMBER = 99;

template <class Fn>
VekProc Slot(Fn fn) {
    return reinterpret_cast<VekProc>(fn);
}

}  // namespace

extern "C" {

int32_t VEK_CALL VekIFSetup(int32_t* numberOut, VekProc* table) {
    if (!numberOut || !table) return VEK_E_INVALID_PARAM;
    *numberOut = VEKIF_SETUP_NUMBER;
    table[VEKIF_NEW] = Slot(VekPngNew);
    table[VEKIF_NEW2] = Slot(VekPngNew2);
    table[VEKIF_FREE] = Slot(VekPngFree);
    table[VEKIF_ERROR] = Slot(VekPngError);
    table[VEKIF_DOC_OPEN] = Slot(VekPngDocOpen);
    table[VEKIF_DOC_CLOSE] = Slot(VekPngDocClose);
    table[VEKIF_DOC_TAGS] = Slot(VekPngDocTags);
    table[VEKIF_DOC_PAGE_COUNT] = Slot(VekPngDocPageCount);
    table[VEKIF_DOC_PAGE_CHECK] = Slot(VekPngDocPageCheck);
    table[VEKIF_DOC_PAGE_MOVE] = Slot(VekPngDocPageMove);
    table[VEKIF_DOC_PAGE_DELETE] = Slot(VekPngDocPageDelete);
    table[VEKIF_PAGE_OPEN] = Slot(VekPngPageOpen);
    table[VEKIF_PAGE_RESET] = Slot(VekPngPageReset);
    table[VEKIF_PAGE_CLOSE] = Slot(VekPngPageClose);
    table[VEKIF_PAGE_TAGS] = Slot(VekPngPageTags);
    table[VEKIF_PAGE_READ] = Slot(VekPngPageRead);
    table[VEKIF_PAGE_WRITE] = Slot(VekPngPageWrite);
    table[VEKIF_PAGE_GET_DATA] = Slot(VekPngPageGetData);
    table[VEKIF_GET_NAME] = Slot(VekPngGetName);
    table[VEKIF_SET_IOFNS] = Slot(VekPngSetIOFns);
    table[VEKIF_GET_IOFNS] = Slot(VekPngGetIOFns);
    table[VEKIF_GET_FORMAT_COUNT] = Slot(VekPngGetFormatCount);
    table[VEKIF_GET_FORMAT_NAME] = Slot(VekPngGetFormatName);
    return VEK_OK;
}

int32_t VEK_CALL VekIFSetupEx(int32_t* numberOut, VekProc* table, int32_t slotCount) {
    // Every host table has the first 23 slots; one said to be smaller cannot take them.
    if (slotCount < VEKIF_GET_IOFNS_W) return VEK_E_INVALID_PARAM;
    int32_t result = VekIFSetup(numberOut, table);
    if (result != VEK_OK) return result;
    if (slotCount > VEKIF_SET_IOFNS_W) table[VEKIF_SET_IOFNS_W] = Slot(VekPngSetIOFns);
    if (slotCount > VEKIF_GET_IOFNS_W) table[VEKIF_GET_IOFNS_W] = Slot(VekPngGetIOFnsW);
    if (slotCount > VEKIF_GET_FORMAT_NAME_W) table[VEKIF_GET_FORMAT_NAME_W] = Slot(VekPngGetFormatNameW);
    return VEK_OK;
}

}  // extern "C"
