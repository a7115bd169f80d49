// UTF-16 text of the library's interface to and from the UTF-8 the rest of
// the stand-in (and libcurl) works in.
#pragma once

#include <string>

namespace wininet {

// False for text that is not valid UTF-16 (a lone surrogate).
bool Utf16ToUtf8(const char16_t* text, std::string& out);
// False for bytes that are not valid UTF-8.
bool Utf8ToUtf16(const std::string& text, std::u16string& out);

}  // namespace wininet
