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
 * fixed ordinals (VEKPNG_ORD_*). version.h gives the version of these
 * headers (VEKPNG_VERSION_*). */
#ifndef VEKPNG_VEKPNG_H
#define VEKPNG_VEKPNG_H

#include "abi.h"
#include "codes.h"
#include "host.h"
#include "iofns.h"
#include "version.h"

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
/* Verify checksums when reading: the CRC of every chunk the page reads or
 * passes over up to the image data, of every IDAT chunk, and the zlib
 * stream's Adler-32. A mismatch fails page open with VEK_E_CHECKSUM (-15002),
 * or a page read with -1 and VEK_E_CHECKSUM; rows still in hand are then
 * not delivered. Read at each page open for reading; without it checksums
 * are never looked at. Like every bit but the two above, it reaches the
 * stream's open too (the driver's own streams ignore it). */
#define VEKPNG_OPEN_VERIFY 0x40000

/* Optional write tags of the driver's own, LONG, for a page opened for
 * writing. The page does not make them: the host adds them to the page's
 * tag list (VektTagListAdd) before the page's first VekPngPageWrite, which
 * reads them; later changes are not looked at. Without them (or with a tag
 * that holds no value) every byte is written as before: each row unfiltered
 * into the default compressor.
 *
 * VEKPNG_TAG_COMPRESSION_LEVEL: 0 stored blocks, 1 fastest .. 9 as zlib's
 *   levels, 10-12 smaller still. Alone it also brings the row-by-row filter
 *   choice (VEKPNG_FILTER_ADAPTIVE). Memory per page: 0.16 MB at level 0,
 *   0.73-0.92 MB at 1-9, 5.9 MB at 10-12.
 * VEKPNG_TAG_ROW_FILTER: one of VekPngRowFilter. Alone it filters the rows
 *   so and compresses them with the default compressor.
 * A value outside its range (level 0-12, filter 0-5), more than one value,
 * or a value the host library cannot give as a LONG fails the first write
 * with -1 and -4453 (VEK_E_UNSUPPORTED) before anything is written; the
 * page stays failed. */
#define VEKPNG_TAG_COMPRESSION_LEVEL 65000
#define VEKPNG_TAG_ROW_FILTER 65001

/* Values of VEKPNG_TAG_ROW_FILTER: the PNG filter type every row takes, or
 * ADAPTIVE: chosen row by row, by the smallest sum of the filtered bytes
 * taken as signed, for gray and colour of 8 and 16 bits; palette images,
 * gray below 8 bits and images of few colours (at most 256 in colour, 16
 * gray levels) keep their rows unfiltered, which compresses them better. */
enum VekPngRowFilter {
    VEKPNG_FILTER_NONE = 0,
    VEKPNG_FILTER_SUB = 1,
    VEKPNG_FILTER_UP = 2,
    VEKPNG_FILTER_AVERAGE = 3,
    VEKPNG_FILTER_PAETH = 4,
    VEKPNG_FILTER_ADAPTIVE = 5
};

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

/* ---- Setup ---- */

/* Fills slots 0..22 of the host's entry table and stores 99 through
 * numberOut. Returns 0. The host owns the table; call once. */
VEKPNG_API int32_t VEK_CALL VekIFSetup(int32_t* numberOut, VekProc* table);
/* As VekIFSetup, then those of slots 23..25 that a table of slotCount slots
 * has (pass VEKIF_SLOT_COUNT for all). Returns 0. */
VEKPNG_API int32_t VEK_CALL VekIFSetupEx(int32_t* numberOut, VekProc* table, int32_t slotCount);

/* ---- Instances ----
 * An instance is the host's from New/New2 to Free, and is driven by one
 * thread at a time. It owns its document stream, its read pages and its copy
 * of the I/O table. */

/* New instance with a document tag list of its own (FileName, OpenFlags = 2),
 * which Free destroys. Returns 0, the tag library's status, or -4500. */
VEKPNG_API int32_t VEK_CALL VekPngNew(PngInstance** instanceOut);
/* New instance on the caller's tag list, which must outlive the instance and
 * stays the caller's. Returns 0 or -4500; instanceOut is untouched on failure. */
VEKPNG_API int32_t VEK_CALL VekPngNew2(PngInstance** instanceOut, VektTagList docTags);
/* Closes the document as VekPngDocClose does, frees the records of pages
 * the host did not close, destroys the list New made, releases the
 * instance. Returns 0, or the failure of finishing a page still being
 * written, as VekPngPageClose reports it. Nothing may be called on the
 * instance afterwards. */
VEKPNG_API int32_t VEK_CALL VekPngFree(PngInstance* instance);
/* The failure code last recorded on the instance (0 when none): what a page
 * entry point's -1 means. */
VEKPNG_API int32_t VEK_CALL VekPngError(PngInstance* instance);
/* The instance uses a copy of the caller's table for every stream operation
 * from now on (the two names are one function). Every slot the driver calls
 * must be filled; an empty one gives -4518 when it is needed. Returns 0. */
VEKPNG_API int32_t VEK_CALL VekPngSetIOFns(PngInstance* instance, const IOFns* table);
VEKPNG_API int32_t VEK_CALL VekPngSetIOFnsW(PngInstance* instance, const IOFns* table);
/* The instance's table for the caller to use: the driver's own in its narrow
 * (version 3) form, or the table the caller set. Returns 0. */
VEKPNG_API int32_t VEK_CALL VekPngGetIOFns(PngInstance* instance, IOFns* tableOut);
/* The instance's table exactly as it is (the driver's own is version 4). Returns 0. */
VEKPNG_API int32_t VEK_CALL VekPngGetIOFnsW(PngInstance* instance, IOFns* tableOut);

