// The functions of the Internet library that the driver looks up, in the
// library's own terms: a session is cache-only when opened with the offline
// flag and goes to the network otherwise; a URL opened on a network session
// is downloaded (and cached, where transfer.h says), one opened on a
// cache-only session is its cached copy or nothing. Either way the handle
// reads and seeks its copy, and HttpQueryInfoW tells the status and the
// announced length of the response behind it.
//
// Handles come back from callers, so each is looked up among the live ones
// before it is used; a stale or made-up handle fails the call. A handle is a
// slot and a generation, as the driver's own stream handles are, so that the
// lookup of every read and seek takes no lock: only opening and closing a
// handle take the table's lock.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "combine_url.h"
#include "text.h"
#include "transfer.h"
#include "url_cache.h"

namespace wininet {

namespace {

constexpr uint32_t FLAG_OFFLINE = 0x01000000u;
constexpr uint32_t SEEK_FAILED = 0xFFFFFFFFu;
constexpr uint32_t QUERY_CONTENT_LENGTH = 5;
constexpr uint32_t QUERY_STATUS_CODE = 19;
constexpr uint32_t QUERY_FLAG_NUMBER = 0x20000000u;
constexpr uint32_t QUERY_LEVEL_MASK = 0x0000FFFFu;

enum class Kind { SESSION, URL };

struct InternetObject {
    Kind kind = Kind::SESSION;
    bool offline = false;  // sessions
    std::string agent;     // sessions
    CachedCopy copy;       // URLs
    bool http = false;     // URLs: an http or https resource
    uint64_t position = 0;
};

// ---- the table of live handles ----

constexpr uint32_t INDEX_BITS = 16;
constexpr uint32_t SLOT_LIMIT = 1u << INDEX_BITS;
constexpr uint32_t LAST_GENERATION = (1u << (31 - INDEX_BITS)) - 1;
constexpr uint32_t CHUNK_SLOTS = 256;
constexpr uint32_t NO_SLOT = SLOT_LIMIT;

struct Slot {
    std::atomic<uintptr_t> handle{0};  // the live handle of this slot, 0 when free
    std::atomic<InternetObject*> object{nullptr};
    uint32_t generation = 0;  // under the lock
    uint32_t nextFree = NO_SLOT;
};

std::mutex tableLock;
// Chunks are made as handles are opened and kept for the life of the
// library (which is never unloaded): a lookup may read one at any time.
std::atomic<Slot*> chunks[SLOT_LIMIT / CHUNK_SLOTS];
uint32_t slotsInUse = 0;
uint32_t freeHead = NO_SLOT, freeTail = NO_SLOT;

Slot* SlotAt(uint32_t index) {
    Slot* chunk = chunks[index / CHUNK_SLOTS].load(std::memory_order_acquire);
    return chunk ? &chunk[index % CHUNK_SLOTS] : nullptr;
}

InternetObject* Find(void* handle, Kind kind) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || value > uintptr_t(INT32_MAX)) return nullptr;
    Slot* slot = SlotAt(uint32_t(value) & (SLOT_LIMIT - 1));
    if (!slot || slot->handle.load(std::memory_order_acquire) != value) return nullptr;
    InternetObject* object = slot->object.load(std::memory_order_acquire);
    // Still the same handle after the object was read: the object is the one
    // opened with it, not that of a handle opened since in the same slot.
    if (slot->handle.load(std::memory_order_acquire) != value) return nullptr;
    return (object && object->kind == kind) ? object : nullptr;
}

// The object's new handle; null when 65,536 are open (the object is then
// the caller's to delete).
void* Add(InternetObject* object) {
    std::lock_guard<std::mutex> guard(tableLock);
    uint32_t index = freeHead;
    if (index != NO_SLOT) {
        freeHead = SlotAt(index)->nextFree;
        if (freeHead == NO_SLOT) freeTail = NO_SLOT;
    } else {
        if (slotsInUse == SLOT_LIMIT) return nullptr;
        std::atomic<Slot*>& chunk = chunks[slotsInUse / CHUNK_SLOTS];
        if (!chunk.load(std::memory_order_relaxed)) {
            Slot* made = new (std::nothrow) Slot[CHUNK_SLOTS];
            if (!made) return nullptr;
            chunk.store(made, std::memory_order_release);
        }
        index = slotsInUse++;
    }
    Slot* slot = SlotAt(index);
    slot->generation = slot->generation >= LAST_GENERATION ? 1 : slot->generation + 1;
    const uintptr_t value = (uintptr_t(slot->generation) << INDEX_BITS) | index;
    slot->object.store(object, std::memory_order_relaxed);
    slot->handle.store(value, std::memory_order_release);
    return reinterpret_cast<void*>(value);
}

