/* vekpng: what the driver asks of the host tag library (zrtiffn).
 *
 * Tag lists own their tags; destroying a list destroys its tags. A tag has a
 * 16-bit id, a TIFF field type, a count of values and a 32-bit flag word.
 * Value buffers hold each value at its type's width: ASCII 8-bit, SHORT
 * unsigned 16-bit, LONG 32-bit, RATIONAL two 32-bit words (numerator,
 * denominator); UNDEFINED read from a UTF-16 tag gives one 16-bit unit per
 * value. "Status" results are 0 or a negative host code (VEKT_E_*); a null
 * list or tag, an index or count out of range or an unknown field type gives
 * a negative status, or null from the operations that return a tag, and
 * changes nothing. A list holds each tag id once and each tag belongs to at
 * most one list: an add that breaks either is refused, and the caller still
 * owns the tag.
 *
 * On Windows the driver imports these operations by ordinal (VEKT_ORD_*);
 * VektTagUnicodeGetCount is looked up by name at run time. */
#ifndef VEKPNG_HOST_H
#define VEKPNG_HOST_H

#include "abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VektTagListRec* VektTagList;
typedef struct VektTagRec* VektTag;

enum VektFieldType {
    VEKT_ASCII = 2,
    VEKT_SHORT = 3,
    VEKT_LONG = 4,
    VEKT_RATIONAL = 5,
    VEKT_UNDEFINED = 7
};

enum {
    VEKT_FLAG_CHANGED = 0x4,   /* cleared by the driver on the tags of a page it has just read */
    VEKT_FLAG_UNICODE = 0x10   /* the tag's text is UTF-16 */
};

/* Tag ids: TIFF names for the public tags, the host's private numbers. */
enum {
    VEKT_IMAGE_WIDTH = 256,
    VEKT_IMAGE_LENGTH = 257,
    VEKT_BITS_PER_SAMPLE = 258,
    VEKT_COMPRESSION = 259,
    VEKT_PHOTOMETRIC = 262,
    VEKT_ORIENTATION = 274,
    VEKT_SAMPLES_PER_PIXEL = 277,
    VEKT_X_RESOLUTION = 282,
    VEKT_Y_RESOLUTION = 283,
    VEKT_PLANAR_CONFIGURATION = 284,
    VEKT_COLOR_MAP = 320,
    VEKT_FILE_FORMAT = 2311,
    VEKT_OPEN_FLAGS = 2314,
    VEKT_COLOR_MAP_SIZE = 2319,
    VEKT_OPEN_ARGUMENT = 2323,
    VEKT_BASE_URL = 2324,
    VEKT_SPECIAL_OPEN = 2329,
    VEKT_FILE_NAME = 4104
};

/* Export ordinals of the host tag library. */
enum {
    VEKT_ORD_TAG_CREATE = 2,
    VEKT_ORD_TAG_GET_FLAGS = 10,
    VEKT_ORD_TAG_GET_COUNT = 11,
    VEKT_ORD_TAG_GET_VALUES = 12,
    VEKT_ORD_TAG_GET_VALUE = 13,
    VEKT_ORD_TAG_SET_FLAGS = 14,
    VEKT_ORD_TAG_SET_COUNT = 15,
    VEKT_ORD_TAG_SET_VALUES = 16,
    VEKT_ORD_TAG_SET_VALUE = 17,
    VEKT_ORD_LIST_CREATE = 18,
    VEKT_ORD_LIST_DESTROY = 19,
    VEKT_ORD_LIST_FIND = 20,
    VEKT_ORD_LIST_ADD = 21,
    VEKT_ORD_LIST_COUNT = 23,
    VEKT_ORD_LIST_GET_AT = 24,
    VEKT_ORD_GET_FORMAT_COUNT = 78,
    VEKT_ORD_GET_FORMAT_NAME = 79
};

#ifndef VEKT_API
#define VEKT_API
#endif

