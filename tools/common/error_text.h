// Short English texts for the driver's result codes, for messages to a user.
#pragma once

#include <cstdint>

namespace vekhost {

// Never null; codes without an entry give a generic text.
const char* ErrorText(int32_t code);

}  // namespace vekhost
