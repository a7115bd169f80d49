// Modules on POSIX systems: "name" is the shared object libname.so.
#include "platform/modules.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/posix/utf8.h"

namespace vek {

namespace {

// The directory of the object that holds this code, with its trailing '/';
// empty when it cannot be told. Where the loader has no absolute name for
// it (the code is inside the program, which it names by argv[0]), the
// program's own path as the kernel keeps it serves: a trusted place too.
std::string DriverDirectory() {
    std::string path;
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void*>(&PlatformLoadDriverModule), &info) && info.dli_fname &&
        info.dli_fname[0] == '/') {
        path = info.dli_fname;
    } else {
        char buffer[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0) return std::string();
        path.assign(buffer, static_cast<size_t>(n));
    }
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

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
    const std::string directory = DriverDirectory();
    if (directory.empty()) return nullptr;
    // A name with a '/' is never looked up along the search path.
    const std::string path = directory + "lib" + base.text + ".so";
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

VekProc PlatformModuleProc(PlatformModule module, const char* procName) {
    if (!module || !procName) return nullptr;
    return reinterpret_cast<VekProc>(dlsym(module, procName));
}

void PlatformUnloadModule(PlatformModule module) {
    if (module) dlclose(module);
}

}  // namespace vek
