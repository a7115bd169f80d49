// The system's Internet library as the URL backend uses it: the six
// functions it looks up by name, in the library's own calling forms (its
// handles are opaque addresses, its strings UTF-16), and the lookup itself.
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

// The session flag that serves only what is in the Internet cache.
constexpr uint32_t INTERNET_FLAG_OFFLINE = 0x01000000u;
// What InternetSetFilePointer answers when it fails.
constexpr uint32_t INTERNET_SEEK_FAILED = 0xFFFFFFFFu;

// A function of the record's library reference, or null when the record
// holds none or the library lacks the name. Looked up on every use: only the
// record's own reference keeps the library loaded.
template <typename Fn>
Fn UrlLibraryProc(const IoHandle* record, const char* name) {
    if (!record->wininet) return nullptr;
    return reinterpret_cast<Fn>(PlatformSystemLibraryProc(record->wininet, name));
}

// The seek of ftp streams (url_ftp_seek.cpp), which the URL seek hands over.
int32_t FtpSeek(IoHandle* record, int32_t distance, int32_t origin);

}  // namespace vek
