/* The public headers as a C host includes them: compiled as C11 with
 * pedantic errors, and the code texts as C gets them. */
#include <vekpng/vekpng.h>
#include <vekpng/localisation.h>
#include <vekpng/name_service_w.h>
#include <vekpng/zrramn.h>

const char* CodeTextFromC(int32_t code);

const char* CodeTextFromC(int32_t code) { return VekCodeText(code); }
