#include "conformance/libpng_reader.h"

namespace conformance {

std::string ReadWithLibpng(const std::vector<uint8_t>& file, ReferenceImage& image) {
    vek_test_support::LibpngOptions options;
    options.ignoreCrc = true;
    return vek_test_support::ReadWithLibpng(file, options, image);
}

}  // namespace conformance
