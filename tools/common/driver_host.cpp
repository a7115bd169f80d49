/*
 * Loads the driver module, has its VekIFSetupEx fill the entry table and accepts the driver only
 * when no slot is empty, so callers need not test a slot before using it. Each failure after the
 * load unloads the module again.
 */
#include "common/driver_host.h"

namespace vekhost {

bool LoadDriver(DriverHost& driver, std::string* error) {
    if (!LoadModule("vekpng", driver.module, error)) return false;
    auto setup = reinterpret_cast<VekIFSetupExFn>(FindProc(driver.module, "VekIFSetupEx"));
    if (!setup) {
        if (error) *error = "the driver module has no VekIFSetupEx";
        UnloadModule(driver.module);
        return false;
    }
    int32_t number = 0;
    int32_t status = setup(&number, driver.table, VEKIF_SLOT_COUNT);
    if (status != 0) {
        if (error) *error = "VekIFSetupEx failed with " + std::to_string(status);
        UnloadModule(driver.module);
        return false;
    }
    for (VekProc slot : driver.table) {
        if (!slot) {
            if (error) *error = "the driver left a slot of its entry table empty";
            UnloadModule(driver.module);
            return false;
        }
    }
    return true;
}

void UnloadDriver(DriverHost& driver) {
    UnloadModule(driver.module);
    // The slots point into the module just unloaded, so none may be kept.
    for (VekProc& slot : driver.table) slot = nullptr;
}

}  // namespace vekhost
