// A module's file name as Windows has it: the base and ".dll", built into a
// fixed buffer (these names are made inside the driver's entry points).
#pragma once

#include <windows.h>

#include <cstddef>
#include <type_traits>

#include "platform/modules.h"

namespace vek {

// A base of at most PLATFORM_MAX_MODULE_BASE_UNITS units, ".dll" and the terminator.
constexpr size_t DLL_FILE_UNITS = PLATFORM_MAX_MODULE_BASE_UNITS + 5;

// "base.dll" into `out`, with its length (terminator not counted) in *units;
// false for a base too long.
template <class Unit>
bool DllFileName(const Unit* base, wchar_t (&out)[DLL_FILE_UNITS], size_t* units = nullptr) {
    size_t n = 0;
    for (; base[n]; ++n) {
        if (n >= PLATFORM_MAX_MODULE_BASE_UNITS) return false;
        out[n] = wchar_t(static_cast<typename std::make_unsigned<Unit>::type>(base[n]));
    }
    for (const wchar_t* extension = L".dll"; *extension; ++extension) out[n++] = *extension;
    out[n] = L'\0';
    if (units) *units = n;
    return true;
}

}  // namespace vek
