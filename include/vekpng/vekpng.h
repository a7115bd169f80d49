/* vekpng: the PNG file driver's public interface.
 *
 * A host calls VekIFSetup (or VekIFSetupEx) once to fill its entry table and
 * from then on calls the driver only through that table. Instances
 * (VekPngNew/VekPngNew2 .. VekPngFree) carry one document stream, its pages,
 * the document tag list and an I/O function table (iofns.h). All metadata
 * travels as host tag lists (host.h). Failures are negative codes (codes.h);
 * page entry points either return the code or return -1 and leave the code
 * for VekPngError.
 *
 * Every entry point is exported by name; the Windows DLL also exports them at
 * fixed ordinals (VEKPNG_ORD_*). */
#ifndef VEKPNG_VEKPNG_H
#define VEKPNG_VEKPNG_H

#include "abi.h"
#include "codes.h"
#include "host.h"
#include "iofns.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PngInstance PngInstance;
typedef struct PngPage PngPage;

/* The PNG format code: the value of the FileFormat document tag. */
#define VEKPNG_FORMAT_CODE 0x130000

/* Document OpenFlags bits handled by document open; the rest go to the stream. */
#define VEKPNG_OPEN_CREATE 0x10000      /* create a new file when the open fails */
#define VEKPNG_OPEN_NO_EXISTING 0x20000 /* do not open an existing stream */

/* Slots of the host's entry table. */
enum VekIFSlot {
    VEKIF_NEW = 0,
    VEKIF_NEW2 = 1,
    VEKIF_FREE = 2,
    VEKIF_ERROR = 3,
    VEKIF_DOC_OPEN = 4,
    VEKIF_DOC_CLOSE = 5,
    VEKIF_DOC_TAGS = 6,
    VEKIF_DOC_PAGE_COUNT = 7,
    VEKIF_DOC_PAGE_CHECK = 8,
    VEKIF_DOC_PAGE_MOVE = 9,
    VEKIF_DOC_PAGE_DELETE = 10,
    VEKIF_PAGE_OPEN = 11,
    VEKIF_PAGE_RESET = 12,
    VEKIF_PAGE_CLOSE = 13,
    VEKIF_PAGE_TAGS = 14,
    VEKIF_PAGE_READ = 15,
    VEKIF_PAGE_WRITE = 16,
    VEKIF_PAGE_GET_DATA = 17,
    VEKIF_GET_NAME = 18,
    VEKIF_SET_IOFNS = 19,
    VEKIF_GET_IOFNS = 20,
    VEKIF_GET_FORMAT_COUNT = 21,
    VEKIF_GET_FORMAT_NAME = 22,
    VEKIF_GET_IOFNS_W = 23,
    VEKIF_GET_FORMAT_NAME_W = 24,
    VEKIF_SET_IOFNS_W = 25,
    VEKIF_SLOT_COUNT = 26
};

/* The host's entry table: an array of entry-point addresses. */
typedef VekProc VekIFTable[VEKIF_SLOT_COUNT];

/* Export ordinals of the Windows DLL. */
enum {
    VEKPNG_ORD_IF_SETUP = 2, VEKPNG_ORD_GET_NAME = 3, VEKPNG_ORD_NEW = 4, VEKPNG_ORD_NEW2 = 5,
    VEKPNG_ORD_FREE = 6, VEKPNG_ORD_ERROR = 7, VEKPNG_ORD_DOC_OPEN = 8, VEKPNG_ORD_DOC_CLOSE = 9,
    VEKPNG_ORD_DOC_TAGS = 10, VEKPNG_ORD_DOC_PAGE_COUNT = 11, VEKPNG_ORD_DOC_PAGE_CHECK = 12,
    VEKPNG_ORD_DOC_PAGE_MOVE = 13, VEKPNG_ORD_DOC_PAGE_DELETE = 14, VEKPNG_ORD_PAGE_OPEN = 15,
    VEKPNG_ORD_PAGE_RESET = 16, VEKPNG_ORD_PAGE_CLOSE = 17, VEKPNG_ORD_PAGE_TAGS = 18,
    VEKPNG_ORD_PAGE_READ = 19, VEKPNG_ORD_PAGE_WRITE = 20, VEKPNG_ORD_PAGE_GET_DATA = 21,
    VEKPNG_ORD_SET_IOFNS = 22, VEKPNG_ORD_GET_IOFNS = 23, VEKPNG_ORD_GET_FORMAT_COUNT = 24,
    VEKPNG_ORD_GET_FORMAT_NAME = 25, VEKPNG_ORD_SET_IOFNS_W = 26, VEKPNG_ORD_GET_IOFNS_W = 27,
    VEKPNG_ORD_GET_FORMAT_NAME_W = 28, VEKPNG_ORD_IF_SETUP_EX = 29
};

#ifndef VEKPNG_API
#define VEKPNG_API
#endif

/* Setup: stores 99 through numberOut and fills slots 0..22 (Ex: also those of
 * 23..25 that a table of slotCount slots has). */
VEKPNG_API int32_t VEK_CALL VekIFSetup(int32_t* numberOut, VekProc* table);
VEKPNG_API int32_t VEK_CALL VekIFSetupEx(int32_t* numberOut, VekProc* table, int32_t slotCount);

