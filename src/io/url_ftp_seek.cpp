// Seeks on ftp streams. The library does not seek ftp resources, so the
// driver counts the bytes read since the resource was last opened
// (`ftpPosition`): a forward seek reads up to its target, a backward one
// reopens the resource and reads from its start, and the first seek from
// the end reads to the end once to learn the length (`ftpSize`).
//
// Every seek answers the position it reached, or -1 when it could not move:
// a target before the start is refused where it stands, and a stream whose
// reopen failed has lost its URL, so it fails every read and seek after.
#include "io/stream_backends.h"
#include "io/url_library.h"
#include "vekpng/codes.h"

namespace vek {

namespace {

constexpr int32_t SKIP_BYTES = 8192;

// Opens the record's URL afresh from the start. False when the functions are
// missing or the open failed; in the latter case the record has no URL handle
// left.
bool UrlReopen(IoHandle* record) {
    auto close = UrlLibraryProc<InternetCloseHandleFn>(record, "InternetCloseHandle");
    auto openUrl = UrlLibraryProc<InternetOpenUrlWFn>(record, "InternetOpenUrlW");
    if (!close || !openUrl || !record->url.urlHandle) return false;
    close(record->url.urlHandle);
    record->url.urlHandle = openUrl(record->url.session, record->name, nullptr, 0, UrlOpenFlags(record->name), 0);
    record->url.ftpPosition = 0;
    return record->url.urlHandle != nullptr;
}

// Reads forward until `ftpPosition` reaches target or a read yields nothing
// (the end of the resource, or a failed read).
void ReadForwardTo(IoHandle* record, int64_t target) {
    char skip[SKIP_BYTES];
    while (record->url.ftpPosition < target) {
        const int64_t remaining = target - record->url.ftpPosition;
        const int32_t request = remaining < SKIP_BYTES ? static_cast<int32_t>(remaining) : SKIP_BYTES;
        if (UrlRead(record, skip, request) <= 0) return;
    }
}

// Reads to the end in whole skip requests: the first that gives anything
// but a full request ends it. False when a read failed, since the length
// would then be wrong.
bool ReadToEnd(IoHandle* record) {
    char skip[SKIP_BYTES];
    for (;;) {
        const int32_t got = UrlRead(record, skip, SKIP_BYTES);
        if (got < 0) return false;
        if (got != SKIP_BYTES) return true;
    }
}

int32_t MoveTo(IoHandle* record, int64_t target) {
    if (target < 0) return VEK_E_GENERAL;
    if (target > INT32_MAX) target = INT32_MAX;  // reading stops at the end long before
    if (target < record->url.ftpPosition && !UrlReopen(record)) return VEK_E_GENERAL;
    ReadForwardTo(record, target);
    return record->url.ftpPosition;
}

}  // namespace

int32_t FtpSeek(IoHandle* record, int32_t distance, int32_t origin) {
    if (!record->url.urlHandle) return VEK_E_GENERAL;
    switch (origin) {
        case 1:
            return MoveTo(record, int64_t(record->url.ftpPosition) + distance);
        case 2:
            if (record->url.ftpSize == 0) {
                if (!ReadToEnd(record)) return VEK_E_GENERAL;
                record->url.ftpSize = record->url.ftpPosition;
                if (distance >= 0) return record->url.ftpPosition;  // stays at the end
            }
            return MoveTo(record, int64_t(record->url.ftpSize) + distance);
        default:
            return MoveTo(record, distance);
    }
}

}  // namespace vek
