#include "common/error_text.h"

#include "common/module_loader.h"
#include "driver_strings.h"
#include "vekpng/codes.h"

namespace vekhost {
namespace {

struct CodeText {
    int32_t code;
    const char* text;
};

constexpr CodeText kTexts[] = {
    {VEK_OK, "success"},
    {VEK_E_GENERAL, "general failure (a tag could not be made, or compressing or decompressing failed)"},
    {VEK_E_PAGE_RANGE, "page number beyond the document's page count"},
    {VEK_E_SHORT_READ, "the file ended early (a read gave fewer bytes than asked)"},
    {VEK_E_UNSUPPORTED, "not a PNG file, or content the driver does not support"},
    {VEK_E_NO_MEMORY, "out of memory"},
    {VEK_E_INVALID_PARAM, "invalid function or parameter"},
    {VEK_E_MISSING_TAG, "a required tag is missing"},
    {VEK_E_WRITE_FAILED, "a file write failed"},
    {VEK_E_CLOSE_FAILED, "a file could not be closed"},
    {VEK_E_CREATE_FAILED, "the file could not be created"},
    {VEK_E_DISK_FULL, "disk full, or fewer bytes written than asked"},
    {VEK_E_INVALID_HANDLE, "invalid handle"},
    {VEK_E_PNG_WRITE, "writing the PNG stream failed"},
    {VEK_E_ACCESS_DENIED, "access denied"},
    {VEK_E_NOT_FOUND, "file or path not found"},
    {VEK_E_OPEN_FAILED, "the stream could not be opened"},
    {VEK_E_SEEK_FAILED, "a seek failed"},
    {VEK_E_MISSING_FUNCTION, "a function the driver needs is missing"},
    {VEK_E_NO_MORE_DATA, "no more image data (the image data ends early)"},
    {VEK_E_OUT_OF_RESOURCES, "the system ran out of a resource"},
    {VEK_E_DELETE_FAILED, "a delete failed"},
    {VEK_E_LOCK_VIOLATION, "lock violation"},
    {VEK_E_SHARING_BUFFER, "sharing buffer exceeded"},
    {VEK_E_READ_FAILED, "a file read failed"},
    {VEK_E_HOST_TOO_OLD, "the host library is too old"},
    {VEK_E_PAGE_NUMBER, "page number greater than 1"},
    {VEK_E_BIT_DEPTH, VEKPNG_TEXT_BIT_DEPTH},
};

// A string of the loaded driver's string table, or the fallback where the
// module has none (POSIX) or the driver is not loaded.
std::string DriverString(int id, const char* fallback) {
    std::string text = LoadedModuleString("vekpng", id);
    return text.empty() ? fallback : text;
}

}  // namespace

const char* ErrorText(int32_t code) {
    if (code == VEK_E_BIT_DEPTH) {
        static const std::string text = DriverString(VEKPNG_STRING_BIT_DEPTH, VEKPNG_TEXT_BIT_DEPTH);
        return text.c_str();
    }
    if (code == VEK_E_CHECKSUM) {
        static const std::string text = DriverString(VEKPNG_STRING_CHECKSUM, VEKPNG_TEXT_CHECKSUM);
        return text.c_str();
    }
    for (const CodeText& entry : kTexts)
        if (entry.code == code) return entry.text;
    return code < 0 ? "unknown failure" : "unexpected result";
}

std::string DriverNameLine() { return DriverString(VEKPNG_STRING_NAME_LINE, VEKPNG_NAME_LINE); }

}  // namespace vekhost
