/*
 * Encodes UTF-16 as UTF-8 in one pass: each unit or surrogate pair becomes a code point, then one
 * to four bytes.
 */
#include "utf8_text.h"

#include <cstdint>

namespace vekhost {

bool Utf16ToUtf8(const char16_t* text, size_t count, std::string& out, char replacement) {
    out.clear();
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (replacement == 0) return false;
            // Without the cast, a negative char would sign-extend to a huge code point; 0x80 to
            // 0xFF come out as two bytes.
            c = static_cast<unsigned char>(replacement);
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return true;
}

}  // namespace vekhost