// Withdraws a live handle; its object, or null for any other value.
InternetObject* Remove(void* handle) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == 0 || value > uintptr_t(INT32_MAX)) return nullptr;
    std::lock_guard<std::mutex> guard(tableLock);
    const uint32_t index = uint32_t(value) & (SLOT_LIMIT - 1);
    Slot* slot = SlotAt(index);
    if (!slot || slot->handle.load(std::memory_order_relaxed) != value) return nullptr;
    InternetObject* object = slot->object.load(std::memory_order_relaxed);
    slot->handle.store(0, std::memory_order_release);
    slot->object.store(nullptr, std::memory_order_release);
    slot->nextFree = NO_SLOT;
    if (freeTail == NO_SLOT) freeHead = index;
    else SlotAt(freeTail)->nextFree = index;
    freeTail = index;
    return object;
}

void* AddOrDelete(InternetObject* object) {
    void* handle = Add(object);
    if (handle) return handle;
    if (object->kind == Kind::URL) close(object->copy.fd);
    delete object;
    return nullptr;
}

bool IsHttpUrl(const std::string& url) {
    auto starts = [&url](const char* prefix) {
        for (size_t i = 0; prefix[i]; ++i)
            if (i >= url.size() || (url[i] | 0x20) != prefix[i]) return false;
        return true;
    };
    return starts("http:") || starts("https:");
}

// A number or its decimal text, in the caller's buffer of `*length` bytes.
int32_t AnswerQuery(uint64_t value, bool number, void* buffer, uint32_t* length) {
    if (number) {
        if (value > UINT32_MAX || *length < sizeof(uint32_t)) {
            *length = sizeof(uint32_t);
            return 0;
        }
        const uint32_t narrow = uint32_t(value);
        std::memcpy(buffer, &narrow, sizeof narrow);
        *length = sizeof narrow;
        return 1;
    }
    const std::string text = std::to_string(value);
    const uint32_t bytes = uint32_t((text.size() + 1) * sizeof(char16_t));
    if (*length < bytes) {
        *length = bytes;  // what it would take
        return 0;
    }
    char16_t* out = static_cast<char16_t*>(buffer);
    for (size_t i = 0; i < text.size(); ++i) out[i] = char16_t(text[i]);
    out[text.size()] = 0;
    *length = uint32_t(text.size() * sizeof(char16_t));
    return 1;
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
    return wininet::AddOrDelete(session);
}

void* InternetOpenUrlW(void* sessionHandle, const char16_t* url, const char16_t* /*headers*/,
                       uint32_t /*headersLength*/, uint32_t flags, uintptr_t /*context*/) {
    InternetObject* session = wininet::Find(sessionHandle, Kind::SESSION);
    std::string target;
    if (!session || !url || !wininet::Utf16ToUtf8(url, target) || target.empty()) return nullptr;
    auto* stream = new (std::nothrow) InternetObject;
    if (!stream) return nullptr;
    stream->kind = Kind::URL;
    stream->http = wininet::IsHttpUrl(target);
    const bool opened = session->offline ? wininet::CacheOpen(target, stream->copy)
                                         : wininet::Download(target, session->agent, flags, stream->copy);
    if (!opened) {
        delete stream;
        return nullptr;
    }
    return wininet::AddOrDelete(stream);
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

// The status and the announced length of an http or https response, as a
// number (HTTP_QUERY_FLAG_NUMBER) or as text; false for anything else, for
// an ftp handle, and for a length the response did not announce.
int32_t HttpQueryInfoW(void* handle, uint32_t infoLevel, void* buffer, uint32_t* length, uint32_t* index) {
    InternetObject* stream = wininet::Find(handle, Kind::URL);
    if (!stream || !stream->http || !length || (!buffer && *length > 0) || (index && *index != 0)) return 0;
    const bool number = (infoLevel & wininet::QUERY_FLAG_NUMBER) != 0;
    if ((infoLevel & ~(wininet::QUERY_LEVEL_MASK | wininet::QUERY_FLAG_NUMBER)) != 0) return 0;
    const wininet::ResponseInfo& response = stream->copy.response;
    switch (infoLevel & wininet::QUERY_LEVEL_MASK) {
        case wininet::QUERY_STATUS_CODE:
            return wininet::AnswerQuery(uint64_t(response.status), number, buffer, length);
        case wininet::QUERY_CONTENT_LENGTH:
            if (response.contentLength < 0) return 0;
            return wininet::AnswerQuery(uint64_t(response.contentLength), number, buffer, length);
        default:
            return 0;
    }
}

int32_t DeleteUrlCacheEntryW(const char16_t* url) {
    std::string target;
    if (!url || !wininet::Utf16ToUtf8(url, target)) return 0;
    return wininet::CacheDelete(target) ? 1 : 0;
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
    InternetObject* object = wininet::Remove(handle);
    if (!object) return 0;
    if (object->kind == Kind::URL) close(object->copy.fd);
    delete object;
    return 1;
}

}  // extern "C"
