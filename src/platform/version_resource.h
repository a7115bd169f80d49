// The file version of a loaded module, as the text its version resource
// holds (Windows), or as the module offers it in place of a resource
// (POSIX: the host stand-in's VektGetFileVersion export).
#pragma once

#include <cstddef>

namespace vek {

enum class FileVersionRead {
    Unavailable,  // no such loaded module, no resource, or a query failed
    Empty,        // the resource could not be read, or an answer was empty
    Text          // `text` holds the file version text
};

// Looks only among the loaded modules ("zrtiffn" means zrtiffn.dll on
// Windows and libzrtiffn.so elsewhere); never loads one. With Text, `text`
// holds at most textSize - 1 bytes of the version and its NUL.
FileVersionRead PlatformReadFileVersion(const char* moduleBase, char* text, size_t textSize);

}  // namespace vek
