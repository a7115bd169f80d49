// The six functions of the Internet library that the driver looks up, in
// the library's own terms: a session is cache-only when opened with the
// offline flag and goes to the network otherwise; a URL opened on a network
// session is downloaded and stored in the cache, one opened on a cache-only
// session is its cached copy or nothing. Either way the handle reads and
// seeks the cached copy.
//
// Handles come back from callers, so each is looked up among the live ones
// before it is used; a stale or made-up handle fails the call.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "combine_url.h"
#include "text.h"
#include "transfer.h"
#include "url_cache.h"

namespace wininet {

namespace {

constexpr uint32_t FLAG_OFFLINE = 0x01000000u;
constexpr uint32_t SEEK_FAILED = 0xFFFFFFFFu;

enum class Kind { SESSION, URL };

struct InternetObject {
    Kind kind = Kind::SESSION;
    bool offline = false;  // sessions
    std::string agent;     // sessions
    CachedCopy copy;       // URLs
    uint64_t position = 0;
};

std::mutex liveLock;

// Built at its first use rather than when the library is loaded: threads that
// race the first load each call into the library as soon as their own load
// returns, and a function-local object is constructed exactly once whichever
// of them gets here first.
std::set<InternetObject*>& Live() {
    static std::set<InternetObject*> live;
    return live;
}

InternetObject* Find(void* handle, Kind kind) {
    std::lock_guard<std::mutex> guard(liveLock);
    auto it = Live().find(static_cast<InternetObject*>(handle));
    return (it != Live().end() && (*it)->kind == kind) ? *it : nullptr;
}

void* Add(InternetObject* object) {
    std::lock_guard<std::mutex> guard(liveLock);
    Live().insert(object);
    return object;
}

bool Remove(void* handle) {
    std::lock_guard<std::mutex> guard(liveLock);
    return Live().erase(static_cast<InternetObject*>(handle)) == 1;
}

}  // namespace

}  // namespace wininet

using wininet::InternetObject;
using wininet::Kind;

extern "C" {

void* InternetOpenW(const char16_t* agent, uint32_t /*accessType*/, const char16_t* /*proxy*/,
                    const char16_t* /*proxyBypass*/, uint32_t flags) {
    auto* session = new (std::nothrow) InternetObject;
    if (!session) return nullptr;
    session->offline = (flags & wininet::FLAG_OFFLINE) != 0;
    if (agent && !wininet::Utf16ToUtf8(agent, session->agent)) session->agent.clear();
    return wininet::Add(session);
}

void* InternetOpenUrlW(void* sessionHandle, const char16_t* url, const char16_t* /*headers*/,
                       uint32_t /*headersLength*/, uint32_t /*flags*/, uintptr_t /*context*/) {
    InternetObject* session = wininet::Find(sessionHandle, Kind::SESSION);
    std::string target;
    if (!session || !url || !wininet::Utf16ToUtf8(url, target) || target.empty()) return nullptr;
    if (!session->offline && !wininet::DownloadIntoCache(target, session->agent)) return nullptr;
    auto* stream = new (std::nothrow) InternetObject;
    if (!stream) return nullptr;
    stream->kind = Kind::URL;
    if (!wininet::CacheOpen(target, stream->copy)) {
        delete stream;
        return nullptr;
    }
    return wininet::Add(stream);
}

int32_t InternetReadFile(void* handle, void* buffer, uint32_t count, uint32_t* bytesRead) {
    InternetObject* stream = wininet::Find(handle, Kind::URL);
    if (!stream || !bytesRead || (!buffer && count > 0)) return 0;
    *bytesRead = 0;
    // Whole requests, short only at the end of the copy.
    uint32_t done = 0;
    while (done < count && stream->position < stream->copy.size) {
        uint64_t left = stream->copy.size - stream->position;
        size_t want = size_t(count - done) < left ? size_t(count - done) : size_t(left);
        ssize_t n = pread(stream->copy.fd, static_cast<char*>(buffer) + done, want,
                          off_t(stream->copy.dataStart + stream->position));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 0;
        if (n == 0) break;  // the file is shorter than it was: its end
        done += uint32_t(n);
        stream->position += uint64_t(n);
    }
    *bytesRead = done;
    return 1;
}

uint32_t InternetSetFilePointer(void* handle, int32_t distance, int32_t* distanceHigh, uint32_t moveMethod,
                                uintptr_t /*context*/) {
    InternetObject* stream = wininet::Find(handle, Kind::URL);
    if (!stream || moveMethod > 2) return wininet::SEEK_FAILED;
    int64_t move = distanceHigh ? int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distance)) : distance;
    int64_t from = moveMethod == 0 ? 0 : moveMethod == 1 ? int64_t(stream->position) : int64_t(stream->copy.size);
    // Both are far below 2^62, so the sum cannot overflow.
    if (move > (int64_t(1) << 62) || move < -(int64_t(1) << 62)) return wininet::SEEK_FAILED;
    int64_t target = from + move;
    if (target < 0) return wininet::SEEK_FAILED;
    if (!distanceHigh && target >= int64_t(wininet::SEEK_FAILED)) return wininet::SEEK_FAILED;
    stream->position = uint64_t(target);
    if (distanceHigh) *distanceHigh = int32_t(uint32_t(uint64_t(target) >> 32));
    return uint32_t(uint64_t(target));
}

int32_t InternetCombineUrlW(const char16_t* base, const char16_t* relative, char16_t* buffer, uint32_t* length,
                            uint32_t /*flags*/) {
    std::string base8, relative8;
    std::u16string combined;
    if (!relative || !length || !buffer) return 0;
    if (base && !wininet::Utf16ToUtf8(base, base8)) return 0;
    if (!wininet::Utf16ToUtf8(relative, relative8)) return 0;
    if (!wininet::Utf8ToUtf16(wininet::CombineUrl(base8, relative8), combined)) return 0;
    if (combined.size() + 1 > *length) {
        *length = uint32_t(combined.size() + 1);  // what it would take
        return 0;
    }
    std::memcpy(buffer, combined.c_str(), (combined.size() + 1) * sizeof(char16_t));
    *length = uint32_t(combined.size());
    return 1;
}

int32_t InternetCloseHandle(void* handle) {
    if (!wininet::Remove(handle)) return 0;
    auto* object = static_cast<InternetObject*>(handle);
    if (object->kind == Kind::URL) close(object->copy.fd);
    delete object;
    return 1;
}

}  // extern "C"
