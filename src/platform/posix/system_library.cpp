// System libraries on POSIX systems. The libraries the driver expects of
// Windows do not exist here; their stand-ins sit beside the driver, so the
// driver's own directory takes the place of the system directory. The path
// is always a full one: never the current directory, never the search path.
#include "platform/system_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cctype>
#include <string>

namespace vek {

namespace {

// The directory of the module that holds this code, with a trailing '/';
// empty when it cannot be told. dladdr may give the main program's name as
// it was started (relative to a directory the process may since have left),
// so a relative answer is replaced by the program's own path.
std::string OwnDirectory() {
    Dl_info info{};
    std::string path;
    if (dladdr(reinterpret_cast<void*>(&PlatformLoadSystemLibrary), &info) && info.dli_fname &&
        info.dli_fname[0] == '/') {
        path = info.dli_fname;
    } else {
        char buffer[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (n <= 0) return std::string();
        path.assign(buffer, size_t(n));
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
