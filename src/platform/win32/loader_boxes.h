// The Windows loader's error boxes kept away from the loads of the calling
// thread, for the length of a scope: a missing file or a library that fails
// to start is an ordinary outcome for the driver, not a question for the
// user. Only the calling thread's mode changes, and only for the scope; the
// process's mode stays the host's, whatever other threads do meanwhile.
#pragma once

#include <windows.h>

namespace vek {

class QuietLoaderBoxes {
public:
    QuietLoaderBoxes() {
        changed_ = SetThreadErrorMode(GetThreadErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX,
                                      &previous_) != 0;
    }
    ~QuietLoaderBoxes() {
        if (changed_) SetThreadErrorMode(previous_, nullptr);
    }
    QuietLoaderBoxes(const QuietLoaderBoxes&) = delete;
    QuietLoaderBoxes& operator=(const QuietLoaderBoxes&) = delete;

private:
    DWORD previous_ = 0;
    bool changed_ = false;
};

}  // namespace vek
