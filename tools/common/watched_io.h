// An I/O function table that tells another thread whether a stream call is
// under way, and since when: a host that waits on a download can then say
// so instead of waiting in silence.
//
// The table's operations carry no context but a name or a handle, and the
// driver calls them on the thread that called it (it has no threads of its
// own). So the table passes every call to the inner table of the calling
// thread's current IoActivity, and marks that record while the call runs;
// a thread with no current record gets -4510 (invalid handle) for every call.
#pragma once

#include <atomic>
#include <cstdint>

#include "vekpng/iofns.h"

namespace vekhost {

struct IoActivity {
    IOFns inner{};
    // When the call under way began (SteadyMilliseconds), or 0 between calls.
    std::atomic<int64_t> callSince{0};
    // Calls finished so far.
    std::atomic<uint32_t> callsDone{0};
};

// Milliseconds of a clock that never goes back; never 0.
int64_t SteadyMilliseconds();

// The watched table: the version word of the tables it stands for (the
// names pass through untouched, so it takes the names the inner tables take).
IOFns WatchedIoTable(uint16_t version);

// Makes `activity` the calling thread's current record for the scope's life,
// and puts the previous one back at its end.
class IoActivityScope {
public:
    explicit IoActivityScope(IoActivity& activity);
    ~IoActivityScope();
    IoActivityScope(const IoActivityScope&) = delete;
    IoActivityScope& operator=(const IoActivityScope&) = delete;

private:
    IoActivity* previous_;
};

}  // namespace vekhost
