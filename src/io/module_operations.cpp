// The module backend of the driver's own operations: once a row of the
// scheme table serves a name, create, open and delete go to the module's
// table, and every operation on the handle goes there with the module's own
// handle (IO_MODULE_OPS). The caller holds the driver's handle for the
// record; the module's handle never leaves the record.
//
// A slot the module left null is answered with the mapped default: the
// thread's last system error as a host code, or VEK_E_MISSING_FUNCTION, taken
// before the module is called.
#include <cstring>

#include "io/io_handle.h"
#include "io/io_table.h"
#include "io/scheme_table.h"
#include "io/stream_backends.h"
#include "memory/name_conversions.h"
#include "vekpng/codes.h"

namespace vek {

namespace {

// Whether `name` fits the record's name field with its terminator. A longer
// name is refused before the module sees it, as the local file refuses one.
bool FitsNameField(const char16_t* name) {
    for (size_t units = 0; units < IO_NAME_UNITS; ++units) {
        if (!name[units]) return true;
    }
    return false;
}

int32_t MissingOperation() { return MapSystemError(VEK_E_MISSING_FUNCTION); }

// The module has issued a handle into the record: keep the name and give the
// caller the driver's handle. When no handle can be issued the module's
// handle is closed again, so it does not stay open with no way to reach it.
int32_t IssueModuleHandle(IoHandle* record, const IOFns& table, const char16_t* name) {
    std::memcpy(record->name, name, (WideLength(name) + 1) * sizeof(char16_t));
    const int32_t handle = IoHandleIssue(record);
    if (handle > 0) return handle;
    if (table.closeFn) IoClose(table, record->module.moduleHandle);
    IoHandleFree(record);
    return VEK_E_NO_MEMORY;
}

// The record becomes the module's.
void TakeRecord(IoHandle* record, SchemeEntry* row) {
    record->module = IoModuleState{row, 0};
    record->ops = &IO_MODULE_OPS;
}

int32_t ModuleClose(IoHandle* record) {
    const IOFns& table = *record->module.scheme->table;
    const int32_t missing = MissingOperation();
    if (!table.closeFn) return missing;  // the handle stays open
    // The record goes whatever the module answers: its handle is the module's to keep or drop.
    const int32_t result = IoClose(table, record->module.moduleHandle);
    IoHandleFree(record);
    return result;
}

int32_t ModuleWrite(IoHandle* record, const void* buffer, int32_t count) {
    const IOFns& table = *record->module.scheme->table;
    const int32_t missing = MissingOperation();
    return table.writeFn ? IoWrite(table, record->module.moduleHandle, buffer, count) : missing;
}

int32_t ModuleRead(IoHandle* record, void* buffer, int32_t count) {
    const IOFns& table = *record->module.scheme->table;
    const int32_t missing = MissingOperation();
    return table.readFn ? IoRead(table, record->module.moduleHandle, buffer, count) : missing;
}

int32_t ModuleSeek(IoHandle* record, int32_t distance, int32_t origin) {
    const IOFns& table = *record->module.scheme->table;
    const int32_t missing = MissingOperation();
    return table.seekFn ? IoSeek(table, record->module.moduleHandle, distance, origin) : missing;
}

}  // namespace

const IoBackendOps IO_MODULE_OPS = {ModuleClose, ModuleWrite, ModuleRead, ModuleSeek, nullptr};

int32_t ModuleCreate(IoHandle* record, SchemeEntry* row, const char16_t* name, int32_t formatCode,
                     int32_t openArgument, VekHostValue extraValue, int32_t attributes) {
    const IOFns& table = *row->table;
    TakeRecord(record, row);
    if (!FitsNameField(name)) {
        IoHandleFree(record);
        return VEK_E_CREATE_FAILED;
    }
    if (table.createFn) {
        record->module.moduleHandle = IoCreate(table, name, formatCode, openArgument, extraValue, attributes);
        if (record->module.moduleHandle > 0) return IssueModuleHandle(record, table, name);
    }
    // The module's own code is not passed on; the system's error may be.
    const int32_t code = MapSystemError(VEK_E_CREATE_FAILED);
    IoHandleFree(record);
    return code;
}

int32_t ModuleOpen(IoHandle* record, SchemeEntry* row, const char16_t* name, int32_t formatCode,
                   int32_t openArgument, const void* baseUrl, int32_t openFlags) {
    const IOFns& table = *row->table;
    TakeRecord(record, row);
    if (table.openFn && FitsNameField(name)) {
        // The open flags go to the module whole, not as the local file reads them.
        record->module.moduleHandle = IoOpen(table, name, formatCode, openArgument, baseUrl, openFlags);
        if (record->module.moduleHandle > 0) return IssueModuleHandle(record, table, name);
    }
    IoHandleFree(record);
    return VEK_E_OPEN_FAILED;
}

int32_t ModuleDelete(SchemeEntry* row, const char16_t* name, int32_t deleteArgument) {
    const IOFns& table = *row->table;
    const int32_t missing = MissingOperation();
    if (!table.deleteFn) return missing;
    return IoDelete(table, name, deleteArgument);
}

}  // namespace vek
