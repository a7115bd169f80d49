// The warning box on POSIX systems: caption and text on stderr, written as
// one block so that messages of racing threads do not interleave.
#include "platform/warning_box.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

namespace vek {

void PlatformSystemWarningBox(const char* caption, const char* text, uint32_t) {
    char lineFeed[] = "\n";
    iovec parts[4] = {{const_cast<char*>(caption), std::strlen(caption)},
                      {lineFeed, 1},
                      {const_cast<char*>(text), std::strlen(text)},
                      {lineFeed, 1}};
    iovec* next = parts;
    int left = 4;
    while (left > 0) {
        ssize_t n = writev(STDERR_FILENO, next, left);
        if (n <= 0) return;  // nowhere to report that stderr is gone
        // Skip what was written, which may end inside a part.
        size_t done = size_t(n);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

}  // namespace vek
