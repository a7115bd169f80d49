/*
 * Finds, loads and queries modules for a host program, with one branch for Windows and one for
 * dlopen systems. Loading goes through a directory that must be a full path, so the system's
 * search order never chooses the file; on success the handle sits in a Module until UnloadModule
 * clears it. Function lookups need that handle, while the loaded-module queries take only a base
 * name and work on whatever the process already holds. Without Windows string tables, texts come
 * from an ELF note, which is walked with every size checked against the room left.
 */
#include "common/module_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>

namespace vekhost {

namespace {

#ifdef _WIN32
// Longest path the system's long-path form allows.
constexpr DWORD MAX_MODULE_PATH_UNITS = 32768;

// The full file name of the program, however long (the buffer grows until
// the name fits, as the driver reads its own); empty when it cannot be told.
std::wstring ProgramFile() {
    // A name that does not fit returns the full buffer size, so only a smaller n proves the name
    // is whole. The buffer doubles from 260 units up to 33280, the first size past the limit, and
    // then the search gives up.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) return path.substr(0, n);
        if (path.size() >= MAX_MODULE_PATH_UNITS) return std::wstring();
        path.resize(path.size() * 2);
    }
}

// Keeps the separator, so "C:\\a\\b.exe" gives "C:\\a\\" and a file name can be appended directly.
// Without a separator the result is empty, which IsFullPath refuses.
std::wstring DirectoryOf(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

std::wstring WideOf(const std::string& text) {
    // The first call only measures and the second converts; text that is empty or cannot be
    // converted gives an empty string.
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &wide[0], n);
    return wide;
}

std::string NarrowOf(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), &narrow[0], n, nullptr, nullptr);
    return narrow;
}

// A drive path ("C:\\") or a network path ("\\\\server\\"): a name the loader
// takes from there alone, never looked for along its search order.
bool IsFullPath(const std::wstring& path) {
    // "C:\\x" passes, but "C:x" does not: it is relative to the drive's current directory.
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
    return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
}

bool LoadFromDirectory(const std::wstring& directory, const std::string& base, Module& module, std::string* error) {
    // Cleared before any check, so a failed load never leaves an old handle behind. An earlier
    // handle is not released here; unload it before reusing the Module.
    module.handle = nullptr;
    if (!IsFullPath(directory)) {
        if (error) *error = base + ": not loaded, the directory is not a full path ('" + NarrowOf(directory) + "')";
        return false;
    }
    const std::wstring path = directory + WideOf(base) + L".dll";
    // Full path, and dependencies searched in the module's own directory.
    HMODULE h = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h && error) *error = NarrowOf(path) + ": cannot load (error " + std::to_string(GetLastError()) + ")";
    module.handle = reinterpret_cast<void*>(h);
    return module.handle != nullptr;
}
#endif

}  // namespace

std::string ProgramDirectory() {
#ifdef _WIN32
    return NarrowOf(DirectoryOf(ProgramFile()));
#else
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    // readlink writes no terminator, so the string is built from the returned length.
    std::string s(path, size_t(n));
    size_t cut = s.find_last_of('/');
    return cut == std::string::npos ? std::string() : s.substr(0, cut + 1);
#endif
}

bool LoadModule(const std::string& base, Module& module, std::string* error) {
#ifdef _WIN32
    // Stays in UTF-16 instead of going through ProgramDirectory, because the narrow form can lose
    // characters that the ANSI code page lacks.
    return LoadFromDirectory(DirectoryOf(ProgramFile()), base, module, error);
#else
    return LoadModuleFrom(ProgramDirectory(), base, module, error);
#endif
}

bool LoadModuleFrom(const std::string& directory, const std::string& base, Module& module, std::string* error) {
#ifdef _WIN32
    return LoadFromDirectory(WideOf(directory), base, module, error);
#else
    module.handle = nullptr;
    // A name without a slash would make dlopen search the system's library paths, so anything not
    // starting at the root is refused first.
    if (directory.empty() || directory[0] != '/') {
        if (error) *error = base + ": not loaded, the directory is not a full path ('" + directory + "')";
        return false;
    }
    // The directory is joined as it stands, so it needs its trailing slash: "/opt/app/" and
    // "vekpng" give "/opt/app/libvekpng.so".
    std::string path = directory + "lib" + base + ".so";
    // RTLD_NOW resolves function symbols at load time, so a missing one fails here and not at a
    // first call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module.handle && error) {
        const char* why = dlerror();
        *error = why ? why : path + ": cannot load";
    }
    return module.handle != nullptr;
#endif
}

void UnloadModule(Module& module) {
    // Clearing the handle below makes a second call do nothing. Pointers obtained from FindProc
    // must not be called after the unload.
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
    // RTLD_NOLOAD returns a handle only for a module already present, but still adds a reference;
    // the dlclose below gives it back so the count stays as it was.
    void* handle = dlopen(("lib" + base + ".so").c_str(), RTLD_NOLOAD | RTLD_LAZY);
    if (handle) dlclose(handle);
    return handle != nullptr;
#endif
}

