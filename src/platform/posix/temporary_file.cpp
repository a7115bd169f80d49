// Private temporary files on POSIX systems: an unnamed file in /tmp where the
// system makes one, else a file of a name no one else can have taken (mode
// 0600, created exclusively) that loses its name at once. The driver reads
// no setting, so the directory is the system's own.
#include "platform/temporary_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace vek {

namespace {

constexpr char TEMPORARY_DIRECTORY[] = "/tmp";

}  // namespace

PlatformFile PlatformTemporaryFile() {
    int fd = open(TEMPORARY_DIRECTORY, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    char pattern[] = "/tmp/vekpng-XXXXXX";
    fd = mkostemp(pattern, O_CLOEXEC);
    if (fd < 0) return PLATFORM_NO_FILE;
    unlink(pattern);
    return fd;
}

}  // namespace vek
