// The scheme table and the one-time load of a row's module. Names that begin
// with a row's prefix are served by that row's I/O module once the module has
// loaded and handed over a table of version 3 or above; until then, and for
// good when it fails, they are ordinary names.
//
// The first use of a prefix may come from two threads at once. One thread
// claims the row and settles it; the others wait until it has. No lock is
// held while the module's code runs (its load and its entry): a structured
// exception in it that the host catches would leave a lock taken for good.
// Later uses read the settled row without waiting and never see it half
// filled.
#include "io/scheme_table.h"

#include <cstddef>

#include "io/stream_backends.h"
#include "platform/threads.h"

namespace vek {

namespace {

// Tables below this version are refused: their names have no known form.
constexpr uint16_t MIN_MODULE_TABLE_VERSION = 3;

SchemeEntry schemeRows[] = {
    {u"mem:", u"zrramn", 0, nullptr, nullptr, {SCHEME_UNSETTLED}, {0}},
    {nullptr, nullptr, 0, nullptr, nullptr, {SCHEME_SETTLED}, {0}},
};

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

// The first use of the row, by the thread that claimed it: load the module,
// ask it for its table, refuse a table of too low a version.
void SettleRow(SchemeEntry& row) {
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
    row.state.store(SCHEME_SETTLED, std::memory_order_release);
}

// Whether the row is settled once this returns: it is, unless the thread
// that claimed it is this one and never came back from the module's code,
// whose names then stay ordinary names for this thread rather than wait on
// itself.
bool WaitUntilSettled(SchemeEntry& row) {
    int32_t state = row.state.load(std::memory_order_acquire);
    if (state == SCHEME_SETTLED) return true;
    if (state == SCHEME_UNSETTLED) {
        int32_t expected = SCHEME_UNSETTLED;
        if (row.state.compare_exchange_strong(expected, SCHEME_SETTLING, std::memory_order_acquire)) {
            row.settler.store(PlatformThreadId(), std::memory_order_relaxed);
            SettleRow(row);
            return true;
        }
    }
    if (row.settler.load(std::memory_order_relaxed) == PlatformThreadId()) return false;
    while (row.state.load(std::memory_order_acquire) != SCHEME_SETTLED) PlatformYieldThread();
    return true;
}

}  // namespace

SchemeEntry* SchemeFind(const char16_t* name) {
    if (!name) return nullptr;
    for (SchemeEntry* row = schemeRows; row->prefix; ++row) {
        if (BeginsWith(name, row->prefix)) return row;
    }
    return nullptr;
}

SchemeEntry* SchemeLoad(const char16_t* name) {
    SchemeEntry* row = SchemeFind(name);
    return (row && WaitUntilSettled(*row) && row->table) ? row : nullptr;
}

}  // namespace vek
