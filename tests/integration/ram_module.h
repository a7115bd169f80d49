// The memory-stream module (zrramn) as a host reaches it: loaded by name from
// the program's own directory, which is where the driver loads it too, so
// both see the same streams. Its table, and its functions for putting bytes
// into a named stream and taking them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/module_loader.h"
#include "vekpng/zrramn.h"

namespace ramtest {

struct RamModule {
    vekhost::Module module;
    const IOFns* table = nullptr;
    VekRamStreamPutFn put = nullptr;
    VekRamStreamGetFn get = nullptr;
    VekRamStreamSetLimitFn setLimit = nullptr;
    VekRamStreamTotalFn total = nullptr;
    std::string error;
    bool ok() const { return table && put && get && setLimit && total; }
};

// Loaded once and kept for the process.
inline const RamModule& Ram() {
    static RamModule* ram = []() {
        auto* r = new RamModule;
        if (!vekhost::LoadModule("zrramn", r->module, &r->error)) return r;
        auto entry = reinterpret_cast<VekIoModuleEntryFn>(vekhost::FindProc(r->module, VEK_IO_MODULE_ENTRY_W));
        r->table = entry ? entry() : nullptr;
        r->put = reinterpret_cast<VekRamStreamPutFn>(vekhost::FindProc(r->module, VEK_RAM_STREAM_PUT));
        r->get = reinterpret_cast<VekRamStreamGetFn>(vekhost::FindProc(r->module, VEK_RAM_STREAM_GET));
        r->setLimit = reinterpret_cast<VekRamStreamSetLimitFn>(vekhost::FindProc(r->module, VEK_RAM_STREAM_SET_LIMIT));
        r->total = reinterpret_cast<VekRamStreamTotalFn>(vekhost::FindProc(r->module, VEK_RAM_STREAM_TOTAL));
        if (!r->ok() && r->error.empty()) r->error = "zrramn lacks an export";
        return r;
    }();
    return *ram;
}

// UTF-16 form of an ASCII name.
inline std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

inline int32_t Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    return Ram().put(Wide(name).c_str(), bytes.data(), int32_t(bytes.size()));
}

// The stream's bytes; *status gets the length or the module's code.
inline std::vector<uint8_t> Get(const std::string& name, int32_t* status = nullptr) {
    const std::u16string wide = Wide(name);
    int32_t length = Ram().get(wide.c_str(), nullptr, 0);
    std::vector<uint8_t> bytes(length > 0 ? size_t(length) : 0);
    if (length > 0) length = Ram().get(wide.c_str(), bytes.data(), length);
    if (status) *status = length;
    return bytes;
}

}  // namespace ramtest
