// What the driver needs of threads: a lock for the few process-wide tables
// that take one, a way to let another thread run, and the calling thread's
// identity. Built on the system's own primitives and statically
// initialised: nothing to set up at load or tear down at unload, and no
// thread runtime that would take thread-local slots at every load of the
// module and never give them back, as the standard library's mutex brings
// on Windows.
#pragma once

#include <cstdint>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace vek {

// A process-wide lock, usable from its static initialisation on.
struct PlatformLock {
#if defined(_WIN32)
    void* state = nullptr;  // an SRWLOCK, which SRWLOCK_INIT leaves 0
#else
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
#endif
};

void PlatformLockAcquire(PlatformLock& lock);
void PlatformLockRelease(PlatformLock& lock);

// Holds the lock for the length of a scope.
class PlatformLockHold {
public:
    explicit PlatformLockHold(PlatformLock& lock) : lock_(lock) { PlatformLockAcquire(lock_); }
    ~PlatformLockHold() { PlatformLockRelease(lock_); }
    PlatformLockHold(const PlatformLockHold&) = delete;
    PlatformLockHold& operator=(const PlatformLockHold&) = delete;

private:
    PlatformLock& lock_;
};

// Gives the rest of the calling thread's time slice to another thread.
void PlatformYieldThread();

// The system's identity of the calling thread, never 0.
uintptr_t PlatformThreadId();

}  // namespace vek
