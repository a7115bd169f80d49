// Threads on POSIX systems: a default pthread mutex, which cannot fail to
// lock or unlock when used as the lock holder does.
#include "platform/threads.h"

#include <sched.h>

namespace vek {

void PlatformLockAcquire(PlatformLock& lock) { pthread_mutex_lock(&lock.mutex); }

void PlatformLockRelease(PlatformLock& lock) { pthread_mutex_unlock(&lock.mutex); }

void PlatformYieldThread() { sched_yield(); }

uintptr_t PlatformThreadId() { return static_cast<uintptr_t>(pthread_self()); }

}  // namespace vek
