// The system's Internet library as the URL backend uses it: the functions
// it looks up by name, in the library's own calling forms (its handles are
// opaque addresses, its strings UTF-16), and the lookup itself.
#pragma once

#include <cstdint>

#include "io/io_handle.h"
#include "platform/system_library.h"

namespace vek {

typedef void*(VEK_CALL* InternetOpenWFn)(const char16_t* agent, uint32_t accessType, const char16_t* proxy,
                                         const char16_t* proxyBypass, uint32_t flags);
typedef void*(VEK_CALL* InternetOpenUrlWFn)(void* session, const char16_t* url, const char16_t* headers,
                                            uint32_t headersLength, uint32_t flags, uintptr_t context);
typedef int32_t(VEK_CALL* InternetReadFileFn)(void* url, void* buffer, uint32_t count, uint32_t* bytesRead);
typedef uint32_t(VEK_CALL* InternetSetFilePointerFn)(void* url, int32_t distance, int32_t* distanceHigh,
                                                     uint32_t moveMethod, uintptr_t context);
typedef int32_t(VEK_CALL* InternetCombineUrlWFn)(const char16_t* base, const char16_t* relative, char16_t* buffer,
                                                 uint32_t* length, uint32_t flags);
typedef int32_t(VEK_CALL* InternetCloseHandleFn)(void* handle);
typedef int32_t(VEK_CALL* HttpQueryInfoWFn)(void* url, uint32_t infoLevel, void* buffer, uint32_t* length,
                                            uint32_t* index);
typedef int32_t(VEK_CALL* DeleteUrlCacheEntryWFn)(const char16_t* url);

// The session flag that serves only what is in the Internet cache.
constexpr uint32_t INTERNET_FLAG_OFFLINE = 0x01000000u;
// What InternetSetFilePointer answers when it fails.
constexpr uint32_t INTERNET_SEEK_FAILED = 0xFFFFFFFFu;
// The URL flag for passive ftp, which clients behind address translation need.
constexpr uint32_t INTERNET_FLAG_PASSIVE = 0x08000000u;
// HttpQueryInfoW: the response's status and announced length, as numbers.
constexpr uint32_t HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr uint32_t HTTP_QUERY_STATUS_CODE = 19;
constexpr uint32_t HTTP_QUERY_FLAG_NUMBER = 0x20000000u;
constexpr uint32_t HTTP_STATUS_OK = 200;

// A function of the record's library, or null when the record holds none or
// the library lacks the name.
template <typename Fn>
Fn UrlLibraryProc(const IoHandle* record, const char* name) {
    if (!record->url.wininet) return nullptr;
    return reinterpret_cast<Fn>(PlatformSystemLibraryProc(record->url.wininet, name));
}

// The seek of ftp streams (url_ftp_seek.cpp), which the URL seek hands over.
int32_t FtpSeek(IoHandle* record, int32_t distance, int32_t origin);

// The flags of every open of `url`: passive mode for ftp.
uint32_t UrlOpenFlags(const char16_t* url);

// Threads that fetch one URL at the same time take turns (url_download_turns.cpp):
// the first downloads it, the others wait and then find it in the cache.
// Different URLs never wait for each other; when too many URLs are being
// fetched at once, a fetch goes ahead without a turn.
class UrlDownloadTurn {
public:
    explicit UrlDownloadTurn(const char16_t* url);
    ~UrlDownloadTurn();
    UrlDownloadTurn(const UrlDownloadTurn&) = delete;
    UrlDownloadTurn& operator=(const UrlDownloadTurn&) = delete;

private:
    void* turn_;
};

}  // namespace vek
