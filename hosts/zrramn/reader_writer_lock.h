// The reader-writer lock of the memory streams: usable from its static
// initialisation on, with the members std::shared_lock and std::unique_lock
// need.
//
// On Windows it is the system's slim reader/writer lock, which is all zeros
// until its first use and needs no setting up. std::shared_mutex is not used
// there: the toolchain's thread library builds it on a lock that it sets up
// at the first lock call, and the threads that lose the race for that first
// call get an error back, which std::shared_mutex drops, so they go on as if
// they held the lock. The first threads to use a freshly loaded module would
// then change its table of names together. Elsewhere std::shared_mutex is
// initialised statically and serves as it is.
#pragma once

#if !defined(_WIN32)
#include <shared_mutex>
#endif

namespace zrramn {

#if defined(_WIN32)

class ReaderWriterLock {
public:
    ReaderWriterLock() = default;
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

private:
    void* state_ = nullptr;  // an SRWLOCK, which SRWLOCK_INIT leaves 0
};

#else

using ReaderWriterLock = std::shared_mutex;

#endif

}  // namespace zrramn
