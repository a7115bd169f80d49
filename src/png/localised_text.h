// Display texts through the localisation library, and the formatting of a
// localised message.
//
// A translation comes from outside the driver, so nothing it holds is
// trusted: every text lands in a fixed buffer, cut with its NUL inside, and
// a localised message format is expanded by our own small formatter, in
// which each conversion (%s or %d) takes the next argument as that argument
// is (text or number) and a conversion with no argument left, or any other
// conversion, stays as written. A translation cannot make the driver read an
// argument it was not given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek {

// Longest localised text the driver keeps, with its NUL: far more than any
// of its messages or names can use.
constexpr size_t PNG_LOCALISED_MAX = 1024;

struct PngLocalisedText {
    char text[PNG_LOCALISED_MAX];
};

// The display-name form: LocGetLength, then LocGetText into that many bytes
// and a NUL.
void PngLocaliseName(const char* english, PngLocalisedText& out);

// The message form: LocFindText for the size and handle, then LocLoadText;
// without a handle, the English text itself.
void PngLocaliseText(const char* english, PngLocalisedText& out);

struct PngFormatArg {
    const char* text;  // null: the argument is `number`
    int32_t number;
};

// Appends `format` expanded with `args` to the NUL-terminated text in
// out[0..outSize), cut so that the NUL stays inside.
void PngAppendFormatted(char* out, size_t outSize, const char* format, const PngFormatArg* args, size_t argCount);

}  // namespace vek