/* Instances. */
VEKPNG_API int32_t VEK_CALL VekPngNew(PngInstance** instanceOut);
VEKPNG_API int32_t VEK_CALL VekPngNew2(PngInstance** instanceOut, VektTagList docTags);
VEKPNG_API int32_t VEK_CALL VekPngFree(PngInstance* instance);
VEKPNG_API int32_t VEK_CALL VekPngError(PngInstance* instance);
VEKPNG_API int32_t VEK_CALL VekPngSetIOFns(PngInstance* instance, const IOFns* table);
VEKPNG_API int32_t VEK_CALL VekPngSetIOFnsW(PngInstance* instance, const IOFns* table);
VEKPNG_API int32_t VEK_CALL VekPngGetIOFns(PngInstance* instance, IOFns* tableOut);
VEKPNG_API int32_t VEK_CALL VekPngGetIOFnsW(PngInstance* instance, IOFns* tableOut);

/* Documents. */
VEKPNG_API int32_t VEK_CALL VekPngDocOpen(PngInstance* instance);
VEKPNG_API int32_t VEK_CALL VekPngDocClose(PngInstance* instance);
VEKPNG_API VektTagList VEK_CALL VekPngDocTags(PngInstance* instance);
VEKPNG_API int32_t VEK_CALL VekPngDocPageCount(PngInstance* instance);
VEKPNG_API int32_t VEK_CALL VekPngDocPageCheck(PngInstance* instance, int32_t unused, int32_t* flagOut);
VEKPNG_API int32_t VEK_CALL VekPngDocPageMove(PngInstance* instance, int32_t unused1, int32_t unused2,
                                              int32_t unused3);
VEKPNG_API int32_t VEK_CALL VekPngDocPageDelete(PngInstance* instance, int32_t unused1, int32_t unused2);

/* Pages. openMode: any of the three low bits set opens the page for writing. */
VEKPNG_API int32_t VEK_CALL VekPngPageOpen(PngInstance* instance, PngPage** pageOut, int32_t pageNumber,
                                           int32_t openMode);
VEKPNG_API int32_t VEK_CALL VekPngPageReset(PngPage* page);
VEKPNG_API int32_t VEK_CALL VekPngPageClose(PngPage* page);
VEKPNG_API VektTagList VEK_CALL VekPngPageTags(PngPage* page);
VEKPNG_API int32_t VEK_CALL VekPngPageRead(PngPage* page, void* buffer, uint32_t count);
VEKPNG_API int32_t VEK_CALL VekPngPageWrite(PngPage* page, const void* buffer, int32_t count);
VEKPNG_API int32_t VEK_CALL VekPngPageGetData(PngPage* page, VektTag tag, int32_t firstIndex, int32_t fieldType,
                                              int32_t count, void* buffer);

/* Names and formats. VekPngGetName's buffer has no size argument: hosts give
 * it VEKPNG_NAME_BUFFER_SIZE bytes, and the driver never writes more than
 * that (a longer localised name is cut, with its NUL inside). */
#define VEKPNG_NAME_BUFFER_SIZE 256
VEKPNG_API int32_t VEK_CALL VekPngGetName(char* nameBuffer);
VEKPNG_API int32_t VEK_CALL VekPngGetFormatCount(VekHostValue v1, VekHostValue v2, uint16_t* countField);
VEKPNG_API int32_t VEK_CALL VekPngGetFormatName(VekHostValue v1, VekHostValue v2, VekHostValue v3,
                                                VekHostValue v4, VekHostValue v5);
VEKPNG_API int32_t VEK_CALL VekPngGetFormatNameW(VekHostValue v1, VekHostValue v2, VekHostValue v3,
                                                 VekHostValue v4, VekHostValue v5);

/* Function types of the entry table's slots, for hosts that call through it. */
typedef int32_t (VEK_CALL *VekIFSetupFn)(int32_t*, VekProc*);
typedef int32_t (VEK_CALL *VekIFSetupExFn)(int32_t*, VekProc*, int32_t);
typedef int32_t (VEK_CALL *VekPngNewFn)(PngInstance**);
typedef int32_t (VEK_CALL *VekPngNew2Fn)(PngInstance**, VektTagList);
typedef int32_t (VEK_CALL *VekPngInstanceFn)(PngInstance*);
typedef VektTagList (VEK_CALL *VekPngDocTagsFn)(PngInstance*);
typedef int32_t (VEK_CALL *VekPngDocPageCheckFn)(PngInstance*, int32_t, int32_t*);
typedef int32_t (VEK_CALL *VekPngDocPageMoveFn)(PngInstance*, int32_t, int32_t, int32_t);
typedef int32_t (VEK_CALL *VekPngDocPageDeleteFn)(PngInstance*, int32_t, int32_t);
typedef int32_t (VEK_CALL *VekPngPageOpenFn)(PngInstance*, PngPage**, int32_t, int32_t);
typedef int32_t (VEK_CALL *VekPngPageFn)(PngPage*);
typedef VektTagList (VEK_CALL *VekPngPageTagsFn)(PngPage*);
typedef int32_t (VEK_CALL *VekPngPageReadFn)(PngPage*, void*, uint32_t);
typedef int32_t (VEK_CALL *VekPngPageWriteFn)(PngPage*, const void*, int32_t);
typedef int32_t (VEK_CALL *VekPngPageGetDataFn)(PngPage*, VektTag, int32_t, int32_t, int32_t, void*);
typedef int32_t (VEK_CALL *VekPngGetNameFn)(char*);
typedef int32_t (VEK_CALL *VekPngSetIOFnsFn)(PngInstance*, const IOFns*);
typedef int32_t (VEK_CALL *VekPngGetIOFnsFn)(PngInstance*, IOFns*);
typedef int32_t (VEK_CALL *VekPngGetFormatCountFn)(VekHostValue, VekHostValue, uint16_t*);
typedef int32_t (VEK_CALL *VekPngGetFormatNameFn)(VekHostValue, VekHostValue, VekHostValue, VekHostValue,
                                                  VekHostValue);

#ifdef __cplusplus
}
#endif

#endif
