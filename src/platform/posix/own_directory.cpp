// The driver's own directory on POSIX systems.
//
// The loader keeps the name each object was loaded by: a full path when the
// host gave one, but a relative one ("../driver/libvekpng.so") when the host
// gave that, which means nothing once the process changes directory, and
// for code linked into the program itself no name at all (dladdr would
// answer argv[0], which whoever starts the program chooses). In both cases
// the kernel's name for the mapping that holds this code is used instead: a
// full path, resolved when the file was mapped.
#include "platform/posix/own_directory.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vek {

namespace {

// A line of /proc/self/maps is the range, four short fields and the path,
// which is at most PATH_MAX bytes (longer names are not served at all).
constexpr size_t MAPS_LINE_BYTES = 4096 + 256;

// Copies `path` up to its last '/' into `out`; 0 when there is none or it
// does not fit.
size_t DirectoryOf(const char* path, size_t length, char* out, size_t capacity) {
    size_t cut = length;
    while (cut > 0 && path[cut - 1] != '/') --cut;
    if (cut == 0 || cut >= capacity) return 0;
    std::memcpy(out, path, cut);
    out[cut] = '\0';
    return cut;
}

// The directory of the file mapped at `address`, as the kernel names it.
size_t MappedDirectory(const void* address, char* out, size_t capacity) {
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    size_t found = 0;
    bool lineStart = true;
    char line[MAPS_LINE_BYTES];
    while (found == 0 && std::fgets(line, sizeof line, maps)) {
        const size_t length = std::strlen(line);
        const bool whole = length > 0 && line[length - 1] == '\n';
        // The rest of a line too long for the buffer is no line of its own.
        const bool parse = lineStart;
        lineStart = whole;
        if (!parse || !whole) continue;
        unsigned long long low = 0, high = 0;
        int pathStart = 0;
        if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &low, &high, &pathStart) < 2 || pathStart <= 0) continue;
        if (at < low || at >= high || line[pathStart] != '/') continue;
        found = DirectoryOf(line + pathStart, length - 1 - size_t(pathStart), out, capacity);
        if (found == 0) break;  // the right mapping, but no usable name
    }
    std::fclose(maps);
    return found;
}

}  // namespace

size_t PosixOwnDirectory(char* out, size_t capacity) {
    if (!out || capacity == 0) return 0;
    out[0] = '\0';
    const void* self = reinterpret_cast<const void*>(&PosixOwnDirectory);
    Dl_info info{};
    struct link_map* map = nullptr;
    // The link map's name, unlike dladdr's, is empty for the program itself.
    if (dladdr1(self, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) && map && map->l_name &&
        map->l_name[0] == '/') {
        return DirectoryOf(map->l_name, std::strlen(map->l_name), out, capacity);
    }
    return MappedDirectory(self, out, capacity);
}

}  // namespace vek
