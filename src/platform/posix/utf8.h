// UTF-8, the narrow code page of POSIX systems.
#pragma once

#include <cstddef>
#include <string>

namespace vek {

// PlatformWideToAnsi with a report of whether any unit was replaced by '?'.
size_t EncodeUtf8(const char16_t* text, size_t units, char* out, size_t outSize, bool* replaced);

// The UTF-8 path of a zero-terminated UTF-16 file name; false, with errno
// EINVAL, when the name holds an unpaired surrogate, which no UTF-8 path can
// spell, and with ENOMEM when the path's memory runs out. It never throws:
// the file operations run inside entry points of the C interface.
bool PosixPathFromWide(const char16_t* name, std::string* path);

}  // namespace vek
