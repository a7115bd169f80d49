// Threads on Windows: a slim reader/writer lock taken exclusively.
#include "platform/threads.h"

#include <windows.h>

namespace vek {

static_assert(sizeof(SRWLOCK) == sizeof(void*), "PlatformLock holds an SRWLOCK");

void PlatformLockAcquire(PlatformLock& lock) { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock.state)); }

void PlatformLockRelease(PlatformLock& lock) { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock.state)); }

void PlatformYieldThread() {
    if (!SwitchToThread()) Sleep(0);
}

uintptr_t PlatformThreadId() { return GetCurrentThreadId(); }

}  // namespace vek
