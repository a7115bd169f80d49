// The images the writing tests put through the driver: every kind the driver
// writes (gray 1/4/8, palette 1/4/8, RGB), each with and without a
// resolution, with an odd width so that packed rows end in padding bits.
#pragma once

#include <string>
#include <vector>

#include "common/page_session.h"

namespace conformance {

struct WriteCase {
    std::string name;
    vekhost::PageFormat format;
    std::vector<uint8_t> rows;
};

std::vector<WriteCase> AllWriteCases();

// The PNG colour type the driver should write for a format.
int ColorTypeFor(const vekhost::PageFormat& format);

}  // namespace conformance
