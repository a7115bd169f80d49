/*
 * Forwards each I/O call to the table in the calling thread's current IoActivity and marks that
 * record while the call runs. IoActivityScope sets the record, the Watched functions all go
 * through Pass, and CallMark does the marking, so another thread can poll the record's atomics.
 */
#include "common/watched_io.h"

#include <chrono>

#include "vekpng/codes.h"

namespace vekhost {
namespace {

thread_local IoActivity* currentActivity = nullptr;

// Marks the record for the length of one call.
class CallMark {
public:
    // The time stored is at least 1, since 0 in callSince stands for no call under way.
    explicit CallMark(IoActivity& activity) : activity_(activity) {
        activity_.callSince.store(SteadyMilliseconds(), std::memory_order_relaxed);
    }
    // Runs after the inner function has returned. Relaxed order keeps each value whole but does
    // not promise that a reader sees both changes together.
    ~CallMark() {
        activity_.callSince.store(0, std::memory_order_relaxed);
        activity_.callsDone.fetch_add(1, std::memory_order_relaxed);
    }
    CallMark(const CallMark&) = delete;
    CallMark& operator=(const CallMark&) = delete;

private:
    IoActivity& activity_;
};

// One watched operation: the inner table's `slot`, called with `args`.
template <typename Slot, typename... Args>
int32_t Pass(Slot IOFns::*slot, Args... args) {
    // A call turned away here or for an empty slot leaves the record unmarked and uncounted.
    IoActivity* activity = currentActivity;
    if (!activity) return VEK_E_INVALID_HANDLE;
    Slot fn = activity->inner.*slot;
    if (!fn) return VEK_E_MISSING_FUNCTION;
    CallMark mark(*activity);
    return fn(args...);
}

int32_t VEK_CALL WatchedCreate(const void* name, int32_t format, int32_t argument, VekHostValue extra,
                               int32_t attributes) {
    return Pass(&IOFns::createFn, name, format, argument, extra, attributes);
}
int32_t VEK_CALL WatchedDelete(const void* name, int32_t argument) {
    return Pass(&IOFns::deleteFn, name, argument);
}
int32_t VEK_CALL WatchedOpen(const void* name, int32_t format, int32_t argument, const void* baseUrl,
                             int32_t flags) {
    return Pass(&IOFns::openFn, name, format, argument, baseUrl, flags);
}
int32_t VEK_CALL WatchedClose(int32_t handle) { return Pass(&IOFns::closeFn, handle); }
int32_t VEK_CALL WatchedWrite(int32_t handle, const void* buffer, int32_t count) {
    return Pass(&IOFns::writeFn, handle, buffer, count);
}
int32_t VEK_CALL WatchedRead(int32_t handle, void* buffer, int32_t count) {
    return Pass(&IOFns::readFn, handle, buffer, count);
}
int32_t VEK_CALL WatchedSeek(int32_t handle, int32_t distance, int32_t origin) {
    return Pass(&IOFns::seekFn, handle, distance, origin);
}

}  // namespace

int64_t SteadyMilliseconds() {
    using namespace std::chrono;
    // Fixed by the first call, which therefore returns about 1; a call 250 ms later returns about
    // 251.
    static const steady_clock::time_point start = steady_clock::now();
    return duration_cast<milliseconds>(steady_clock::now() - start).count() + 1;
}

IOFns WatchedIoTable(uint16_t version) {
    IOFns table{};
    table.version = version;
    table.createFn = WatchedCreate;
    table.deleteFn = WatchedDelete;
    table.openFn = WatchedOpen;
    table.closeFn = WatchedClose;
    table.writeFn = WatchedWrite;
    table.readFn = WatchedRead;
    table.seekFn = WatchedSeek;
    return table;
}

// Scopes nest, so they must end in reverse order on the thread that made them, and `activity` must
// outlive its scope.
IoActivityScope::IoActivityScope(IoActivity& activity) : previous_(currentActivity) { currentActivity = &activity; }

IoActivityScope::~IoActivityScope() { currentActivity = previous_; }

}  // namespace vekhost
