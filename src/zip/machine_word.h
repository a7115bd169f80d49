// The engine's register-sized word, for the hot loops that move bits and
// compare bytes a word at a time: 64 bits where registers are that wide, 32
// on the 32-bit build, where a 64-bit value lives in a register pair and is
// shifted and spilled on every step.
#pragma once

#include <cstdint>

#include "platform/processor.h"

namespace vek {

#if VEK_WIDE_REGISTERS
using ZipRegister = uint64_t;
#else
using ZipRegister = uint32_t;
#endif

}  // namespace vek
