// The warning box on POSIX systems: caption and text on stderr, written as
// one block so that messages of racing threads do not interleave.
#include "platform/warning_box.h"

#include <unistd.h>

#include <string>

namespace vek {

void PlatformSystemWarningBox(const char* caption, const char* text, uint32_t) {
    const std::string block = std::string(caption) + "\n" + text + "\n";
    size_t done = 0;
    while (done < block.size()) {
        ssize_t n = write(STDERR_FILENO, block.data() + done, block.size() - done);
        if (n <= 0) return;  // nowhere to report that stderr is gone
        done += size_t(n);
    }
}

}  // namespace vek
