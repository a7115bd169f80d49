// System libraries on POSIX systems. The libraries the driver expects of
// Windows do not exist here; their stand-ins sit beside the driver, so the
// driver's own directory takes the place of the system directory. The path
// is always a full one: never the current directory, never the search path.
#include "platform/system_library.h"

#include <dlfcn.h>
#include <limits.h>

#include <cctype>
#include <cstdio>

#include "platform/posix/own_directory.h"

namespace vek {

void* PlatformLoadSystemLibrary(const char* moduleBase) {
    if (!moduleBase || !*moduleBase) return nullptr;
    char path[PATH_MAX];
    size_t at = PosixOwnDirectory(path, sizeof path);
    if (at == 0) return nullptr;
    const int n = std::snprintf(path + at, sizeof path - at, "lib%s.so", moduleBase);
    if (n < 0 || size_t(n) >= sizeof path - at) return nullptr;
    for (const size_t end = at + size_t(n); at < end; ++at) {
        path[at] = char(std::tolower(static_cast<unsigned char>(path[at])));
    }
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

VekProc PlatformSystemLibraryProc(void* library, const char* procName) {
    if (!library || !procName) return nullptr;
    return reinterpret_cast<VekProc>(dlsym(library, procName));
}

void PlatformSystemLibraryRelease(void* library) {
    if (library) dlclose(library);
}

}  // namespace vek
