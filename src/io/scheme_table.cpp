// The scheme table and the one-time load of a row's module. Names that begin
// with a row's prefix are served by that row's I/O module once the module has
// loaded and handed over a table of version 3 or above; until then, and for
// good when it fails, they are ordinary names.
//
// The first use of a prefix may come from two threads at once. The load runs
// under a lock, which only the load path takes; the row is published by its
// `settled` flag, so later uses read it without the lock and never see it
// half filled.
#include "io/scheme_table.h"

#include <cstddef>
#include <mutex>

#include "io/stream_backends.h"

namespace vek {

namespace {

// Tables below this version are refused: their names have no known form.
constexpr uint16_t MIN_MODULE_TABLE_VERSION = 3;

SchemeEntry schemeRows[] = {
    {u"mem:", u"zrramn", 0, nullptr, nullptr, {0}},
    {nullptr, nullptr, 0, nullptr, nullptr, {1}},
};

std::mutex schemeLoadLock;

bool BeginsWith(const char16_t* name, const char16_t* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (name[i] != prefix[i]) return false;  // also stops at the end of a shorter name
    }
    return true;
}

VekIoModuleEntryFn FindEntry(PlatformModule module) {
    VekProc entry = PlatformModuleProc(module, VEK_IO_MODULE_ENTRY_W);
    if (!entry) entry = PlatformModuleProc(module, VEK_IO_MODULE_ENTRY);
    return reinterpret_cast<VekIoModuleEntryFn>(entry);
}

// The first use of the row: load the module, ask it for its table, refuse a
// table of too low a version.
void SettleRow(SchemeEntry& row) {
    std::lock_guard<std::mutex> guard(schemeLoadLock);
    if (row.settled.load(std::memory_order_relaxed)) return;  // another thread was first
    if (!row.module && !row.loadFailed) {
        row.module = PlatformLoadDriverModule(row.moduleName);
        if (!row.module) row.loadFailed = 1;
    }
    if (row.module && !row.table) {
        // A module without the entry, or whose entry gives null, stays
        // loaded without a table and is not asked again.
        if (VekIoModuleEntryFn entry = FindEntry(row.module)) row.table = entry();
        if (row.table && row.table->version < MIN_MODULE_TABLE_VERSION) {
            PlatformUnloadModule(row.module);
            row.loadFailed = 1;
            row.module = nullptr;
            row.table = nullptr;
        }
    }
    row.settled.store(1, std::memory_order_release);
}

}  // namespace

SchemeEntry* SchemeFind(const char16_t* name) {
    if (!name) return nullptr;
    for (SchemeEntry* row = schemeRows; row->prefix; ++row) {
        if (BeginsWith(name, row->prefix)) return row;
    }
    return nullptr;
}

SchemeEntry* SchemeLoad(IoHandle* record, const char16_t* name) {
    SchemeEntry* row = SchemeFind(name);
    if (row && !row->settled.load(std::memory_order_acquire)) SettleRow(*row);
    SchemeEntry* served = (row && row->table) ? row : nullptr;
    if (record) record->scheme = served;
    return served;
}

}  // namespace vek
