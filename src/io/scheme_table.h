// The scheme table: name prefixes served by I/O modules, and the one-time
// load of each row's module.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/modules.h"
#include "vekpng/iofns.h"

namespace vek {

// One row, process-wide. A row moves once, at the first use of its prefix,
// from "not loaded" to one of: loaded with an accepted table (`module` and
// `table` set), loaded without a table (`module` set), or refused / not
// loadable (`loadFailed` set); it never goes back.
struct SchemeEntry {
    const char16_t* prefix;      // null in the row that ends the table
    const char16_t* moduleName;  // base name; the platform layer adds the system's file name
    int32_t loadFailed;          // 1: the module failed to load or was refused; never tried again
    PlatformModule module;       // null until loaded, and after a refusal
    const IOFns* table;          // the module's own table, never copied; null until accepted
    // How far the first use has come (SchemeRowState). Set to SETTLED last,
    // with release order, so a thread that reads it (with acquire order)
    // sees the whole row.
    std::atomic<int32_t> state;
    std::atomic<uintptr_t> settler;  // the thread that claimed the first use
};

enum SchemeRowState : int32_t {
    SCHEME_UNSETTLED = 0,
    SCHEME_SETTLING = 1,  // one thread loads the module and asks it for its table
    SCHEME_SETTLED = 2
};

// The first row whose prefix begins `name`, compared case-sensitively over
// the prefix's length; null when none does.
SchemeEntry* SchemeFind(const char16_t* name);

}  // namespace vek