VekProc FindProc(const Module& module, const char* name) {
    // On Linux a null handle can mean RTLD_DEFAULT to dlsym, which would search the global symbols
    // instead of failing.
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
    // The ordinal travels in the low word of the name pointer, which is how GetProcAddress tells
    // it from a string.
    return reinterpret_cast<VekProc>(
        GetProcAddress(reinterpret_cast<HMODULE>(module.handle), MAKEINTRESOURCEA(ordinal)));
#else
    (void)module;
    (void)ordinal;
    return nullptr;
#endif
}

// Every size is checked against what is left of the segment before it is used.
bool FindNoteText(const unsigned char* at, size_t size, size_t alignment, uint32_t id, std::string& text) {
    // Copies the bytes because the address need not be aligned for a 32-bit load; the value is in
    // the machine's own byte order.
    auto word = [](const unsigned char* p) {
        uint32_t value;
        std::memcpy(&value, p, 4);
        return value;
    };
    auto padded = [](size_t n, size_t to) { return (n + to - 1) / to * to; };
    size_t offset = 0;
    // As the loader lays notes out: the descriptor starts, and the next note
    // follows, at the alignment counted from the note's start.
    while (size - offset >= 12) {
        // A note starts with three 4-byte words: name size, descriptor size and type, hence the 12
        // bytes the loop demands.
        const size_t nameSize = word(at + offset), descriptorSize = word(at + offset + 4);
        const uint32_t type = word(at + offset + 8);
        const size_t room = size - offset;
        // Bounding both sizes by the room first keeps the padded sums below from wrapping where
        // size_t is 32 bits.
        if (nameSize > room || descriptorSize > room) return false;
        // For the name "vekpng" with its terminator, 12 + 7 = 19 becomes 20 at alignment 4 and 24
        // at alignment 8.
        const size_t descriptorAt = padded(12 + nameSize, alignment);
        if (descriptorAt > room || descriptorSize > room - descriptorAt) return false;
        // The last note may lack its trailing padding; capping at the room keeps offset from
        // passing size, which would wrap the loop's subtraction.
        const size_t next = std::min(room, padded(descriptorAt + descriptorSize, alignment));
        const unsigned char* name = at + offset + 12;
        const unsigned char* descriptor = at + offset + descriptorAt;
        if (type == 1 && nameSize == sizeof("vekpng") && std::memcmp(name, "vekpng", sizeof("vekpng")) == 0) {
            size_t entry = 0;
            while (descriptorSize - entry >= 8) {
                const uint32_t entryId = word(descriptor + entry), length = word(descriptor + entry + 4);
                if (length > descriptorSize - entry - 8) return false;
                if (entryId == id) {
                    text.assign(reinterpret_cast<const char*>(descriptor + entry + 8), length);
                    return true;
                }
                // A text of 5 bytes takes 8 + 8 = 16 bytes, so the next id starts on a 4-byte
                // boundary.
                const size_t step = 8 + padded(length, 4);
                if (step > descriptorSize - entry) return false;
                entry += step;
            }
            // The first note with this name and type decides; later notes are not searched.
            return false;
        }
        offset += next;
    }
    return false;
}

#ifndef _WIN32
namespace {

// Carries the file name and id into the dl_iterate_phdr callback and the text back out.
struct NoteSearch {
    std::string file;
    uint32_t id;
    std::string text;
};

int SearchLoadedObject(dl_phdr_info* info, size_t, void* data) {
    NoteSearch& search = *static_cast<NoteSearch*>(data);
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    const char* slash = std::strrchr(name, '/');
    // Compares the last path component exactly; returning 0 moves the iteration on to the next
    // object.
    if (search.file != (slash ? slash + 1 : name)) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        // Segment addresses are relative to where the object was loaded, so the load base is
        // added.
        const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
        // Any alignment other than 8, including 0 or 1, is treated as 4.
        if (FindNoteText(at, segment.p_memsz, segment.p_align == 8 ? 8 : 4, search.id, search.text)) break;
    }
    return 1;  // the module is found: its notes are the only ones searched
}

}  // namespace
#endif

std::string LoadedModuleString(const std::string& base, int id) {
#ifdef _WIN32
    HMODULE module = GetModuleHandleA((base + ".dll").c_str());
    if (!module) return std::string();
    char text[1024];
    int n = LoadStringA(module, UINT(id), text, int(sizeof text));
    return n > 0 ? std::string(text, size_t(n)) : std::string();
#else
    // A negative id would turn into a large unsigned one in the cast below, so it is refused here.
    if (id < 0) return std::string();
    NoteSearch search{"lib" + base + ".so", uint32_t(id), std::string()};
    dl_iterate_phdr(SearchLoadedObject, &search);
    return search.text;
#endif
}

}  // namespace vekhost
