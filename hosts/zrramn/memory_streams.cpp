// Memory streams that behave as the driver's local files do, so that the
// codec cannot tell one from the other:
// - access and sharing come from the open flags as the local file reads them
//   (bits 0-1 access, bits 4-7 sharing), and a new handle is refused when it
//   and a handle already open do not admit each other's access;
// - a handle opened for writing starts read-only and takes its write access
//   at the first write, which fails with -4505 (and leaves the handle
//   readable) when the stream is read-only or shared against writing;
// - create makes a stream or empties an existing one; attribute bit 0 marks
//   it read-only and bit 15 refuses an existing one;
// - positions and lengths stay within 0 to 2^31 - 1, like a local file's;
//   seeks may go past the end and a write there fills the gap with zeros
//   (an empty write there changes nothing);
// - a stream with handles open, or marked read-only, cannot be deleted.
//
// All streams together, names included, hold at most the bound; a write
// past it is refused whole with -4509.
#include "memory_streams.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "vekpng/codes.h"
#include "vekpng/iofns.h"
#include "vekpng/zrramn.h"

namespace zrramn {

namespace {

constexpr uint32_t ACCESS_READ = 1;
constexpr uint32_t ACCESS_WRITE = 2;
constexpr uint32_t SHARE_READ = 1;
constexpr uint32_t SHARE_WRITE = 2;
constexpr int32_t MAX_OPEN_HANDLES = 65536;
constexpr int64_t MAX_POSITION = INT32_MAX;

struct Handle;

struct Stream {
    std::vector<uint8_t> bytes;
    bool readOnly = false;
    std::vector<const Handle*> open;  // the handles open on it
};

struct Handle {
    Stream* stream = nullptr;  // map nodes stay where they are while the stream lives
    uint32_t access = 0;       // what the handle may do now
    uint32_t savedAccess = 0;  // what its open asked for
    uint32_t share = 0;
    bool lazyWrite = false;    // write access still to be taken at the first write
    int32_t position = 0;
};

struct Store {
    std::mutex lock;
    std::map<std::u16string, Stream> streams;
    std::map<int32_t, Handle> handles;
    int32_t nextHandle = 1;
    int64_t total = 0;  // bytes of all streams, names included
    int64_t limit = VEK_RAM_DEFAULT_LIMIT;
};

Store store;

int64_t NameBytes(const std::u16string& name) { return int64_t(name.size() * sizeof(char16_t)); }

uint32_t AccessFromFlags(int32_t openFlags) {
    switch (openFlags & 3) {
        case 0:
            return ACCESS_READ;
        case 1:
            return ACCESS_WRITE;
        default:
            return ACCESS_READ | ACCESS_WRITE;
    }
}

uint32_t ShareFromFlags(int32_t openFlags) {
    switch (openFlags & 0xF0) {
        case VEK_SHARE_NONE:
            return 0;
        case VEK_SHARE_READ:
            return SHARE_READ;
        case VEK_SHARE_WRITE:
            return SHARE_WRITE;
        default:
            return SHARE_READ | SHARE_WRITE;
    }
}

// Whether a handle with `access` and `share` can stand beside every other
// handle open on the stream (`self` excepted).
bool Admitted(const Stream* stream, uint32_t access, uint32_t share, const Handle* self) {
    for (const Handle* open : stream->open) {
        const Handle& other = *open;
        if (&other == self) continue;
        if ((access & ACCESS_READ) && !(other.share & SHARE_READ)) return false;
        if ((access & ACCESS_WRITE) && !(other.share & SHARE_WRITE)) return false;
        if ((other.access & ACCESS_READ) && !(share & SHARE_READ)) return false;
        if ((other.access & ACCESS_WRITE) && !(share & SHARE_WRITE)) return false;
    }
    return true;
}

Handle* FindHandle(int32_t handle) {
    auto found = store.handles.find(handle);
    return found == store.handles.end() ? nullptr : &found->second;
}

// A new handle on the stream; -4523 when too many are open.
int32_t Issue(Stream& stream, const Handle& fields) {
    if (store.handles.size() >= size_t(MAX_OPEN_HANDLES)) return VEK_E_OUT_OF_RESOURCES;
    while (store.handles.count(store.nextHandle)) {
        store.nextHandle = store.nextHandle == INT32_MAX ? 1 : store.nextHandle + 1;
    }
    const int32_t handle = store.nextHandle;
    store.nextHandle = store.nextHandle == INT32_MAX ? 1 : store.nextHandle + 1;
    stream.open.reserve(stream.open.size() + 1);  // so that nothing below can fail
    Handle& issued = store.handles[handle];
    issued = fields;
    issued.stream = &stream;
    stream.open.push_back(&issued);
    return handle;
}

// Empties a stream in place; its handles stay open on it.
void Empty(Stream& stream) {
    store.total -= int64_t(stream.bytes.size());
    std::vector<uint8_t>().swap(stream.bytes);
}

// Makes room for the stream to reach `length` bytes, zeros in any gap; false
// past the bound.
bool Grow(Stream& stream, int64_t length) {
    const int64_t growth = length - int64_t(stream.bytes.size());
    if (growth <= 0) return true;
    if (store.total + growth > store.limit) return false;
    stream.bytes.resize(size_t(length));
    store.total += growth;
    return true;
}

// Takes the write access a handle's open asked for, as the local file
// reopens at the first write. Refused (the stream is read-only, or another
// handle shares it against writing), the handle stays read-only and asks
// for no more than that from then on.
bool TakeWriteAccess(Handle& handle) {
    if ((handle.savedAccess & ACCESS_WRITE) &&
        (handle.stream->readOnly || !Admitted(handle.stream, handle.savedAccess, handle.share, &handle))) {
        handle.savedAccess = ACCESS_READ;
        handle.access = ACCESS_READ;
        return false;
    }
    handle.access = handle.savedAccess;
    return true;
}

// Runs `step` under the store's lock, with running out of memory as -4500.
template <class Step>
int32_t Locked(Step step) {
    try {
        std::lock_guard<std::mutex> guard(store.lock);
        return step();
    } catch (const std::bad_alloc&) {
        return VEK_E_NO_MEMORY;
    }
}

}  // namespace

int32_t StreamCreate(const std::u16string& name, int32_t attributes) {
    return Locked([&]() -> int32_t {
        const uint32_t access = (attributes & VEK_ATTR_READONLY) ? ACCESS_READ : ACCESS_READ | ACCESS_WRITE;
        const uint32_t share = SHARE_READ | SHARE_WRITE;
        // Refused before anything changes: an existing stream is not emptied for nothing.
        if (store.handles.size() >= size_t(MAX_OPEN_HANDLES)) return VEK_E_OUT_OF_RESOURCES;
        auto found = store.streams.find(name);
        if (found != store.streams.end()) {
            Stream& stream = found->second;
            if (attributes & VEK_ATTR_CREATE_NEW) return VEK_E_CREATE_FAILED;
            if (stream.readOnly) return VEK_E_ACCESS_DENIED;
            if (!Admitted(&stream, access, share, nullptr)) return VEK_E_CREATE_FAILED;
            Empty(stream);
            stream.readOnly = (attributes & VEK_ATTR_READONLY) != 0;
            return Issue(stream, Handle{nullptr, access, access, share, false, 0});
        }
        if (store.total + NameBytes(name) > store.limit) return VEK_E_DISK_FULL;
        Stream& stream = store.streams[name];
        store.total += NameBytes(name);
        stream.readOnly = (attributes & VEK_ATTR_READONLY) != 0;
        return Issue(stream, Handle{nullptr, access, access, share, false, 0});
    });
}

int32_t StreamOpen(const std::u16string& name, int32_t openFlags) {
    return Locked([&]() -> int32_t {
        auto found = store.streams.find(name);
        if (found == store.streams.end()) return VEK_E_NOT_FOUND;
        const uint32_t asked = AccessFromFlags(openFlags);
        const uint32_t share = ShareFromFlags(openFlags);
        // Write access waits for the first write, so the open itself only reads.
        const bool lazy = (asked & ACCESS_WRITE) != 0;
        const uint32_t access = lazy ? ACCESS_READ : asked;
        if (!Admitted(&found->second, access, share, nullptr)) return VEK_E_OPEN_FAILED;
        return Issue(found->second, Handle{nullptr, access, asked, share, lazy, 0});
    });
}

int32_t StreamClose(int32_t handle) {
    return Locked([&]() -> int32_t {
        auto found = store.handles.find(handle);
        if (found == store.handles.end()) return VEK_E_INVALID_HANDLE;
        std::vector<const Handle*>& open = found->second.stream->open;
        auto at = std::find(open.begin(), open.end(), &found->second);
        if (at != open.end()) open.erase(at);
        store.handles.erase(found);
        return VEK_OK;
    });
}

int32_t StreamRead(int32_t handle, void* buffer, int32_t count) {
    return Locked([&]() -> int32_t {
        Handle* open = FindHandle(handle);
        if (!open) return VEK_E_INVALID_HANDLE;
        if (count < 0 || (!buffer && count > 0)) return VEK_E_INVALID_PARAM;
        if (!(open->access & ACCESS_READ)) return VEK_E_ACCESS_DENIED;
        const std::vector<uint8_t>& bytes = open->stream->bytes;
        const int64_t left = int64_t(bytes.size()) - open->position;
        const int32_t n = left <= 0 ? 0 : int32_t(std::min<int64_t>(left, count));
        if (n > 0) std::memcpy(buffer, bytes.data() + open->position, size_t(n));
        open->position += n;
        return n;
    });
}

int32_t StreamWrite(int32_t handle, const void* buffer, int32_t count) {
    return Locked([&]() -> int32_t {
        Handle* open = FindHandle(handle);
        if (!open) return VEK_E_INVALID_HANDLE;
        if (count < 0 || (!buffer && count > 0)) return VEK_E_INVALID_PARAM;
        if (open->lazyWrite && !TakeWriteAccess(*open)) return VEK_E_WRITE_FAILED;
        if (!(open->access & ACCESS_WRITE)) return VEK_E_ACCESS_DENIED;
        // An empty write, like a file's, neither moves nor grows anything.
        const int64_t end = int64_t(open->position) + count;
        if (count > 0) {
            if (end > MAX_POSITION || !Grow(*open->stream, end)) return VEK_E_DISK_FULL;
            std::memcpy(open->stream->bytes.data() + open->position, buffer, size_t(count));
        }
        open->position = int32_t(end);
        open->lazyWrite = false;
        return VEK_OK;
    });
}

int32_t StreamSeek(int32_t handle, int32_t distance, int32_t origin) {
    return Locked([&]() -> int32_t {
        Handle* open = FindHandle(handle);
        if (!open) return VEK_E_INVALID_HANDLE;
        int64_t base = 0;
        switch (origin) {
            case 0:
                break;
            case 1:
                base = open->position;
                break;
            case 2:
                base = int64_t(open->stream->bytes.size());
                break;
            default:
                return VEK_E_INVALID_PARAM;
        }
        // Before the start, or past what a position can say: the position stays.
        const int64_t target = base + distance;
        if (target < 0 || target > MAX_POSITION) return VEK_E_SEEK_FAILED;
        open->position = int32_t(target);
        return open->position;
    });
}

int32_t StreamDelete(const std::u16string& name) {
    return Locked([&]() -> int32_t {
        auto found = store.streams.find(name);
        if (found == store.streams.end()) return VEK_E_NOT_FOUND;
        if (found->second.readOnly) return VEK_E_ACCESS_DENIED;
        if (!found->second.open.empty()) return VEK_E_DELETE_FAILED;
        Empty(found->second);
        store.total -= NameBytes(name);
        store.streams.erase(found);
        return VEK_OK;
    });
}

int32_t StreamPut(const std::u16string& name, const void* bytes, int32_t count) {
    return Locked([&]() -> int32_t {
        if (count < 0 || (!bytes && count > 0)) return VEK_E_INVALID_PARAM;
        auto found = store.streams.find(name);
        const bool existed = found != store.streams.end();
        if (existed && (found->second.readOnly || !found->second.open.empty())) return VEK_E_ACCESS_DENIED;
        // The new bytes replace the old ones; a new stream adds its name.
        const int64_t change = existed ? -int64_t(found->second.bytes.size()) : NameBytes(name);
        if (store.total + change + count > store.limit) return VEK_E_DISK_FULL;
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
        Stream& stream = existed ? found->second : store.streams[name];
        if (existed) {
            Empty(stream);
        } else {
            store.total += NameBytes(name);
        }
        stream.bytes.swap(copy);
        store.total += count;
        return VEK_OK;
    });
}

int32_t StreamGet(const std::u16string& name, void* buffer, int32_t capacity) {
    return Locked([&]() -> int32_t {
        if (capacity < 0 || (!buffer && capacity > 0)) return VEK_E_INVALID_PARAM;
        auto found = store.streams.find(name);
        if (found == store.streams.end()) return VEK_E_NOT_FOUND;
        const std::vector<uint8_t>& bytes = found->second.bytes;
        const size_t n = std::min(bytes.size(), size_t(capacity));
        if (n > 0) std::memcpy(buffer, bytes.data(), n);
        return int32_t(bytes.size());
    });
}

int32_t StreamSetLimit(int32_t bytes) {
    return Locked([&]() -> int32_t {
        if (bytes < 0) return VEK_E_INVALID_PARAM;
        const int64_t previous = store.limit;
        store.limit = bytes;
        return int32_t(previous);
    });
}

int32_t StreamTotal() {
    return Locked([&]() -> int32_t { return int32_t(store.total); });
}

}  // namespace zrramn
