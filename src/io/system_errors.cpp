// System errors as host codes. The rows of the system's own values into the
// kinds below live in the platform layer (the Windows table, and the errno
// rows of the POSIX build).
#include "io/io_handle.h"
#include "vekpng/codes.h"

namespace vek {

int32_t MapSystemError(int32_t defaultCode) {
    switch (PlatformLastError()) {
        case SystemError::INVALID_PARAMETER:
            return VEK_E_INVALID_PARAM;
        case SystemError::NOT_FOUND:
            return VEK_E_NOT_FOUND;
        case SystemError::OUT_OF_RESOURCES:
            return VEK_E_OUT_OF_RESOURCES;
        case SystemError::ACCESS_DENIED:
            return VEK_E_ACCESS_DENIED;
        case SystemError::INVALID_HANDLE:
            return VEK_E_INVALID_HANDLE;
        case SystemError::LOCK_VIOLATION:
            return VEK_E_LOCK_VIOLATION;
        case SystemError::SHARING_BUFFER_EXCEEDED:
            return VEK_E_SHARING_BUFFER;
        case SystemError::DISK_FULL:  // has a code only where a write says so
        case SystemError::OTHER:
            break;
    }
    return defaultCode;
}

}  // namespace vek