/* ---- Documents ---- */

/* Opens the stream the document tags name (FileName, FileFormat,
 * OpenArgument, BaseUrl, OpenFlags; see VEKPNG_OPEN_*), checks its PNG
 * signature, or creates a new file where none exists and the flags allow it.
 * Returns 0 or the failure code, also left for VekPngError. */
VEKPNG_API int32_t VEK_CALL VekPngDocOpen(PngInstance* instance);
/* Releases what the document's pages hold, finishing the file first when a
 * page is still being written (close it yourself first, to see its result
 * there), and closes the stream. The page records stay for VekPngPageClose,
 * which then only frees them; every other call on such a page is refused
 * with -4501. Returns 0, or that finishing's failure as VekPngPageClose
 * reports it. */
VEKPNG_API int32_t VEK_CALL VekPngDocClose(PngInstance* instance);
/* The document tag list, for the host to fill before VekPngDocOpen. */
VEKPNG_API VektTagList VEK_CALL VekPngDocTags(PngInstance* instance);
/* 1, or 0 for a document created new whose page is not yet written. */
VEKPNG_API int32_t VEK_CALL VekPngDocPageCount(PngInstance* instance);
/* Stores 1 through flagOut (when not null); returns the page count. */
VEKPNG_API int32_t VEK_CALL VekPngDocPageCheck(PngInstance* instance, int32_t unused, int32_t* flagOut);
/* A PNG document has one page: these change nothing and return 0. */
VEKPNG_API int32_t VEK_CALL VekPngDocPageMove(PngInstance* instance, int32_t unused1, int32_t unused2,
                                              int32_t unused3);
VEKPNG_API int32_t VEK_CALL VekPngDocPageDelete(PngInstance* instance, int32_t unused1, int32_t unused2);

/* ---- Pages ----
 * A page lives from VekPngPageOpen to VekPngPageClose and owns its tag list
 * and buffers. A failed read or write stays failed: later calls give -1 with
 * the same code (reading: until VekPngPageReset). */

/* Opens page 1. openMode with any of its three low bits set opens it for
 * writing (empty tags for the host to fill), else for reading (tags that
 * describe the rows delivered). Returns 0 or the failure code (-4607 page
 * above 1, -4401 beyond the page count, -4453, -15001, -4415, -4500, ...). */
VEKPNG_API int32_t VEK_CALL VekPngPageOpen(PngInstance* instance, PngPage** pageOut, int32_t pageNumber,
                                           int32_t openMode);
/* Reading starts again from the first row, and a failed read is forgotten. Returns 0. */
VEKPNG_API int32_t VEK_CALL VekPngPageReset(PngPage* page);
/* Releases the page. After writing it first finishes the file; 0, or -1 with
 * the code in the instance when the file could not be finished or holds
 * fewer rows than ImageLength (-4522: the file is finished with IHDR saying
 * how many it holds), or -4512 / -4517 for a write / seek that failed while
 * finishing it. A page that VekPngDocClose released only has its record
 * freed: a write page's close reports again what finishing it gave, a read
 * page's gives -4501. */
VEKPNG_API int32_t VEK_CALL VekPngPageClose(PngPage* page);
/* The page's tag list; the page owns it. */
VEKPNG_API VektTagList VEK_CALL VekPngPageTags(PngPage* page);
/* Copies up to count bytes of rows, top to bottom, into buffer. Returns the
 * bytes delivered, or -1 with the code in the instance (-4522 after the last
 * row). A read that meets a failure after delivering bytes returns them; the
 * next read reports it. */
VEKPNG_API int32_t VEK_CALL VekPngPageRead(PngPage* page, void* buffer, uint32_t count);
/* Takes count bytes of rows, in pieces of any size (the first call writes the
 * header; count 0 writes only that). Returns the compressed bytes that reached
 * the file during the call (0 is normal), -4512, or -1 with the code in the
 * instance. Bytes beyond row ImageLength are refused and not written (-1 with
 * -4522), which leaves the page good. */
VEKPNG_API int32_t VEK_CALL VekPngPageWrite(PngPage* page, const void* buffer, int32_t count);
/* VektTagGetValues(tag, firstIndex, fieldType, count, buffer); the page is not used. */
VEKPNG_API int32_t VEK_CALL VekPngPageGetData(PngPage* page, VektTag tag, int32_t firstIndex, int32_t fieldType,
                                              int32_t count, void* buffer);

/* Names and formats. VekPngGetName's buffer has no size argument: hosts give
 * it VEKPNG_NAME_BUFFER_SIZE bytes, and the driver never writes more than
 * that (a longer localised name is cut, with its NUL inside). */
#define VEKPNG_NAME_BUFFER_SIZE 256
/* The driver's localised display name. Returns 0. */
VEKPNG_API int32_t VEK_CALL VekPngGetName(char* nameBuffer);
/* The host's format count service (ordinal 78 of the host library) on the
 * driver's static format description. Checks the host's version first: an
 * outdated host gets the warning box and -4594. */
VEKPNG_API int32_t VEK_CALL VekPngGetFormatCount(VekHostValue v1, VekHostValue v2, uint16_t* countField);
/* The host's format name service (ordinal 79): names, patterns and tag
 * templates of the format and its subformats; -4594 as above. */
VEKPNG_API int32_t VEK_CALL VekPngGetFormatName(VekHostValue v1, VekHostValue v2, VekHostValue v3,
                                                VekHostValue v4, VekHostValue v5);
/* The same through the host's UTF-16 service (GetFormatNameProcExW of the
 * loaded ZEZIZOVN.DLL); -4518 while that module or name is missing. */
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
