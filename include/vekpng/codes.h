/* vekpng: result codes. 0 is success; every failure is negative. Most codes
 * are the host's own numbering and pass through the host unchanged.
 *
 * VEKPNG_CODES is the one list of codes: each row gives the name, the value
 * and the English text that VekCodeText returns, so a code and its text are
 * never apart. The host guide's table of codes shows the same rows. */
#ifndef VEKPNG_CODES_H
#define VEKPNG_CODES_H

#include <stdint.h>

#define VEKPNG_CODES(X)                                                                                    \
    X(VEK_OK, 0, "success")                                                                                \
    X(VEK_E_GENERAL, -1, "general failure (a tag could not be made, compressing or decompressing failed, " \
                         "or a URL read or seek failed)")                                                  \
    X(VEK_E_PAGE_RANGE, -4401, "page number beyond the document's page count")                             \
    X(VEK_E_SHORT_READ, -4415, "the file ended early (a read gave fewer bytes than asked)")                \
    X(VEK_E_UNSUPPORTED, -4453, "not a PNG file, or content or a request the driver does not support")     \
    X(VEK_E_NO_MEMORY, -4500, "out of memory")                                                             \
    X(VEK_E_INVALID_PARAM, -4501, "invalid function or parameter")                                         \
    X(VEK_E_MISSING_TAG, -4502, "a required document tag is missing")                                      \
    X(VEK_E_WRITE_FAILED, -4505, "a file write failed")                                                    \
    X(VEK_E_CLOSE_FAILED, -4507, "a file could not be closed")                                             \
    X(VEK_E_CREATE_FAILED, -4508, "a file or module stream could not be created")                          \
    X(VEK_E_DISK_FULL, -4509, "disk full, or fewer bytes written than asked")                              \
    X(VEK_E_INVALID_HANDLE, -4510, "invalid handle")                                                       \
    X(VEK_E_PNG_WRITE, -4512, "writing the PNG stream failed")                                             \
    X(VEK_E_ACCESS_DENIED, -4513, "access denied (or a write to a URL stream)")                            \
    X(VEK_E_NOT_FOUND, -4514, "file or path not found")                                                    \
    X(VEK_E_OPEN_FAILED, -4515, "the stream could not be opened")                                          \
    X(VEK_E_SEEK_FAILED, -4517, "a seek failed or did not land where asked")                               \
    X(VEK_E_MISSING_FUNCTION, -4518, "a function or module operation the driver needs is missing")         \
    X(VEK_E_NO_MORE_DATA, -4522, "no more image data (after the last row, or the image data ends early)")  \
    X(VEK_E_OUT_OF_RESOURCES, -4523, "the system ran out of a resource")                                   \
    X(VEK_E_DELETE_FAILED, -4524, "a delete failed")                                                       \
    X(VEK_E_LOCK_VIOLATION, -4542, "lock violation")                                                       \
    X(VEK_E_SHARING_BUFFER, -4543, "sharing buffer exceeded")                                              \
    X(VEK_E_READ_FAILED, -4546, "a file read failed")                                                      \
    X(VEK_E_HOST_TOO_OLD, -4594, "the host library is too old (51.180 or newer is needed)")                \
    X(VEK_E_PAGE_NUMBER, -4607, "page number greater than 1")                                              \
    X(VEK_E_BIT_DEPTH, -15001, "Unsupported PNG bit depth.")                                            \
    X(VEK_E_CHECKSUM, -15002, "PNG checksum mismatch.")

#define VEKPNG_CODE_ENUM_ITEM(name, value, text) name = value,
enum { VEKPNG_CODES(VEKPNG_CODE_ENUM_ITEM) };
#undef VEKPNG_CODE_ENUM_ITEM

#if defined(_MSC_VER) && !defined(__cplusplus)
#define VEKPNG_INLINE static __inline
#else
#define VEKPNG_INLINE static inline
#endif

/* The English text of a result code, for messages to a user; never null.
 * A code this header does not know gives "unknown failure" (negative) or
 * "unexpected result". The driver's own codes -15001 and -15002 have
 * their texts in the driver's string table as well (ids 15001 and 15002),
 * where a translated module may hold another language. */
VEKPNG_INLINE const char* VekCodeText(int32_t code) {
    switch (code) {
#define VEKPNG_CODE_TEXT_CASE(name, value, text) \
    case name:                                   \
        return text;
        VEKPNG_CODES(VEKPNG_CODE_TEXT_CASE)
#undef VEKPNG_CODE_TEXT_CASE
    default:
        return code < 0 ? "unknown failure" : "unexpected result";
    }
}

#endif
