// URLs: http, https and ftp through the system's Internet library, always
// read from its cache. The open first asks a cache-only session; when the
// resource is not cached it is downloaded once in full on a network session,
// which leaves it in the cache, and opened from the cache again. Reads and
// seeks then work on the cached copy; ftp seeks are emulated (url_ftp_seek).
//
// The library is loaded by each open that needs it, with a reference of the
// record's own that its release gives back. When loading fails once, no open
// tries again for the life of the process, and URL names go on to be tried
// as local files.
#include <atomic>
#include <cstring>

#include "io/memory.h"
#include "io/stream_backends.h"
#include "io/url_library.h"
#include "vekpng/codes.h"

namespace vek {

namespace {

constexpr char WININET_MODULE[] = "WININET";
constexpr char16_t AGENT[] = u"VekFile";
// The combination is offered one unit less than the buffer holds, so the
// buffer always ends in a terminator of ours.
constexpr size_t COMBINED_URL_UNITS = 1024;
constexpr uint32_t DOWNLOAD_BYTES = 32000;

// Set once loading the library has failed; only ever goes from clear to set,
// always with the same value, so racing threads need no lock.
std::atomic<bool> wininetUnavailable{false};

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

// `prefix` (lower case) in any case over exactly its length.
bool StartsWith(const char16_t* text, const char16_t* prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (AsciiLower(*text) != *prefix) return false;  // also stops at the text's terminator
    }
    return true;
}

bool HasUrlPrefix(const char16_t* text) {
    return StartsWith(text, u"http:") || StartsWith(text, u"https:") || StartsWith(text, u"ftp:");
}

size_t Units(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Downloads the URL once in full on a network session, discarding the data:
// what reaches the end of the transfer is in the cache afterwards. False
// when the URL did not open there.
bool FetchIntoCache(const IoHandle* record, const char16_t* url) {
    auto openSession = UrlLibraryProc<InternetOpenWFn>(record, "InternetOpenW");
    auto openUrl = UrlLibraryProc<InternetOpenUrlWFn>(record, "InternetOpenUrlW");
    auto read = UrlLibraryProc<InternetReadFileFn>(record, "InternetReadFile");
    auto close = UrlLibraryProc<InternetCloseHandleFn>(record, "InternetCloseHandle");
    if (!openSession || !openUrl || !read || !close) return false;
    void* buffer = VekMemAlloc(DOWNLOAD_BYTES, 0);
    if (!buffer) return false;
    bool opened = false;
    if (void* network = openSession(AGENT, 0, nullptr, nullptr, 0)) {
        if (void* download = openUrl(network, url, nullptr, 0, 0, 0)) {
            opened = true;
            uint32_t got = 0;
            while (read(download, buffer, DOWNLOAD_BYTES, &got) && got > 0) got = 0;
            close(download);
        }
        close(network);
    }
    VekMemFree(buffer);
    return opened;
}

}  // namespace

bool UrlAttempt(IoHandle* record, const char16_t* baseUrl, const char16_t* name) {
    if (!baseUrl) baseUrl = u"";
    if (!wininetUnavailable.load(std::memory_order_relaxed) && (baseUrl[0] || HasUrlPrefix(name))) {
        record->wininet = PlatformLoadSystemLibrary(WININET_MODULE);
        if (!record->wininet) wininetUnavailable.store(true, std::memory_order_relaxed);
    }
    auto combine = UrlLibraryProc<InternetCombineUrlWFn>(record, "InternetCombineUrlW");
    if (!combine) return false;
    char16_t combined[COMBINED_URL_UNITS] = {};
    uint32_t length = COMBINED_URL_UNITS - 1;
    if (!combine(baseUrl, name, combined, &length, 0)) return false;
    combined[COMBINED_URL_UNITS - 1] = 0;  // whatever the library wrote
    if (!HasUrlPrefix(combined)) return false;
    // The record keeps the URL for reopening; one that does not fit there is
    // not opened rather than cut short.
    const size_t units = Units(combined);
    if (units >= IO_NAME_UNITS) return false;

    auto openSession = UrlLibraryProc<InternetOpenWFn>(record, "InternetOpenW");
    if (!openSession) return false;
    record->session = openSession(AGENT, 0, nullptr, nullptr, INTERNET_FLAG_OFFLINE);
    if (!record->session) return false;
    auto openUrl = UrlLibraryProc<InternetOpenUrlWFn>(record, "InternetOpenUrlW");
    if (!openUrl) return false;
    record->urlHandle = openUrl(record->session, combined, nullptr, 0, 0, 0);
    if (!record->urlHandle) {
        if (!FetchIntoCache(record, combined)) return false;
        record->urlHandle = openUrl(record->session, combined, nullptr, 0, 0, 0);
        if (!record->urlHandle) return false;
    }
    if (StartsWith(combined, u"ftp:")) {
        record->ftpMode = 1;
        record->ftpPosition = 0;
        record->ftpSize = 0;
    }
    std::memcpy(record->name, combined, (units + 1) * sizeof(char16_t));
    return true;
}

int32_t UrlRead(IoHandle* record, void* buffer, int32_t count) {
    if (count < 0 || (!buffer && count > 0)) return VEK_E_INVALID_PARAM;
    // An ftp stream whose reopen failed has no URL left to read.
    if (!record->urlHandle) return VEK_E_GENERAL;
    if (!record->cachedReadFile && record->wininet) {
        record->cachedReadFile = PlatformSystemLibraryProc(record->wininet, "InternetReadFile");
    }
    auto read = reinterpret_cast<InternetReadFileFn>(record->cachedReadFile);
    if (!read) return VEK_E_GENERAL;
    uint32_t got = 0;
    if (!read(record->urlHandle, buffer, static_cast<uint32_t>(count), &got)) return VEK_E_GENERAL;
    if (got > static_cast<uint32_t>(count)) return VEK_E_GENERAL;  // more than the buffer holds: not believed
    if (record->ftpMode) {
        // Positions are signed 32-bit; a resource beyond that cannot be followed.
        if (int64_t(record->ftpPosition) + got > INT32_MAX) return VEK_E_GENERAL;
        record->ftpPosition += static_cast<int32_t>(got);
    }
    return static_cast<int32_t>(got);
}

int32_t UrlSeek(IoHandle* record, int32_t distance, int32_t origin) {
    if (record->ftpMode) return FtpSeek(record, distance, origin);
    if (!record->urlHandle) return VEK_E_GENERAL;
    const uint32_t moveMethod = origin == 1 ? 1u : origin == 2 ? 2u : 0u;
    if (!record->cachedSetFilePointer && record->wininet) {
        record->cachedSetFilePointer = PlatformSystemLibraryProc(record->wininet, "InternetSetFilePointer");
    }
    auto setFilePointer = reinterpret_cast<InternetSetFilePointerFn>(record->cachedSetFilePointer);
    if (!setFilePointer) return VEK_E_GENERAL;
    const uint32_t position = setFilePointer(record->urlHandle, distance, nullptr, moveMethod, 0);
    // 0xFFFFFFFF is the library's failure; any other position past 2^31 - 1
    // would read as an error code, and is one.
    if (position > uint32_t(INT32_MAX)) return VEK_E_GENERAL;
    return static_cast<int32_t>(position);
}

void UrlRelease(IoHandle* record) {
    if (!record->wininet) return;
    if (record->session) {
        if (auto close = UrlLibraryProc<InternetCloseHandleFn>(record, "InternetCloseHandle")) {
            if (record->urlHandle) close(record->urlHandle);
            close(record->session);
        }
    }
    record->urlHandle = nullptr;
    record->session = nullptr;
    PlatformSystemLibraryRelease(record->wininet);
    record->wininet = nullptr;
}

}  // namespace vek