VEKT_API int32_t VEK_CALL VektTagListCreate(VektTagList* listOut);
VEKT_API int32_t VEK_CALL VektTagListDestroy(VektTagList list);
/* reserved must be 0; returns a tag with no values, or null. */
VEKT_API VektTag VEK_CALL VektTagCreate(int32_t tagId, int32_t fieldType, int32_t reserved);
/* On success the list owns the tag. */
VEKT_API int32_t VEK_CALL VektTagListAdd(VektTagList list, VektTag tag);
VEKT_API VektTag VEK_CALL VektTagListFind(VektTagList list, int32_t tagId);
VEKT_API int32_t VEK_CALL VektTagListCount(VektTagList list);
VEKT_API VektTag VEK_CALL VektTagListGetAt(VektTagList list, int32_t index);
VEKT_API int32_t VEK_CALL VektTagGetFlags(VektTag tag, uint32_t* flagsOut);
VEKT_API int32_t VEK_CALL VektTagSetFlags(VektTag tag, uint32_t flags);
VEKT_API int32_t VEK_CALL VektTagGetCount(VektTag tag, int32_t* countOut);
VEKT_API int32_t VEK_CALL VektTagSetCount(VektTag tag, int32_t count);
/* Values converted to fieldType on the way out. */
VEKT_API int32_t VEK_CALL VektTagGetValues(VektTag tag, int32_t firstIndex, int32_t fieldType, int32_t count,
                                           void* buffer);
VEKT_API int32_t VEK_CALL VektTagSetValues(VektTag tag, int32_t firstIndex, int32_t fieldType, int32_t count,
                                           const void* values);
/* The first value as a 32-bit integer. */
VEKT_API int32_t VEK_CALL VektTagGetValue(VektTag tag, int32_t* valueOut);
/* The tag then holds this one value. */
VEKT_API int32_t VEK_CALL VektTagSetValue(VektTag tag, int32_t value);
/* Status codes of the host tag library, in the host's numbering. */
enum {
    VEKT_OK = 0,
    VEKT_E_UNSUPPORTED = -4453,      /* a field type the operation cannot take (text into a number tag) */
    VEKT_E_NO_MEMORY = -4500,
    VEKT_E_INVALID = -4501,          /* null list or tag, bad index, count, type or argument */
    VEKT_E_MISSING_FUNCTION = -4518  /* a callback the service needs was not given */
};

/* Most values one tag holds; a larger count or index is refused with
 * VEKT_E_INVALID, so no count read from a file can make the host allocate
 * without bound. */
enum { VEKT_MAX_VALUES = 1 << 22 };

/* Host-side operations, exported by name only (no ordinal): what a host
 * program needs beyond what the driver imports.
 *
 * Value conversions of VektTagGetValues and VektTagSetValues: every value
 * is a number. SHORT, LONG, ASCII and UNDEFINED values are unsigned
 * integers (a LONG keeps all 32 bits, so a negative int32 round-trips as
 * LONG); RATIONAL values are numerator/denominator pairs.
 *   - integer to RATIONAL: v/1.
 *   - RATIONAL to an integer type: the quotient rounded to nearest, halves
 *     rounded up ((n + d/2) / d); a zero denominator gives 0.
 *   - into a narrower type: saturated (70000 read as SHORT is 65535; 300
 *     read as UNDEFINED is 255), except that a value read as ASCII that is
 *     not a character of the tag becomes '?': above 0xFF, or above 0x7F on
 *     a UTF-16 tag.
 *   - SetValues converts the caller's values to the tag's own field type
 *     the same way, so what is stored is what the tag's type can hold.
 * A tag flagged VEKT_FLAG_UNICODE holds its text as UTF-16 units, one unit
 * per value: UNDEFINED values of such a tag are 16 bits wide in both
 * directions, and its count (VektTagGetCount and VektTagUnicodeGetCount
 * alike) is in units. Text counts include the terminator, as TIFF counts
 * ASCII. New values (VektTagSetCount, or SetValues past the end) are zero. */
VEKT_API int32_t VEK_CALL VektTagUnicodeGetCount(VektTag tag, int32_t* countOut);
/* Frees a tag that no list owns; a tag in a list is refused (VEKT_E_INVALID). */
VEKT_API int32_t VEK_CALL VektTagDestroy(VektTag tag);
VEKT_API int32_t VEK_CALL VektTagGetId(VektTag tag, int32_t* idOut);
VEKT_API int32_t VEK_CALL VektTagGetType(VektTag tag, int32_t* fieldTypeOut);
/* The tag's text becomes this NUL-terminated narrow text with its NUL, and
 * the UTF-16 flag is cleared. Only ASCII and UNDEFINED tags take text. */
