// The I/O calling layer and the driver's own tables. Names are UTF-16 inside
// the driver; a table of any version but 4 gets them in the ANSI code page. A
// caller's table may leave slots empty: a call through an empty slot is not
// made and gives VEK_E_MISSING_FUNCTION, as a module's missing operation
// does.
#include "io/io_table.h"

#include <cstring>

#include "io/file_backend.h"
#include "memory/name_conversions.h"
#include "vekpng/codes.h"

namespace vek {

namespace {

constexpr uint16_t WIDE_VERSION = 4;

// The narrow form of a name (or base URL) for a narrow table; a null text
// stays null. `failed` when memory for the conversion could not be had:
// the call is then not made rather than made with an empty name.
struct NarrowArgument {
    explicit NarrowArgument(const char16_t* wide) : text(VekMemToNarrow(wide)), failed(wide && !text.get()) {}
    const void* get() const { return text.get(); }
    NarrowText text;
    bool failed;
};

}  // namespace

int32_t IoCreate(const IOFns& table, const char16_t* name, int32_t formatCode, int32_t openArgument,
                 VekHostValue extraValue, int32_t attributes) {
    if (!table.createFn) return VEK_E_MISSING_FUNCTION;
    if (table.version == WIDE_VERSION) return table.createFn(name, formatCode, openArgument, extraValue, attributes);
    NarrowArgument narrow(name);
    if (narrow.failed) return VEK_E_NO_MEMORY;
    return table.createFn(narrow.get(), formatCode, openArgument, extraValue, attributes);
}

int32_t IoOpen(const IOFns& table, const char16_t* name, int32_t formatCode, int32_t openArgument,
               const void* baseUrl, int32_t openFlags) {
    if (!table.openFn) return VEK_E_MISSING_FUNCTION;
    if (table.version == WIDE_VERSION) return table.openFn(name, formatCode, openArgument, baseUrl, openFlags);
    // The base URL travels in the table's character set too, like the name:
    // a narrow open reads it as a narrow string.
    NarrowArgument narrow(name);
    NarrowArgument narrowBase(static_cast<const char16_t*>(baseUrl));
    if (narrow.failed || narrowBase.failed) return VEK_E_NO_MEMORY;
    return table.openFn(narrow.get(), formatCode, openArgument, narrowBase.get(), openFlags);
}

int32_t IoDelete(const IOFns& table, const char16_t* name, int32_t deleteArgument) {
    if (!table.deleteFn) return VEK_E_MISSING_FUNCTION;
    if (table.version == WIDE_VERSION) return table.deleteFn(name, deleteArgument);
    NarrowArgument narrow(name);
    if (narrow.failed) return VEK_E_NO_MEMORY;
    return table.deleteFn(narrow.get(), deleteArgument);
}

int32_t IoClose(const IOFns& table, int32_t handle) {
    return table.closeFn ? table.closeFn(handle) : VEK_E_MISSING_FUNCTION;
}

int32_t IoWrite(const IOFns& table, int32_t handle, const void* buffer, int32_t count) {
    return table.writeFn ? table.writeFn(handle, buffer, count) : VEK_E_MISSING_FUNCTION;
}

int32_t IoRead(const IOFns& table, int32_t handle, void* buffer, int32_t count) {
    return table.readFn ? table.readFn(handle, buffer, count) : VEK_E_MISSING_FUNCTION;
}

int32_t IoSeek(const IOFns& table, int32_t handle, int32_t distance, int32_t origin) {
    return table.seekFn ? table.seekFn(handle, distance, origin) : VEK_E_MISSING_FUNCTION;
}

IOFns VekFileTableWide() {
    IOFns table;
    std::memset(&table, 0, sizeof table);
    table.version = 4;
    table.createFn = VekFileCreate;
    table.deleteFn = VekFileDelete;
    table.openFn = VekFileOpen;
    table.closeFn = VekFileClose;
    table.writeFn = VekFileWrite;
    table.readFn = VekFileRead;
    table.seekFn = VekFileSeek;
    return table;
}

IOFns VekFileTableNarrow() {
    IOFns table;
    std::memset(&table, 0, sizeof table);
    table.version = 3;
    table.createFn = VekFileCreateA;
    table.deleteFn = VekFileDeleteA;
    table.openFn = VekFileOpenA;
    table.closeFn = VekFileClose;
    table.writeFn = VekFileWrite;
    table.readFn = VekFileRead;
    table.seekFn = VekFileSeek;
    return table;
}

}  // namespace vek
