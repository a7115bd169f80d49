/*
 * Converts file names between the narrow form and std::filesystem::path, and from narrow to UTF-8.
 * On Windows each conversion passes through UTF-16 and calls the system twice, once to measure and
 * once to fill; elsewhere the bytes pass unchanged.
 */
#include "common/file_names.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vekhost {

#ifdef _WIN32

std::filesystem::path PathFromNarrow(const std::string& name) {
    // The system call treats a length of 0 as an error, so an empty name is answered here.
    if (name.empty()) return std::filesystem::path();
    // With an explicit length no terminating null is counted, so n is exactly the length of the
    // result.
    const int n = MultiByteToWideChar(CP_ACP, 0, name.data(), int(name.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, name.data(), int(name.size()), &wide[0], n);
    return std::filesystem::path(wide);
}

bool NarrowFromPath(const std::filesystem::path& path, std::string& name) {
    name.clear();
    const std::wstring& wide = path.native();
    if (wide.empty()) return true;
    // No best-fit substitutes: a name that only looks like the file's would
    // reach another file, or none. A UTF-8 code page has every character
    // and takes neither that flag nor the question (only invalid UTF-16
    // fails there).
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL substituted = FALSE;
    BOOL* asked = utf8 ? nullptr : &substituted;
    const int n = WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), nullptr, 0, nullptr, asked);
    // The measuring call already reports a substituted character, so on this return the name is
    // still empty.
    if (n <= 0 || substituted) return false;
    name.assign(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), &name[0], n, nullptr, asked);
    return !substituted;
}

std::string Utf8FromNarrow(const std::string& name) {
    const std::wstring wide = PathFromNarrow(name).native();
    if (wide.empty()) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(n > 0 ? n : 0), '\0');
    // If measuring failed, n is 0 or less and the result stays empty.
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &utf8[0], n, nullptr, nullptr);
    return utf8;
}

#else

std::filesystem::path PathFromNarrow(const std::string& name) { return std::filesystem::path(name); }

bool NarrowFromPath(const std::filesystem::path& path, std::string& name) {
    name = path.native();
    return true;
}

std::string Utf8FromNarrow(const std::string& name) { return name; }

#endif

}  // namespace vekhost
