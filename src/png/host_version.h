// The check of the host library's version: this driver needs ZEZIZOV 51.180
// or newer. The version is read from the loaded host module once per
// process; the check, and its warning box, run at every format call.
#pragma once

#include <cstdint>

namespace vek {

constexpr int32_t PNG_REQUIRED_MAJOR = 51;
constexpr int32_t PNG_REQUIRED_MINOR = 180;

// Sets the host's major and minor version: the file version's first two
// numbers, (0, -1) when no version is available, (0, 0) when the module
// shows an empty one.
void PngReadHostVersion();

// 0, or VEK_E_HOST_TOO_OLD after the warning box naming formatName (the
// localised name of the format whose entry point is running) was shown.
int32_t PngCheckHostVersion(const char* formatName);

// The major and minor number of a file version text: the numbers before the
// first point and between it and the next, each character counting as its
// code minus that of '0' (digits or not); sums that would overflow stick at
// the nearest end of the 32-bit range.
void PngParseFileVersion(const char* text, int32_t& major, int32_t& minor);

// For tests: the host version as read so far ((-1, -1) before the first
// check), and how many times it was read in this process.
void PngHostVersion(int32_t& major, int32_t& minor);
int32_t PngHostVersionReads();

}  // namespace vek
