// The driver as a host sees it: the module loaded by name from the program's
// own directory and the entry table filled by VekIFSetupEx. Everything after
// setup goes through the table, never through the module's other exports.
#pragma once

#include <string>

#include "common/module_loader.h"
#include "vekpng/vekpng.h"

namespace vekhost {

struct DriverHost {
    Module module;
    VekProc table[VEKIF_SLOT_COUNT] = {};
};

// Loads "vekpng" and fills all 26 slots. On failure the module is unloaded
// and *error says why.
bool LoadDriver(DriverHost& driver, std::string* error = nullptr);
void UnloadDriver(DriverHost& driver);

// A slot of the table as the function type the host calls it with.
template <typename Fn>
Fn Entry(const DriverHost& driver, VekIFSlot slot) {
    return reinterpret_cast<Fn>(driver.table[slot]);
}

}  // namespace vekhost
