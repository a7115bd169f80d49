// Modules on POSIX systems: "name" is the shared object libname.so.
#include "platform/modules.h"

#include <dlfcn.h>

#include <string>

namespace vek {

VekProc PlatformFindLoadedProc(const char* moduleBase, const char* procName) {
    if (!moduleBase || !procName) return nullptr;
    const std::string fileName = "lib" + std::string(moduleBase) + ".so";
    // RTLD_NOLOAD finds the module only when it is loaded already; the extra
    // reference it takes is given back at once, the module's own loader keeps
    // it in memory.
    void* module = dlopen(fileName.c_str(), RTLD_NOLOAD | RTLD_LAZY);
    if (!module) return nullptr;
    void* address = dlsym(module, procName);
    dlclose(module);
    return reinterpret_cast<VekProc>(address);
}

}  // namespace vek
