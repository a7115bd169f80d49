#include "png/localised_text.h"

#include <cstdio>
#include <cstring>

#include "vekpng/localisation.h"

namespace vek {
namespace {

// The size a library reports, bounded to what the buffer holds.
int32_t BoundedSize(int32_t size) {
    if (size < 1) return 1;
    return size > int32_t(PNG_LOCALISED_MAX) ? int32_t(PNG_LOCALISED_MAX) : size;
}

void CopyCut(const char* text, PngLocalisedText& out) {
    size_t length = text ? strnlen(text, PNG_LOCALISED_MAX - 1) : 0;
    if (length) std::memcpy(out.text, text, length);
    out.text[length] = '\0';
}

// Appends `length` bytes of `piece`, as many as fit before the NUL.
void Append(char* out, size_t outSize, size_t& used, const char* piece, size_t length) {
    if (used + 1 >= outSize) return;
    size_t room = outSize - 1 - used;
    size_t copied = length < room ? length : room;
    std::memcpy(out + used, piece, copied);
    used += copied;
    out[used] = '\0';
}

}  // namespace

void PngLocaliseName(const char* english, PngLocalisedText& out) {
    out.text[0] = '\0';
    int32_t length = LocGetLength(english);
    // A negative length gives an empty text; a long one is cut at the buffer.
    int32_t size = length < 0 ? 1 : BoundedSize(length >= int32_t(PNG_LOCALISED_MAX) ? length : length + 1);
    LocGetText(out.text, english, size);
    out.text[size - 1] = '\0';  // whatever the library did with the last byte
}

void PngLocaliseText(const char* english, PngLocalisedText& out) {
    out.text[0] = '\0';
    int32_t size = 0;
    LocText handle = LocFindText(english, &size);
    if (!handle) {
        CopyCut(english, out);
        return;
    }
    size = BoundedSize(size);
    LocLoadText(out.text, handle, size);
    out.text[size - 1] = '\0';
}

void PngAppendFormatted(char* out, size_t outSize, const char* format, const PngFormatArg* args,
                        size_t argCount) {
    if (!out || outSize == 0) return;
    size_t used = strnlen(out, outSize - 1);
    out[used] = '\0';
    if (!format) return;
    size_t next = 0;
    for (const char* p = format; *p;) {
        const char* percent = std::strchr(p, '%');
        if (!percent) {
            Append(out, outSize, used, p, std::strlen(p));
            break;
        }
        Append(out, outSize, used, p, size_t(percent - p));
        char conversion = percent[1];
        if (conversion == '%') {
            Append(out, outSize, used, "%", 1);
            p = percent + 2;
        } else if ((conversion == 's' || conversion == 'd') && next < argCount) {
            const PngFormatArg& arg = args[next++];
            if (arg.text) {
                Append(out, outSize, used, arg.text, std::strlen(arg.text));
            } else {
                char number[16];
                int n = std::snprintf(number, sizeof number, "%d", int(arg.number));
                Append(out, outSize, used, number, n > 0 ? size_t(n) : 0);
            }
            p = percent + 2;
        } else {
            // Any other conversion, or one with no argument left, as written.
            Append(out, outSize, used, "%", 1);
            p = percent + 1;
        }
    }
}

}  // namespace vek
