/* vekpng: the calling convention and scalar types shared by every module
 * boundary (driver, host tag library, I/O modules).
 *
 * Every value that crosses a boundary is a 32-bit integer or a pointer. On
 * 32-bit Windows pointers are 32 bits and the records have the byte layouts
 * the host expects; elsewhere pointers (and so the function slots of the
 * tables) are pointer-sized while integers and stream handles stay 32 bits.
 */
#ifndef VEKPNG_ABI_H
#define VEKPNG_ABI_H

#include <stdint.h>

#if defined(_WIN32) && defined(__i386__)
#define VEK_CALL __stdcall
#else
#define VEK_CALL
#endif

#if defined(_WIN32)
#define VEK_32BIT_WINDOWS_LAYOUT (sizeof(void*) == 4)
#endif

/* UTF-16 text: one 16-bit unit per element on every platform. */
#ifdef __cplusplus
typedef char16_t VekWChar;
#else
typedef uint16_t VekWChar;
#endif

/* A value of the host that the driver passes through unchanged; pointer-sized
 * so that it can carry an address where pointers are wider than 32 bits. */
typedef intptr_t VekHostValue;

/* A generic function address, as stored in entry tables. */
typedef void (*VekProc)(void);

#endif
