/* vekpng: what the driver asks of the host tag library (zrtiffn).
 *
 * Tag lists own their tags; destroying a list destroys its tags. A tag has a
 * 16-bit id, a TIFF field type, a count of values and a 32-bit flag word.
 * Value buffers hold each value at its type's width: ASCII 8-bit, SHORT
 * unsigned 16-bit, LONG 32-bit, RATIONAL two 32-bit words (numerator,
 * denominator); UNDEFINED read from a UTF-16 tag gives one 16-bit unit per
 * value. "Status" results are 0 or a negative host code.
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
/* Number of UTF-16 units of the tag's text (found by name at run time). */
typedef int32_t (VEK_CALL *VektTagUnicodeGetCountFn)(VektTag tag, int32_t* countOut);

/* Format services (ordinals 78, 79). The driver hands the host a static
 * format description and a callback that fills a subformat's tag template. */
typedef int32_t (VEK_CALL *VekDescribeSubformatFn)(const void* hostRecord, VekHostValue unused, void* templateOut);
VEKT_API int32_t VEK_CALL GetFormatCountProc(VekHostValue v1, VekHostValue v2, VekHostValue v3, int32_t entryCount,
                                             const void* formatEntries);
VEKT_API int32_t VEK_CALL GetFormatNameProc(VekHostValue v1, VekHostValue v2, VekHostValue v3, VekHostValue v4,
                                            VekHostValue v5, int32_t entryCount, const void* formatEntries,
                                            VekDescribeSubformatFn describe);

#ifdef __cplusplus
}
#endif

#endif
