// Modules on POSIX systems: "name" is the shared object libname.so.
#include "platform/modules.h"

#include <dlfcn.h>
#include <limits.h>

#include <cstdio>

#include "platform/posix/own_directory.h"
#include "platform/posix/utf8.h"

namespace vek {

VekProc PlatformFindLoadedProc(const char* moduleBase, const char* procName) {
    if (!moduleBase || !procName) return nullptr;
    // A fixed buffer: the lookup runs inside entry points and must not throw.
    char fileName[256];
    const int n = std::snprintf(fileName, sizeof fileName, "lib%s.so", moduleBase);
    if (n < 0 || size_t(n) >= sizeof fileName) return nullptr;
    // RTLD_NOLOAD finds the module only when it is loaded already; the extra
    // reference it takes is given back at once.
    void* module = dlopen(fileName, RTLD_NOLOAD | RTLD_LAZY);
    if (!module) return nullptr;
    void* address = dlsym(module, procName);
    // The caller keeps the address: the module stays loaded for the life of
    // the process, also when its own loader closes it.
    void* pinned = address ? dlopen(fileName, RTLD_NOLOAD | RTLD_NODELETE | RTLD_LAZY) : nullptr;
    if (pinned) dlclose(pinned);
    dlclose(module);
    return pinned ? reinterpret_cast<VekProc>(address) : nullptr;
}

PlatformModule PlatformLoadDriverModule(const char16_t* moduleBase) {
    PosixPath base;
    if (!PlatformIsPlainModuleBase(moduleBase) || !PosixPathFromWide(moduleBase, &base)) return nullptr;
    char path[PATH_MAX];
    const size_t directory = PosixOwnDirectory(path, sizeof path);
    if (directory == 0) return nullptr;
    // A name with a '/' is never looked up along the search path.
    const int n = std::snprintf(path + directory, sizeof path - directory, "lib%s.so", base.text);
    if (n < 0 || size_t(n) >= sizeof path - directory) return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

VekProc PlatformModuleProc(PlatformModule module, const char* procName) {
    if (!module || !procName) return nullptr;
    return reinterpret_cast<VekProc>(dlsym(module, procName));
}

void PlatformUnloadModule(PlatformModule module) {
    if (module) dlclose(module);
}

}  // namespace vek
