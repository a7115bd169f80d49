// Short English texts for the driver's result codes, for messages to a user.
#pragma once

#include <cstdint>
#include <string>

namespace vekhost {

// Never null; codes without an entry give a generic text. The driver's own
// codes VEK_E_BIT_DEPTH and VEK_E_CHECKSUM give the texts of the driver's
// string table (on Windows read from the loaded vekpng.dll).
const char* ErrorText(int32_t code);

// The driver's name and version line (string 1 of its string table).
std::string DriverNameLine();

}  // namespace vekhost
