// Loading a module by name from the calling program's own directory, and
// finding its functions by name or by export ordinal: what a host does with
// the driver. Shared by the reference host CLI, the integration tests and
// the benchmarks.
#pragma once

#include <string>

#include "vekpng/abi.h"

namespace vekhost {

struct Module {
    void* handle = nullptr;
};

// The directory of the running program, with a trailing separator.
std::string ProgramDirectory();

// base "vekpng" means vekpng.dll on Windows and libvekpng.so elsewhere; the
// module is loaded from the program's own directory only, by its full path:
// when the program's directory cannot be told, nothing is loaded.
bool LoadModule(const std::string& base, Module& module, std::string* error = nullptr);
// The same from `directory` (with its trailing separator), for a host that
// keeps its modules elsewhere; a directory that is not a full path (empty,
// or relative) is refused rather than left to the system's search order.
bool LoadModuleFrom(const std::string& directory, const std::string& base, Module& module,
                    std::string* error = nullptr);
void UnloadModule(Module& module);
// Whether the module `base` is loaded in the process, by whoever loaded it;
// never loads it.
bool ModuleIsLoaded(const std::string& base);
VekProc FindProc(const Module& module, const char* name);
// Windows export ordinal; null elsewhere (shared objects have no ordinals).
VekProc FindProcByOrdinal(const Module& module, int ordinal);
// String `id` of the loaded module `base`: from its string table on Windows,
// from its note of texts elsewhere (shared objects have no string tables;
// the driver's module carries a note named "vekpng" instead). Empty when the
// module is not loaded or has no such string.
std::string LoadedModuleString(const std::string& base, int id);
// The text of string `id` in a note segment of `size` bytes whose notes are
// padded to `alignment` (4 or 8): the note named "vekpng" of type 1 holds
// entries of id (4 bytes), length (4 bytes) and text, padded to 4 bytes.
// False when there is no such note or entry, or a size runs past the segment.
bool FindNoteText(const unsigned char* at, size_t size, size_t alignment, uint32_t id, std::string& text);

}  // namespace vekhost
