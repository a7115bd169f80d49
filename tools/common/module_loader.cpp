#include "common/module_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace vekhost {

std::string ProgramDirectory() {
#ifdef _WIN32
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string s(path, n);
    size_t cut = s.find_last_of("\\/");
#else
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    std::string s(path, size_t(n));
    size_t cut = s.find_last_of('/');
#endif
    return cut == std::string::npos ? std::string() : s.substr(0, cut + 1);
}

bool LoadModule(const std::string& base, Module& module, std::string* error) {
    return LoadModuleFrom(ProgramDirectory(), base, module, error);
}

bool LoadModuleFrom(const std::string& directory, const std::string& base, Module& module, std::string* error) {
#ifdef _WIN32
    std::string path = directory + base + ".dll";
    // Full path, and dependencies searched in the module's own directory.
    HMODULE h = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h && error) *error = path + ": cannot load (error " + std::to_string(GetLastError()) + ")";
    module.handle = reinterpret_cast<void*>(h);
#else
    std::string path = directory + "lib" + base + ".so";
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module.handle && error) {
        const char* why = dlerror();
        *error = why ? why : path + ": cannot load";
    }
#endif
    return module.handle != nullptr;
}

void UnloadModule(Module& module) {
    if (!module.handle) return;
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(module.handle));
#else
    dlclose(module.handle);
#endif
    module.handle = nullptr;
}

bool ModuleIsLoaded(const std::string& base) {
#ifdef _WIN32
    return GetModuleHandleA((base + ".dll").c_str()) != nullptr;
#else
    void* handle = dlopen(("lib" + base + ".so").c_str(), RTLD_NOLOAD | RTLD_LAZY);
    if (handle) dlclose(handle);
    return handle != nullptr;
#endif
}

VekProc FindProc(const Module& module, const char* name) {
    if (!module.handle) return nullptr;
#ifdef _WIN32
    return reinterpret_cast<VekProc>(GetProcAddress(reinterpret_cast<HMODULE>(module.handle), name));
#else
    return reinterpret_cast<VekProc>(dlsym(module.handle, name));
#endif
}

VekProc FindProcByOrdinal(const Module& module, int ordinal) {
#ifdef _WIN32
    if (!module.handle) return nullptr;
    return reinterpret_cast<VekProc>(
        GetProcAddress(reinterpret_cast<HMODULE>(module.handle), MAKEINTRESOURCEA(ordinal)));
#else
    (void)module;
    (void)ordinal;
    return nullptr;
#endif
}

std::string LoadedModuleString(const std::string& base, int id) {
#ifdef _WIN32
    HMODULE module = GetModuleHandleA((base + ".dll").c_str());
    if (!module) return std::string();
    char text[1024];
    int n = LoadStringA(module, UINT(id), text, int(sizeof text));
    return n > 0 ? std::string(text, size_t(n)) : std::string();
#else
    (void)base;
    (void)id;
    return std::string();
#endif
}

}  // namespace vekhost
