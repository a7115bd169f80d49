// UTF-16 text as UTF-8, for the stand-ins and the host-side tools: the one
// encoder they share.
#pragma once

#include <cstddef>
#include <string>

namespace vekhost {

// The UTF-8 form of `count` UTF-16 units into `out` (which it replaces). A
// unit that forms no character (an unpaired surrogate) becomes
// `replacement`; with replacement 0 such text is refused instead: false,
// `out` then undefined.
bool Utf16ToUtf8(const char16_t* text, size_t count, std::string& out, char replacement);

}  // namespace vekhost
