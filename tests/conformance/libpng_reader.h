// libpng as the reference reader, asked for what the driver delivers: alpha
// stripped, palette indices kept, samples packed, no expansion, CRC damage
// tolerated. Native build only (files ending _native.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/libpng_rows.h"

namespace conformance {

using ReferenceImage = vek_test_support::LibpngImage;

// "" or libpng's error message.
std::string ReadWithLibpng(const std::vector<uint8_t>& file, ReferenceImage& image);

}  // namespace conformance
