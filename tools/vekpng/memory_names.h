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

namespace vekcli {

// Whether the driver hands `name` to the memory-stream module: it begins
// with "mem:", in that case.
bool IsMemoryName(const std::string& name);

// Puts the local file that a "mem:FILE" name stands for into that stream.
// 0, or the exit status after one line on stderr.
int LoadMemoryInput(const std::string& name);

// Takes the bytes of the stream `name` out. 0, or the exit status after one
// line on stderr.
int TakeMemoryStream(const std::string& name, std::vector<uint8_t>& bytes);

// The driver's own I/O table in its narrow form (names as given on the
// command line); false when the driver gives none.
bool DriverIoTable(const vekhost::DriverHost& driver, IOFns& table);

// Streams every byte of `source` (any name the driver serves) into the new
// local file `target`, both through the driver's table. The driver's code,
// or 0; *copied counts the bytes. A target left partial is deleted.
int32_t CopyThroughDriver(const IOFns& table, const std::string& source, const std::string& target,
                          int64_t* copied);

}  // namespace vekcli
