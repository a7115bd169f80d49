// URLs: http, https and ftp through the system's Internet library, always
// read from its cache. The open first asks a cache-only session; when the
// resource is not cached it is downloaded once in full on a network session,
// which leaves it in the cache, and opened from the cache again. Reads and
// seeks then work on the cached copy; ftp seeks are emulated (url_ftp_seek).
//
// What the library hands over is checked before it is believed. The library
// gives a handle for any response that arrives, error pages included, and
// reports a transfer cut short by the server as an ordinary end: so an http
// or https handle counts only when its status is 200, and a download only
// when it brought as many bytes as its response announced. A response that
// fails the check is removed from the cache, so no later open serves it.
// A download that the library does not cache (a response that forbids it,
// https pages the user keeps out of the cache) is not lost: the bytes are
// kept, as they arrive, in a private temporary file of the driver's, which
// then serves the stream.
//
// The library is loaded once, by the first open that needs it, and kept for
// the life of the process: a system library need not be made to be unloaded
// and loaded again. When loading fails once, no open tries again, and URL
// names go on to be tried as local files.
//
// Threads opening one URL that is not yet cached take turns for the
// download (UrlDownloadTurn), so it is fetched once; the others then find it
// in the cache.
#include <atomic>
#include <cstring>

#include "io/stream_backends.h"
#include "io/url_library.h"
#include "memory/blocks.h"
#include "platform/temporary_file.h"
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
// The library, once loaded; the one reference the process keeps.
std::atomic<void*> wininetLibrary{nullptr};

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

bool IsHttp(const char16_t* url) { return StartsWith(url, u"http:") || StartsWith(url, u"https:"); }

