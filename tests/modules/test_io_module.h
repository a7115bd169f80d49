// What the small I/O modules of the tests record and answer: each is built
// from test_io_module.cpp in one variant and loaded by a copy of the driver
// of its own (see CMakeLists.txt), under the real module's name. A test
// reaches the record through the module's TestModuleState export.
#pragma once

#include <cstdint>

#include "vekpng/abi.h"

namespace testmodule {

enum Operation { OP_CREATE, OP_DELETE, OP_OPEN, OP_CLOSE, OP_WRITE, OP_READ, OP_SEEK, OP_COUNT };

constexpr int NAME_UNITS = 64;
// The handle the module issues for its n-th create or open: far from any
// handle the driver itself issues.
constexpr int32_t FIRST_HANDLE = 0x51000;

// The last call of one operation, as the module's slot received it.
struct Call {
    int32_t count;                  // calls so far
    char16_t wideName[NAME_UNITS];  // the name, when the table is of version 4
    char narrowName[NAME_UNITS];    // the name's bytes, when it is of another version
    int32_t handle;                 // close, write, read, seek
    int32_t args[4];                // the other 32-bit arguments, in order
    const void* pointer;            // open's base URL, write's and read's buffer
    VekHostValue extraValue;        // create
};

struct State {
    int32_t entryCalls;  // calls of RIOGetIOFuncsW and RIOGetIOFuncs together
    Call calls[OP_COUNT];
    // What close, write, seek and delete answer; read answers its count,
    // filled with READ_FILL, unless readResult is set below 0.
    int32_t closeResult;
    int32_t writeResult;
    int32_t readResult;
    int32_t seekResult;
    int32_t deleteResult;
    // Every slot leaves the thread's last system error set to "file not
    // found" when this is 1, and clear when it is 0, so that a test knows
    // what the driver's mapped default will read.
    int32_t leaveNotFound;
    // The error modes of the process and of the loading thread while the
    // module was being loaded (Windows, TEST_RECORD_ERROR_MODE only).
    uint32_t processErrorMode;
    uint32_t threadErrorMode;
};

constexpr uint8_t READ_FILL = 0xA5;

typedef State*(VEK_CALL* StateFn)(void);

}  // namespace testmodule
