// "mem:" names on the command line. A memory stream lives only as long as
// the process that made it, so a "mem:FILE" input names the local FILE, put
// into the stream "mem:FILE" before the driver reads it from there. The
// streams are those of the memory-stream module (zrramn), which the driver
// loads from its own directory and the tool loads from the same place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/driver_host.h"
#include "outcome.h"

namespace vekcli {

// Whether the driver hands `name` to the memory-stream module: it begins
// with "mem:", in that case.
bool IsMemoryName(const std::string& name);

// Puts the local file that a "mem:FILE" name stands for into that stream.
// False, with the failure in `outcome`, when it cannot.
bool LoadMemoryInput(const std::string& name, Outcome& outcome);

// Takes the bytes of the stream `name` out. False, with the failure in
// `outcome`, when it cannot.
bool TakeMemoryStream(const std::string& name, std::vector<uint8_t>& bytes, Outcome& outcome);

// The driver's own I/O table in its narrow form (names as given on the
// command line); false when the driver gives none.
bool DriverIoTable(const vekhost::DriverHost& driver, IOFns& table);
// The same in its wide form, as a new instance holds it.
bool DriverWideIoTable(const vekhost::DriverHost& driver, IOFns& table);

// Streams every byte of `source` (any name the driver serves) into the new
// local file `target`, both through the driver's table. The driver's code,
// or 0; *copied counts the bytes. A target left partial is deleted.
// *failedTarget tells whether a failure was the target's (its create or a
// write) rather than the source's.
int32_t CopyThroughDriver(const IOFns& table, const std::string& source, const std::string& target,
                          int64_t* copied, bool* failedTarget);

// Deletes the stream `name` through the driver's table, ignoring a failure:
// what it held is no longer needed.
void DropStream(const vekhost::DriverHost& driver, const std::string& name);

}  // namespace vekcli
