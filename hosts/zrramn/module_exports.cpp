// What the memory-stream module exports: RIOGetIOFuncsW, which gives the
// driver the module's version-4 table, and the host functions that put bytes
// into a named stream and take them out (vekpng/zrramn.h).
#include <new>
#include <string>

#include "memory_streams.h"
#include "vekpng/codes.h"
#include "vekpng/iofns.h"
#include "vekpng/zrramn.h"

namespace zrramn {

namespace {

// The UTF-16 name at `name`, bounded; false for a null or overlong name.
bool ReadName(const void* name, std::u16string& out) {
    if (!name) return false;
    const char16_t* units = static_cast<const char16_t*>(name);
    size_t length = 0;
    while (units[length]) {
        if (++length > VEK_RAM_MAX_NAME_UNITS) return false;
    }
    try {
        out.assign(units, length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The format code, open argument, extra value and base URL mean nothing to a
// memory stream; the attributes and open flags are read as a local file
// reads them.
int32_t VEK_CALL TableCreate(const void* name, int32_t, int32_t, VekHostValue, int32_t attributes) {
    std::u16string text;
    return ReadName(name, text) ? StreamCreate(text, attributes) : VEK_E_INVALID_PARAM;
}

int32_t VEK_CALL TableOpen(const void* name, int32_t, int32_t, const void*, int32_t openFlags) {
    std::u16string text;
    return ReadName(name, text) ? StreamOpen(text, openFlags) : VEK_E_INVALID_PARAM;
}

int32_t VEK_CALL TableDelete(const void* name, int32_t) {
    std::u16string text;
    return ReadName(name, text) ? StreamDelete(text) : VEK_E_INVALID_PARAM;
}

int32_t VEK_CALL TableClose(int32_t handle) { return StreamClose(handle); }
int32_t VEK_CALL TableWrite(int32_t handle, const void* buffer, int32_t count) {
    return StreamWrite(handle, buffer, count);
}
int32_t VEK_CALL TableRead(int32_t handle, void* buffer, int32_t count) { return StreamRead(handle, buffer, count); }
int32_t VEK_CALL TableSeek(int32_t handle, int32_t distance, int32_t origin) {
    return StreamSeek(handle, distance, origin);
}

const IOFns moduleTable = {4,          0,         TableCreate, TableDelete, TableOpen, TableClose,
                           TableWrite, TableRead, TableSeek,   {}};

}  // namespace

}  // namespace zrramn

extern "C" {

const IOFns* VEK_CALL RIOGetIOFuncsW(void) { return &zrramn::moduleTable; }

int32_t VEK_CALL RamStreamPut(const VekWChar* name, const void* bytes, int32_t count) {
    std::u16string text;
    return zrramn::ReadName(name, text) ? zrramn::StreamPut(text, bytes, count) : VEK_E_INVALID_PARAM;
}

int32_t VEK_CALL RamStreamGet(const VekWChar* name, void* buffer, int32_t capacity) {
    std::u16string text;
    return zrramn::ReadName(name, text) ? zrramn::StreamGet(text, buffer, capacity) : VEK_E_INVALID_PARAM;
}

int32_t VEK_CALL RamStreamSetLimit(int32_t bytes) { return zrramn::StreamSetLimit(bytes); }

int32_t VEK_CALL RamStreamTotal(void) { return zrramn::StreamTotal(); }

}  // extern "C"
