#include "common/error_text.h"

#include "common/module_loader.h"
#include "driver_strings.h"
#include "vekpng/codes.h"

namespace vekhost {
namespace {

// A string of the loaded driver's string table (its note of texts on POSIX),
// or the fallback where the driver is not loaded or lacks the string.
std::string DriverString(int id, const char* fallback) {
    // An empty result stands for "no such string", so a string that is present but empty also
    // gives the fallback.
    std::string text = LoadedModuleString("vekpng", id);
    return text.empty() ? fallback : text;
}

}  // namespace

const char* ErrorText(int32_t code) {
    if (code == VEK_E_BIT_DEPTH) {
        static const std::string text = DriverString(VEKPNG_STRING_BIT_DEPTH, VekCodeText(code));
        return text.c_str();
    }
    if (code == VEK_E_CHECKSUM) {
        static const std::string text = DriverString(VEKPNG_STRING_CHECKSUM, VekCodeText(code));
        return text.c_str();
    }
    return VekCodeText(code);
}

std::string DriverNameLine() { return DriverString(VEKPNG_STRING_NAME_LINE, VEKPNG_NAME_LINE); }

}  // namespace vekhost
