// Modules on POSIX systems: "name" is the shared object libname.so.
#include "platform/modules.h"

#include <dlfcn.h>

#include <cstdio>

namespace vek {

VekProc PlatformFindLoadedProc(const char* moduleBase, const char* procName) {
    if (!moduleBase || !procName) return nullptr;
    // A fixed buffer: the lookup runs inside entry points and must not throw.
    char fileName[256];
    const int n = std::snprintf(fileName, sizeof fileName, "lib%s.so", moduleBase);
    if (n < 0 || size_t(n) >= sizeof fileName) return nullptr;
    // RTLD_NOLOAD finds the module only when it is loaded already; the extra
    // reference it takes is given back at once, the module's own loader keeps
    // it in memory.
    void* module = dlopen(fileName, RTLD_NOLOAD | RTLD_LAZY);
    if (!module) return nullptr;
    void* address = dlsym(module, procName);
    dlclose(module);
    return reinterpret_cast<VekProc>(address);
}

}  // namespace vek
