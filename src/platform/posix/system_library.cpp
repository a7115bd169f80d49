// System libraries on POSIX systems. The libraries the driver expects of
// Windows do not exist here; their stand-ins sit beside the driver, so the
// driver's own directory takes the place of the system directory. The path
// is always a full one: never the current directory, never the search path.
#include "platform/system_library.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vek {

namespace {

// The file of the mapping that holds `address`, as the kernel names it
// (always a full path); empty when there is none.
std::string MappedFile(const void* address) {
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return std::string();
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    std::string found;
    char line[4096 + 256];
    while (found.empty() && std::fgets(line, sizeof line, maps)) {
        unsigned long long low = 0, high = 0;
        int pathStart = 0;
        if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &low, &high, &pathStart) < 2 || pathStart <= 0) continue;
        if (at < low || at >= high || line[pathStart] != '/') continue;
        found = line + pathStart;
        while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
    }
    std::fclose(maps);
    return found;
}

// The directory of the module that holds this code, with a trailing '/';
// empty when it cannot be told. dladdr gives the name the module was loaded
// by, which may be relative to a directory the process has since left; the
// kernel's name for the mapping is used then.
std::string OwnDirectory() {
    const void* self = reinterpret_cast<const void*>(&PlatformLoadSystemLibrary);
    Dl_info info{};
    std::string path;
    if (dladdr(self, &info) && info.dli_fname && info.dli_fname[0] == '/') {
        path = info.dli_fname;
    } else {
        path = MappedFile(self);
    }
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

void* PlatformLoadSystemLibrary(const char* moduleBase) {
    if (!moduleBase || !*moduleBase) return nullptr;
    std::string directory = OwnDirectory();
    if (directory.empty()) return nullptr;
    std::string fileName = "lib";
    for (const char* c = moduleBase; *c; ++c) fileName += char(std::tolower(static_cast<unsigned char>(*c)));
    fileName += ".so";
    return dlopen((directory + fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
}

VekProc PlatformSystemLibraryProc(void* library, const char* procName) {
    if (!library || !procName) return nullptr;
    return reinterpret_cast<VekProc>(dlsym(library, procName));
}

void PlatformSystemLibraryRelease(void* library) {
    if (library) dlclose(library);
}

}  // namespace vek
