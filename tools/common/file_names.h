// File names as a host's command line has them (narrow: the bytes of the
// name on POSIX, the ANSI code page on Windows, which is also what the
// driver converts a narrow FileName from) and as std::filesystem has them.
// On Windows the two forms are converted through the code page explicitly:
// the library's own conversion of narrow paths follows the C locale instead.
#pragma once

#include <filesystem>
#include <string>

namespace vekhost {

std::filesystem::path PathFromNarrow(const std::string& name);

// The narrow form of `path`; false when a character of it has none (on
// Windows, one outside the ANSI code page: the name could not reach the file).
bool NarrowFromPath(const std::filesystem::path& path, std::string& name);

// The name in UTF-8, for output that must be UTF-8 (JSON): on Windows from
// the ANSI code page; elsewhere the bytes as they are (names there are
// UTF-8 by convention, and a name that is not stays as it is).
std::string Utf8FromNarrow(const std::string& name);

}  // namespace vekhost