VEKT_API int32_t VEK_CALL VektTagSetText(VektTag tag, const char* text);
/* The tag's text becomes count UTF-16 units (count -1: up to the first zero
 * unit), followed by a zero unit unless the last one is zero already, and
 * the UTF-16 flag is set. Only ASCII and UNDEFINED tags take text. */
VEKT_API int32_t VEK_CALL VektTagSetTextW(VektTag tag, const VekWChar* units, int32_t count);
/* The host library's file version text, "51.180.0.0": the same as the
 * version resource of zrtiffn.dll, for platforms without one. */
VEKT_API const char* VEK_CALL VektGetFileVersion(void);

/* Number of UTF-16 units of the tag's text (found by name at run time). */
typedef int32_t (VEK_CALL *VektTagUnicodeGetCountFn)(VektTag tag, int32_t* countOut);

/* ---- Format services (ordinals 78, 79) ----
 *
 * A driver describes its formats in static records and hands their address
 * to the host's services, with a callback that turns one subformat into a
 * tag template. On 32-bit Windows the records have exactly the byte layout
 * the host reads (PngFormatEntry: 28 bytes + 16 subformats of 144 bytes);
 * where pointers are wider, the text addresses are pointer-sized. */
enum {
    VEKT_MAX_FORMATS = 64,       /* format records in one description */
    VEKT_MAX_SUBFORMATS = 16,    /* subformat records in one format record */
    VEKT_MAX_COMPRESSIONS = 16,  /* compression entries in one subformat record */
    VEKT_MAX_NAME = 256,         /* longest text read from a description, without its NUL */
    VEKT_TEMPLATE_MAX_PAIRS = 32 /* pairs a describe callback may write */
};

typedef struct VektCompressionEntry {
    const char* name;
    int32_t code;
} VektCompressionEntry;

typedef struct VektSubformatRecord {
    int32_t isDefault;           /* 1 for the subformat a host offers first */
    const char* name;
    int32_t code;                /* the driver's subformat code */
    int32_t compressionCount;    /* entries of compressions in use, at most 16 */
    VektCompressionEntry compressions[VEKT_MAX_COMPRESSIONS];
} VektSubformatRecord;

/* The first five words belong to the driver; the host stores them and does
 * not interpret them. */
typedef struct VektFormatRecord {
    uint16_t recordVersion;
    uint16_t featureMask;
    int32_t driverClass;
    const char* name;            /* description, NUL, file pattern, NUL */
    int32_t code;                /* the FileFormat value of documents of this format */
    int32_t pageModel;
    int32_t reserved;
    int32_t subformatCount;      /* subformat records in use, at most 16 */
    VektSubformatRecord subformats[VEKT_MAX_SUBFORMATS];
} VektFormatRecord;

/* What the host passes as the describe callback's first argument: the
 * chosen subformat. Only 32-bit words, so the layout is the same on every
 * platform; the subformat code is the sixth word, the compression code the
 * seventh. */
typedef struct VektSubformatQuery {
    int32_t size;                /* sizeof(VektSubformatQuery) */
    int32_t formatIndex;
    int32_t subformatIndex;
    int32_t compressionIndex;
    int32_t formatCode;
    int32_t subformatCode;
    int32_t compressionCode;
    int32_t reserved;
} VektSubformatQuery;

/* A tag template: count pairs of (tag id, value), the tags a document of the
 * subformat is written with. */
typedef struct VektTemplatePair {
    int32_t tagId;
    int32_t value;
} VektTemplatePair;

typedef struct VektTagTemplate {
    int32_t count;
    VektTemplatePair pairs[VEKT_TEMPLATE_MAX_PAIRS];
} VektTagTemplate;

/* Fills templateOut (room for the count and VEKT_TEMPLATE_MAX_PAIRS pairs)
 * for the subformat that hostRecord (a VektSubformatQuery) names; 0 or a
 * negative code. */
typedef int32_t (VEK_CALL *VekDescribeSubformatFn)(const void* hostRecord, VekHostValue unused, void* templateOut);

