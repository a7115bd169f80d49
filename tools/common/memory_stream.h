// A host-side I/O function table over named in-memory byte streams, for
// tests, fuzzers and benchmarks: any number of streams and handles, faults
// that can be injected per stream (fail the n-th read, write, seek, open or
// create; short reads), and a record of the name and arguments that every
// create, open and delete received, exactly as the table got them.
//
// Everything here is process-wide and guarded by one lock, because the
// table's operations carry no context of their own: a handle or a name is
// all they get.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vekpng/iofns.h"

namespace vekhost {

// Calls of one kind, counted from 1 per stream, from `at` on fail with
// `code`: `count` of them, or every later one when count is 0 or less.
struct MemoryFault {
    int32_t at = 0;  // 0: no fault
    int32_t count = 1;
    int32_t code = -1;
};

// Reads counted as above deliver at most `bytes` bytes.
struct MemoryShortRead {
    int32_t at = 0;
    int32_t count = 1;
    int32_t bytes = 0;
};

struct MemoryFaults {
    MemoryFault read;
    MemoryFault write;
    MemoryFault seek;
    MemoryFault open;    // opens of the existing stream, and creates (each counted on its own)
    MemoryShortRead shortRead;
};

// Calls made on one stream since it was put or its faults were set.
struct MemoryStreamStats {
    int32_t opens = 0;
    int32_t creates = 0;
    int32_t reads = 0;
    int32_t writes = 0;
    int32_t seeks = 0;
    int32_t closes = 0;
};

enum class MemoryCallKind { Create, Open, Delete };

// One create, open or delete as the table received it. A version-4 table
// fills wideName; any other version fills narrowName with the raw bytes.
struct MemoryCall {
    MemoryCallKind kind = MemoryCallKind::Open;
    bool wide = true;  // came through a version-4 table
    std::u16string wideName;
    std::string narrowName;
    int32_t formatCode = 0;
    int32_t openArgument = 0;
    VekHostValue extraValue = 0;    // create
    const void* baseUrl = nullptr;  // open
    int32_t flags = 0;              // open flags, create attributes, delete argument
    int32_t result = 0;
};

// The table: version 4 takes UTF-16 names; any other version takes narrow
// names and reports that version in the table's version word. Stream names
// are kept as UTF-8 (a version-4 name is converted; a narrow name is taken
// byte for byte).
IOFns MemoryStreamTable(uint16_t version = 4);

// Open finds an existing stream (else VEK_E_NOT_FOUND, not found) and starts
// at 0; create makes the stream, or empties an existing one in place
// (attribute 0x8000: VEK_E_CREATE_FAILED when it exists); delete removes it.
// Every handle has its own position; seeks may go past the end, and writes
// there fill the gap with 0.

// Puts a stream under `name`, replacing one of the same name (handles still
// open on the old one keep its bytes). Faults and counts start clear.
void MemoryStreamPut(const std::string& name, const std::vector<uint8_t>& bytes);
bool MemoryStreamExists(const std::string& name);
// The stream's bytes; empty when there is no such stream.
std::vector<uint8_t> MemoryStreamBytes(const std::string& name);
// Sets the faults of the stream of that name, which need not exist yet (so a
// create can be made to fail), and clears its counts.
void MemoryStreamSetFaults(const std::string& name, const MemoryFaults& faults);
MemoryStreamStats MemoryStreamStatsOf(const std::string& name);

// Handles open right now, over all streams.
int32_t MemoryStreamOpenHandles();
std::vector<MemoryCall> MemoryStreamCalls();

// Forgets every stream, handle and recorded call.
void MemoryStreamReset();

// UTF-8 form of a UTF-16 text; a unit that forms no character becomes '?'.
std::string MemoryStreamUtf8(const std::u16string& text);

}  // namespace vekhost
