#include "common/error_text.h"

#include "common/module_loader.h"
#include "driver_strings.h"
#include "vekpng/codes.h"

namespace vekhost {
namespace {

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
    return VekCodeText(code);
}

std::string DriverNameLine() { return DriverString(VEKPNG_STRING_NAME_LINE, VEKPNG_NAME_LINE); }

}  // namespace vekhost