/* GetFormatCountProc (v1, v2, v3, entryCount, formatEntries):
 *   v1  int32_t* receiving the number of formats, or 0;
 *   v2  int32_t* receiving the number of subformats of all formats, or 0;
 *   v3  not used by the host (drivers pass the address of a field of their own);
 *   formatEntries  entryCount consecutive VektFormatRecord.
 * Returns the number of formats, or VEKT_E_INVALID when entryCount is
 * negative or above VEKT_MAX_FORMATS, the records are missing, or a record
 * claims more than VEKT_MAX_SUBFORMATS subformats. */
VEKT_API int32_t VEK_CALL GetFormatCountProc(VekHostValue v1, VekHostValue v2, VekHostValue v3, int32_t entryCount,
                                             const void* formatEntries);

/* GetFormatNameProc (v1, v2, v3, v4, v5, entryCount, formatEntries, describe):
 *   v1  format index, from 0;
 *   v2  what to name:
 *         VEKT_SELECT_FORMAT   the format's description ("... (*.PNG)"),
 *         VEKT_SELECT_PATTERN  the file pattern after it ("*.png"),
 *         VEKT_SELECT_SUBFORMAT (s, c)  subformat s with its compression c
 *           (both from 0), naming the subformat, or with
 *           VEKT_SELECT_COMPRESSION_NAME added, the compression;
 *   v3  char* buffer for the name with its NUL, or 0 for no name;
 *   v4  its size in bytes;
 *   v5  VektTagTemplate* that receives the subformat's template through the
 *       describe callback, or 0; for the format-level selectors an int32_t*
 *       that receives the format's code, or 0.
 * With VEKT_SELECT_QUERY added to a subformat selection, v3 receives the
 * host's VektSubformatQuery for that subformat and compression (its codes)
 * instead of a name, and v4 is its size in bytes, at least
 * sizeof(VektSubformatQuery).
 * Returns the number of subformats of the format (format-level selectors),
 * or the number of compressions of the subformat; VEKT_E_INVALID for an
 * index out of range, a malformed record, a template count above
 * VEKT_TEMPLATE_MAX_PAIRS, or a buffer too small for the name (which then
 * holds as much of it as fits, with a NUL); VEKT_E_MISSING_FUNCTION when a
 * template is asked for without a callback; the callback's own negative
 * code unchanged. Nothing is written to v5 unless the whole call succeeds. */
enum {
    VEKT_SELECT_FORMAT = -1,
    VEKT_SELECT_PATTERN = -2,
    VEKT_SELECT_COMPRESSION_NAME = 0x40000000,
    VEKT_SELECT_QUERY = 0x20000000
};
#define VEKT_SELECT_SUBFORMAT(subformat, compression) ((int32_t)(((compression) << 16) | (subformat)))

VEKT_API int32_t VEK_CALL GetFormatNameProc(VekHostValue v1, VekHostValue v2, VekHostValue v3, VekHostValue v4,
                                            VekHostValue v5, int32_t entryCount, const void* formatEntries,
                                            VekDescribeSubformatFn describe);

/* A host applies a template to a document's tags: each pair's tag is found
 * or added as LONG and set to hold the pair's value. */
VEKT_API int32_t VEK_CALL VektTagListApplyTemplate(VektTagList list, const VektTagTemplate* tagTemplate);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus) && defined(_WIN32) && defined(__i386__)
#include <cstddef>
static_assert(sizeof(VektCompressionEntry) == 8, "compression entry layout");
static_assert(sizeof(VektSubformatRecord) == 144, "subformat record layout");
static_assert(offsetof(VektSubformatRecord, compressions) == 16, "subformat record layout");
static_assert(offsetof(VektFormatRecord, name) == 8, "format record layout");
static_assert(offsetof(VektFormatRecord, subformatCount) == 24, "format record layout");
static_assert(sizeof(VektFormatRecord) == 28 + 16 * 144, "format record layout");
static_assert(offsetof(VektSubformatQuery, subformatCode) == 20, "query layout");
static_assert(offsetof(VektSubformatQuery, compressionCode) == 24, "query layout");
#endif

#endif
