// A small I/O module for the tests of module loading, built in variants:
//   TEST_TABLE_VERSION   the version word of its table
//   TEST_ENTRY           0 no entry, 1 RIOGetIOFuncsW only, 2 RIOGetIOFuncs
//                        only, 3 both (the narrow one gives a version-3 table,
//                        so a driver that asked it first would be seen)
//   TEST_NULL_TABLE      the entry gives null
//   TEST_OPEN_GIVES_ZERO create and open answer 0
//   TEST_NO_CLOSE_SEEK   the close, seek and delete slots are null
//   TEST_SLOW_ENTRY      the entry takes a while, so that two first uses overlap
//   TEST_RECORD_ERROR_MODE  (Windows) the error modes seen while it is loaded
// It records every call (test_io_module.h) and keeps no streams.
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

#include "test_io_module.h"
#include "vekpng/iofns.h"

#if defined(_WIN32)
#define TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace testmodule {

namespace {

State state = {0, {}, 0, 0, 0, 0, 0, 0, 0, 0};
// Threads may call the slots together (the first-use race); the record is
// written under this lock.
std::mutex recordLock;
[[maybe_unused]] int32_t nextHandle = FIRST_HANDLE;
bool narrowNames = false;  // the table in use is not of version 4

void LeaveSystemError() {
#ifdef _WIN32
    SetLastError(state.leaveNotFound ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS);
#else
    errno = state.leaveNotFound ? ENOENT : 0;
#endif
}

// Starts the record of one call, keeping the count of calls so far.
Call& Begin(Operation op) {
    Call& call = state.calls[op];
    const int32_t count = call.count;
    std::memset(&call, 0, sizeof call);
    call.count = count + 1;
    return call;
}

void KeepName(Call& call, const void* name) {
    if (!name) return;
    if (narrowNames) {
        const char* text = static_cast<const char*>(name);
        for (int i = 0; i < NAME_UNITS - 1 && text[i]; ++i) call.narrowName[i] = text[i];
    } else {
        const char16_t* text = static_cast<const char16_t*>(name);
        for (int i = 0; i < NAME_UNITS - 1 && text[i]; ++i) call.wideName[i] = text[i];
    }
}

int32_t NewHandle() {
#if TEST_OPEN_GIVES_ZERO
    return 0;
#else
    return nextHandle++;
#endif
}

int32_t VEK_CALL Create(const void* name, int32_t formatCode, int32_t openArgument, VekHostValue extraValue,
                        int32_t attributes) {
    std::lock_guard<std::mutex> guard(recordLock);
    Call& call = Begin(OP_CREATE);
    KeepName(call, name);
    call.args[0] = formatCode;
    call.args[1] = openArgument;
    call.args[2] = attributes;
    call.extraValue = extraValue;
    LeaveSystemError();
    return NewHandle();
}

int32_t VEK_CALL Open(const void* name, int32_t formatCode, int32_t openArgument, const void* baseUrl,
                      int32_t openFlags) {
    std::lock_guard<std::mutex> guard(recordLock);
    Call& call = Begin(OP_OPEN);
    KeepName(call, name);
    call.args[0] = formatCode;
    call.args[1] = openArgument;
    call.args[2] = openFlags;
    call.pointer = baseUrl;
    LeaveSystemError();
    return NewHandle();
}

int32_t VEK_CALL Delete(const void* name, int32_t deleteArgument) {
    std::lock_guard<std::mutex> guard(recordLock);
    Call& call = Begin(OP_DELETE);
    KeepName(call, name);
    call.args[0] = deleteArgument;
    LeaveSystemError();
    return state.deleteResult;
}

int32_t VEK_CALL Close(int32_t handle) {
    std::lock_guard<std::mutex> guard(recordLock);
    Begin(OP_CLOSE).handle = handle;
    LeaveSystemError();
    return state.closeResult;
}

int32_t VEK_CALL Write(int32_t handle, const void* buffer, int32_t count) {
    std::lock_guard<std::mutex> guard(recordLock);
    Call& call = Begin(OP_WRITE);
    call.handle = handle;
    call.pointer = buffer;
    call.args[0] = count;
    LeaveSystemError();
    return state.writeResult;
}

int32_t VEK_CALL Read(int32_t handle, void* buffer, int32_t count) {
    std::lock_guard<std::mutex> guard(recordLock);
    Call& call = Begin(OP_READ);
    call.handle = handle;
    call.pointer = buffer;
    call.args[0] = count;
    LeaveSystemError();
    if (state.readResult < 0) return state.readResult;
    if (buffer && count > 0) std::memset(buffer, READ_FILL, size_t(count));
    return count;
}

int32_t VEK_CALL Seek(int32_t handle, int32_t distance, int32_t origin) {
    std::lock_guard<std::mutex> guard(recordLock);
    Call& call = Begin(OP_SEEK);
    call.handle = handle;
    call.args[0] = distance;
    call.args[1] = origin;
    LeaveSystemError();
    return state.seekResult;
}

#if TEST_NO_CLOSE_SEEK
const IOFns table = {TEST_TABLE_VERSION, 0, Create, nullptr, Open, nullptr, Write, Read, nullptr, {}};
#else
const IOFns table = {TEST_TABLE_VERSION, 0, Create, Delete, Open, Close, Write, Read, Seek, {}};
#endif
[[maybe_unused]] const IOFns narrowTable = {3, 0, Create, Delete, Open, Close, Write, Read, Seek, {}};

[[maybe_unused]] const IOFns* GiveTable(const IOFns* given) {
    {
        std::lock_guard<std::mutex> guard(recordLock);
        ++state.entryCalls;
    }
#if TEST_SLOW_ENTRY
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
#endif
#if TEST_NULL_TABLE
    (void)given;
    return nullptr;
#else
    narrowNames = given->version != 4;
    return given;
#endif
}

}  // namespace

}  // namespace testmodule

TEST_EXPORT testmodule::State* VEK_CALL TestModuleState(void) { return &testmodule::state; }

#if TEST_ENTRY == 1 || TEST_ENTRY == 3
TEST_EXPORT const IOFns* VEK_CALL RIOGetIOFuncsW(void) { return testmodule::GiveTable(&testmodule::table); }
#endif
#if TEST_ENTRY == 2
TEST_EXPORT const IOFns* VEK_CALL RIOGetIOFuncs(void) { return testmodule::GiveTable(&testmodule::table); }
#elif TEST_ENTRY == 3
TEST_EXPORT const IOFns* VEK_CALL RIOGetIOFuncs(void) { return testmodule::GiveTable(&testmodule::narrowTable); }
#endif

#if defined(_WIN32) && TEST_RECORD_ERROR_MODE
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        testmodule::state.processErrorMode = GetErrorMode();
        testmodule::state.threadErrorMode = GetThreadErrorMode();
    }
    return TRUE;
}
#endif