size_t Units(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// The library, loaded at the first call. Two threads may load it at once:
// the one whose load is kept first wins, the other gives its own reference
// back, which leaves the library loaded.
void* InternetLibrary() {
    void* library = wininetLibrary.load(std::memory_order_acquire);
    if (library || wininetUnavailable.load(std::memory_order_relaxed)) return library;
    void* loaded = PlatformLoadSystemLibrary(WININET_MODULE);
    if (!loaded) {
        wininetUnavailable.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    void* kept = nullptr;
    if (wininetLibrary.compare_exchange_strong(kept, loaded, std::memory_order_acq_rel)) return loaded;
    PlatformSystemLibraryRelease(loaded);
    return kept;
}

// A 32-bit number the library reports for an http response; false when it
// has none to report (or no way to).
bool QueryNumber(const IoHandle* record, void* url, uint32_t what, uint32_t* value) {
    auto query = UrlLibraryProc<HttpQueryInfoWFn>(record, "HttpQueryInfoW");
    uint32_t length = sizeof *value;
    return query && query(url, what | HTTP_QUERY_FLAG_NUMBER, value, &length, nullptr) && length == sizeof *value;
}

// Whether a handle of `url` is the resource: for http and https, a response
// of status 200, and nothing else, not even when the status cannot be told.
bool IsTheResource(const IoHandle* record, void* handle, const char16_t* url) {
    uint32_t status = 0;
    return !IsHttp(url) || (QueryNumber(record, handle, HTTP_QUERY_STATUS_CODE, &status) && status == HTTP_STATUS_OK);
}

// Removes what the cache may keep of a response that was not the resource.
void ForgetCachedCopy(const IoHandle* record, const char16_t* url) {
    if (auto forget = UrlLibraryProc<DeleteUrlCacheEntryWFn>(record, "DeleteUrlCacheEntryW")) forget(url);
}

// Opens `url` on `session` and keeps the handle only when it is the resource.
void* OpenResource(const IoHandle* record, void* session, const char16_t* url) {
    auto openUrl = UrlLibraryProc<InternetOpenUrlWFn>(record, "InternetOpenUrlW");
    auto close = UrlLibraryProc<InternetCloseHandleFn>(record, "InternetCloseHandle");
    if (!openUrl || !close) return nullptr;
    void* handle = openUrl(session, url, nullptr, 0, UrlOpenFlags(url), 0);
    if (!handle || IsTheResource(record, handle, url)) return handle;
    close(handle);
    ForgetCachedCopy(record, url);
    return nullptr;
}

bool WriteAll(PlatformFile file, const void* bytes, uint32_t count) {
    uint32_t written = 0;
    return PlatformFileWrite(file, bytes, count, &written) && written == count;
}

// Reads a download to its end into `copy` (when there is one; a copy that
// cannot be written is given up, the download goes on). True when every read
// succeeded and, for http, the bytes are as many as the response announced.
bool ReadDownload(const IoHandle* record, void* download, const char16_t* url, void* buffer, PlatformFile* copy) {
    auto read = UrlLibraryProc<InternetReadFileFn>(record, "InternetReadFile");
    if (!read) return false;
    uint64_t total = 0;
    for (;;) {
        uint32_t got = 0;
        if (!read(download, buffer, DOWNLOAD_BYTES, &got) || got > DOWNLOAD_BYTES) return false;
        if (got == 0) break;
        total += got;
        if (total > uint64_t(INT32_MAX)) return false;  // positions are signed 32-bit
        if (*copy != PLATFORM_NO_FILE && !WriteAll(*copy, buffer, got)) {
            PlatformFileClose(*copy);
            *copy = PLATFORM_NO_FILE;
        }
    }
    uint32_t announced = 0;
    return !IsHttp(url) || !QueryNumber(record, download, HTTP_QUERY_CONTENT_LENGTH, &announced) ||
           total == announced;
}

// Downloads the URL once in full on a network session, which leaves it in
// the cache, and keeps the bytes in a private temporary file as well (*copy,
// PLATFORM_NO_FILE when none could be made) for when the cache does not keep
// them. False, with nothing kept anywhere, when the download did not open,
// was not the resource or did not arrive whole.
bool FetchIntoCache(const IoHandle* record, const char16_t* url, PlatformFile* copy) {
    *copy = PLATFORM_NO_FILE;
    auto openSession = UrlLibraryProc<InternetOpenWFn>(record, "InternetOpenW");
    auto close = UrlLibraryProc<InternetCloseHandleFn>(record, "InternetCloseHandle");
    if (!openSession || !close) return false;
    void* buffer = VekMemAlloc(DOWNLOAD_BYTES, 0);
    if (!buffer) return false;
    *copy = PlatformTemporaryFile();
    bool whole = false;
    if (void* network = openSession(AGENT, 0, nullptr, nullptr, 0)) {
        if (void* download = OpenResource(record, network, url)) {
            whole = ReadDownload(record, download, url, buffer, copy);
            close(download);
        }
        close(network);
    }
    VekMemFree(buffer);
    if (!whole) {
        ForgetCachedCopy(record, url);
        if (*copy != PLATFORM_NO_FILE) PlatformFileClose(*copy);
        *copy = PLATFORM_NO_FILE;
    }
    return whole;
}

// Makes the private copy the stream, from its start.
bool ServeCopy(IoHandle* record, PlatformFile copy) {
    uint32_t position = 0;
    if (!PlatformFileSeek(copy, 0, PLATFORM_SEEK_BEGIN, &position)) {
        PlatformFileClose(copy);
        return false;
    }
    record->url.copy = copy;
    return true;
}

// Opens the name (against the base URL) as a URL into the record's URL
// state: true when it did. A failure may leave a session behind, which the
// caller ends.
bool OpenUrl(IoHandle* record, const char16_t* baseUrl, const char16_t* name) {
    if (!baseUrl) baseUrl = u"";
    if (baseUrl[0] || HasUrlPrefix(name)) record->url.wininet = InternetLibrary();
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
    record->url.session = openSession(AGENT, 0, nullptr, nullptr, INTERNET_FLAG_OFFLINE);
    if (!record->url.session) return false;
    record->url.urlHandle = OpenResource(record, record->url.session, combined);
    if (!record->url.urlHandle) {
        UrlDownloadTurn turn(combined);
        // Another thread may have fetched it while this one waited.
        record->url.urlHandle = OpenResource(record, record->url.session, combined);
        if (!record->url.urlHandle) {
            PlatformFile copy = PLATFORM_NO_FILE;
            if (!FetchIntoCache(record, combined, &copy)) return false;
            record->url.urlHandle = OpenResource(record, record->url.session, combined);
            if (!record->url.urlHandle) {
                // Not in the cache: the bytes that arrived serve the stream.
                if (copy == PLATFORM_NO_FILE || !ServeCopy(record, copy)) return false;
            } else if (copy != PLATFORM_NO_FILE) {
                PlatformFileClose(copy);
            }
        }
    }
    if (record->url.urlHandle && StartsWith(combined, u"ftp:")) {
        record->url.ftpMode = true;
        record->url.ftpPosition = 0;
        record->url.ftpSize = 0;
    }
    std::memcpy(record->name, combined, (units + 1) * sizeof(char16_t));
    return true;
}

// Ends the URL's session and closes its private copy.
void UrlRelease(IoHandle* record) {
    if (record->url.copy != PLATFORM_NO_FILE) {
        PlatformFileClose(record->url.copy);
        record->url.copy = PLATFORM_NO_FILE;
    }
    if (!record->url.wininet) return;
    if (record->url.session) {
        if (auto close = UrlLibraryProc<InternetCloseHandleFn>(record, "InternetCloseHandle")) {
            if (record->url.urlHandle) close(record->url.urlHandle);
            close(record->url.session);
        }
    }
    record->url.urlHandle = nullptr;
    record->url.session = nullptr;
    record->url.wininet = nullptr;  // the process keeps the library
}

int32_t UrlClose(IoHandle* record) {
    IoHandleFree(record);
    return VEK_OK;
}

int32_t UrlWrite(IoHandle*, const void*, int32_t) { return VEK_E_ACCESS_DENIED; }  // URL streams are read-only

}  // namespace

uint32_t UrlOpenFlags(const char16_t* url) { return StartsWith(url, u"ftp:") ? INTERNET_FLAG_PASSIVE : 0; }

bool UrlAttempt(IoHandle* record, const char16_t* baseUrl, const char16_t* name) {
    record->url = IoUrlState{};
    record->url.copy = PLATFORM_NO_FILE;
    if (OpenUrl(record, baseUrl, name)) {
        record->ops = &IO_URL_OPS;
        return true;
    }
    // Nothing of the attempt stays: the name may go on as a local file.
    UrlRelease(record);
    return false;
}

int32_t UrlRead(IoHandle* record, void* buffer, int32_t count) {
    if (count < 0 || (!buffer && count > 0)) return VEK_E_INVALID_PARAM;
    if (record->url.copy != PLATFORM_NO_FILE) {
        uint32_t got = 0;
        if (!PlatformFileRead(record->url.copy, buffer, static_cast<uint32_t>(count), &got)) return VEK_E_GENERAL;
        return static_cast<int32_t>(got);
    }
    // An ftp stream whose reopen failed has no URL left to read.
    if (!record->url.urlHandle) return VEK_E_GENERAL;
    if (!record->url.cachedReadFile && record->url.wininet) {
        record->url.cachedReadFile = PlatformSystemLibraryProc(record->url.wininet, "InternetReadFile");
    }
    auto read = reinterpret_cast<InternetReadFileFn>(record->url.cachedReadFile);
    if (!read) return VEK_E_GENERAL;
    uint32_t got = 0;
    if (!read(record->url.urlHandle, buffer, static_cast<uint32_t>(count), &got)) return VEK_E_GENERAL;
    if (got > static_cast<uint32_t>(count)) return VEK_E_GENERAL;  // more than the buffer holds: not believed
    if (record->url.ftpMode) {
        // Positions are signed 32-bit; a resource beyond that cannot be followed.
        if (int64_t(record->url.ftpPosition) + got > INT32_MAX) return VEK_E_GENERAL;
        record->url.ftpPosition += static_cast<int32_t>(got);
    }
    return static_cast<int32_t>(got);
}

namespace {

int32_t UrlSeek(IoHandle* record, int32_t distance, int32_t origin) {
    if (record->url.ftpMode) return FtpSeek(record, distance, origin);
    const uint32_t moveMethod = origin == 1 ? 1u : origin == 2 ? 2u : 0u;
    if (record->url.copy != PLATFORM_NO_FILE) {
        // As the library's seek answers: the position, or -1 and no move.
        const PlatformFile copy = record->url.copy;
        uint32_t before = 0, position = 0;
        if (!PlatformFileSeek(copy, 0, PLATFORM_SEEK_CURRENT, &before) ||
            !PlatformFileSeek(copy, distance, int32_t(moveMethod), &position)) {
            return VEK_E_GENERAL;
        }
        if (position > uint32_t(INT32_MAX)) {
            PlatformFileSeek(copy, static_cast<int32_t>(before), PLATFORM_SEEK_BEGIN, &position);
            return VEK_E_GENERAL;
        }
        return static_cast<int32_t>(position);
    }
    if (!record->url.urlHandle) return VEK_E_GENERAL;
    if (!record->url.cachedSetFilePointer && record->url.wininet) {
        record->url.cachedSetFilePointer = PlatformSystemLibraryProc(record->url.wininet, "InternetSetFilePointer");
    }
    auto setFilePointer = reinterpret_cast<InternetSetFilePointerFn>(record->url.cachedSetFilePointer);
    if (!setFilePointer) return VEK_E_GENERAL;
    const uint32_t position = setFilePointer(record->url.urlHandle, distance, nullptr, moveMethod, 0);
    // 0xFFFFFFFF is the library's failure; any other position past 2^31 - 1
    // would read as an error code, and is one.
    if (position > uint32_t(INT32_MAX)) return VEK_E_GENERAL;
    return static_cast<int32_t>(position);
}

}  // namespace

const IoBackendOps IO_URL_OPS = {UrlClose, UrlWrite, UrlRead, UrlSeek, UrlRelease};

}  // namespace vek
