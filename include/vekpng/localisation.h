/* vekpng: the localisation library (zrloc), which gives the translated form
 * of an English display text.
 *
 * Texts are NUL-terminated narrow strings. A text with no translation is its
 * own localised form. A localised text keeps the conversions of its English
 * form (%s, %d), since callers use it as the format of a message.
 *
 * On Windows the driver imports the four operations by ordinal (LOC_ORD_*);
 * the registration functions are for hosts and tests and are exported by
 * name only. */
#ifndef VEKPNG_LOCALISATION_H
#define VEKPNG_LOCALISATION_H

#include "abi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Export ordinals of the localisation library. */
enum {
    LOC_ORD_GET_LENGTH = 2,
    LOC_ORD_GET_TEXT = 3,
    LOC_ORD_FIND_TEXT = 4,
    LOC_ORD_LOAD_TEXT = 5
};

/* The longest text the library keeps, without its NUL; a longer
 * registration is refused. */
enum { LOC_MAX_TEXT = 65536 };

typedef struct LocTextRec* LocText;

#ifndef LOC_API
#define LOC_API
#endif

/* Length in bytes of the localised form of text, without the NUL (0 for a
 * null text). */
LOC_API int32_t VEK_CALL LocGetLength(const char* text);
/* Writes the localised form of text with its NUL into buffer (size bytes;
 * a longer text is cut so that the NUL stays inside) and returns buffer.
 * Nothing is written when buffer is null or size is not positive. */
LOC_API char* VEK_CALL LocGetText(char* buffer, const char* text, int32_t size);
/* The handle of the localised form of text, or null when there is none; in
 * both cases *sizeOut (when not null) receives the bytes the text needs with
 * its NUL (for null: the English text's). */
LOC_API LocText VEK_CALL LocFindText(const char* text, int32_t* sizeOut);
/* Writes the text of handle with its NUL into buffer (size bytes, cut as
 * LocGetText cuts) and returns buffer. */
LOC_API char* VEK_CALL LocLoadText(char* buffer, LocText handle, int32_t size);

/* Registers localised as the translation of english (replacing an earlier
 * one); a null localised removes the translation. 0, or -1 for a null or
 * over-long text. Handles of a replaced or removed translation stay valid
 * until LocClearTranslations. */
LOC_API int32_t VEK_CALL LocSetTranslation(const char* english, const char* localised);
/* Removes every translation; handles given out before become invalid. */
LOC_API void VEK_CALL LocClearTranslations(void);

#ifdef __cplusplus
}
#endif

#endif
