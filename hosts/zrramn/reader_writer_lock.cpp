// The slim reader/writer lock behind ReaderWriterLock on Windows; kept out
// of the header so that <windows.h> and its macros stay here.
#include "reader_writer_lock.h"

#if defined(_WIN32)

#include <windows.h>

namespace zrramn {

static_assert(sizeof(SRWLOCK) == sizeof(void*), "ReaderWriterLock holds an SRWLOCK");

void ReaderWriterLock::lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_)); }
void ReaderWriterLock::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&state_)); }
void ReaderWriterLock::lock_shared() { AcquireSRWLockShared(reinterpret_cast<PSRWLOCK>(&state_)); }
void ReaderWriterLock::unlock_shared() { ReleaseSRWLockShared(reinterpret_cast<PSRWLOCK>(&state_)); }

}  // namespace zrramn

#endif
