/*
 * Converts NUL-terminated UTF-16 to UTF-8 through the shared helper, and decodes UTF-8 to UTF-16
 * here, one sequence at a time. The decoder stops at the first invalid sequence, so after false
 * `out` may hold the part already converted.
 */
#include "text.h"

#include <cstdint>

#include "utf8_text.h"

namespace wininet {

bool Utf16ToUtf8(const char16_t* text, std::string& out) {
    return vekhost::Utf16ToUtf8(text, std::char_traits<char16_t>::length(text), out, 0);
}

bool Utf8ToUtf16(const std::string& text, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t c = lead;
        if (lead < 0x80) {
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            c = lead & 0x07;
        } else {
            return false;
        }
        if (extra > text.size() - i - 1) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        // Indexed by the number of continuation bytes, so an overlong form is refused: C0 80
        // decodes to 0, below the 0x80 that two bytes must reach.
        static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        // For example, U+1F600 leaves 0xF600 after the subtraction and becomes the pair D83D DE00.
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace wininet
