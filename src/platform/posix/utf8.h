// UTF-8, the narrow code page of POSIX systems.
#pragma once

#include <limits.h>

#include <cstddef>

namespace vek {

// PlatformWideToAnsi with a report of whether any unit was replaced by '?'.
size_t EncodeUtf8(const char16_t* text, size_t units, char* out, size_t outSize, bool* replaced);

// A UTF-8 path for the length of one file operation, in a fixed buffer:
// the file operations run inside entry points of the C interface, where
// nothing may allocate in a way that can throw.
struct PosixPath {
    char text[PATH_MAX];
};

// The UTF-8 path of a zero-terminated UTF-16 file name; false, with errno
// EINVAL, when the name holds an unpaired surrogate, which no UTF-8 path can
// spell, and with ENAMETOOLONG when the path does not fit.
bool PosixPathFromWide(const char16_t* name, PosixPath* path);

}  // namespace vek
