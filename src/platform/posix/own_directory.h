// The directory of the module that holds the driver's code, where the
// modules it loads for itself and the stand-ins of the system libraries
// live. Both loaders (modules.cpp, system_library.cpp) ask this one
// function, so they can never disagree about where that is.
#pragma once

#include <cstddef>

namespace vek {

// Writes the directory, with its trailing '/', into `out` (zero-terminated)
// and returns its length in bytes; 0 when it cannot be told or does not fit.
// The name is always a full one as the kernel or the loader resolved it:
// never relative to the current directory, never the program's argv[0].
size_t PosixOwnDirectory(char* out, size_t capacity);

}  // namespace vek
