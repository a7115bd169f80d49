/*
 * Keeps named byte streams in memory and offers them through an IOFns table of create, open,
 * delete, close, read, write and seek functions. Names lead to shared Stream objects and handle
 * numbers to a Handle with its own position, all in one Registry behind one lock. Calls on a
 * stream are counted first and then checked against the faults set for it, so a chosen call can be
 * made to fail. Create, open and delete calls are also recorded with their arguments and result.
 * The MemoryStream functions at the end fill, inspect and reset this state from outside the table.
 */
#include "common/memory_stream.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "utf8_text.h"
#include "vekpng/codes.h"

namespace vekhost {

namespace {

// Shared by the registry and by every open handle, so the bytes outlive the removal of the name
// until the last handle is closed.
struct Stream {
    bool present = false;  // false: only faults set so far, or deleted
    std::vector<uint8_t> bytes;
    MemoryFaults faults;
    MemoryStreamStats stats;
};

struct Handle {
    std::shared_ptr<Stream> stream;
    // Belongs to this handle alone; it may lie past the end of the bytes after a Seek or when the
    // stream is emptied by a new create.
    int64_t position = 0;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<Stream>> streams;
    std::map<int32_t, Handle> handles;
    // Starts at 1, so 0 is never a valid handle.
    int32_t nextHandle = 1;
    std::vector<MemoryCall> calls;
};

Registry& TheRegistry() {
    // Built on first use, which the language makes safe between threads; every function that takes
    // the registry as a parameter expects its caller to hold the lock.
    static Registry registry;
    return registry;
}

// Whether the n-th call (already counted) falls into the fault's range.
bool Hits(int32_t n, int32_t at, int32_t count) {
    // Calls count from 1, and an `at` of 0 or less sets no fault. With at 3 and count 2, calls 3
    // and 4 fail; a count of 0 or less fails every call from the third on.
    if (at <= 0 || n < at) return false;
    return count <= 0 || n < at + count;
}

std::shared_ptr<Stream>& Entry(Registry& r, const std::string& name) {
    // Makes an absent stream when the name is new, so faults can be set and creates counted before
    // the stream exists. The reference is to the map's own slot.
    auto& slot = r.streams[name];
    if (!slot) slot = std::make_shared<Stream>();
    return slot;
}

Handle* FindHandle(Registry& r, int32_t handle) {
    auto it = r.handles.find(handle);
    return it == r.handles.end() ? nullptr : &it->second;
}

int32_t Issue(Registry& r, const std::shared_ptr<Stream>& stream) {
    // Numbers are not reused before a reset, so a closed handle stays invalid instead of reaching
    // another stream.
    if (r.nextHandle == INT32_MAX) return VEK_E_OUT_OF_RESOURCES;
    int32_t handle = r.nextHandle++;
    r.handles[handle] = Handle{stream, 0};
    return handle;
}

size_t NarrowLength(const char* text) { return std::strlen(text); }

std::u16string WideText(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return std::u16string(text, n);
}

// Fills the record's name from the table's own form and gives the UTF-8 key.
std::string NameOf(MemoryCall& call, const void* name, bool wide) {
    call.wide = wide;
    // A null name gives the empty key, which an empty name gives too, so callers test the pointer
    // itself.
    if (!name) return std::string();
    if (wide) {
        call.wideName = WideText(static_cast<const char16_t*>(name));
        return MemoryStreamUtf8(call.wideName);
    }
    const char* narrow = static_cast<const char*>(name);
    call.narrowName.assign(narrow, NarrowLength(narrow));
    // Narrow bytes are the key as they stand, so a non-ASCII name meets its wide form only if the
    // narrow one is UTF-8.
    return call.narrowName;
}

int32_t CreateCommon(bool wide, const void* name, int32_t formatCode, int32_t openArgument,
                     VekHostValue extraValue, int32_t attributes) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    MemoryCall call;
    call.kind = MemoryCallKind::Create;
    call.formatCode = formatCode;
    call.openArgument = openArgument;
    call.extraValue = extraValue;
    call.flags = attributes;
    std::string key = NameOf(call, name, wide);
    int32_t result;
    if (!name) {
        result = VEK_E_INVALID_PARAM;
    } else {
        std::shared_ptr<Stream>& stream = Entry(r, key);
        // Counted before the fault test, so failed attempts have numbers too. Creates and opens
        // share the `open` fault but count apart: at 2 hits the second create and also the second
        // open.
        int32_t n = ++stream->stats.creates;
        if (Hits(n, stream->faults.open.at, stream->faults.open.count)) {
            result = stream->faults.open.code;
        } else if (stream->present && (attributes & VEK_ATTR_CREATE_NEW)) {
            result = VEK_E_CREATE_FAILED;
        } else {
            stream->present = true;
            // Emptied in place, so handles already open on the stream see it empty as well, while
            // their positions stay.
            stream->bytes.clear();
            result = Issue(r, stream);
        }
    }
    call.result = result;
    // Failed calls are recorded as well, those with a null name included.
    r.calls.push_back(call);
    return result;
}

int32_t OpenCommon(bool wide, const void* name, int32_t formatCode, int32_t openArgument, const void* baseUrl,
                   int32_t openFlags) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    MemoryCall call;
    call.kind = MemoryCallKind::Open;
    call.formatCode = formatCode;
    call.openArgument = openArgument;
    call.baseUrl = baseUrl;
    call.flags = openFlags;
    std::string key = NameOf(call, name, wide);
    int32_t result;
    auto it = r.streams.find(key);
    if (!name) {
        result = VEK_E_INVALID_PARAM;
    } else if (it == r.streams.end() || !it->second->present) {
        // Not counted as an open, so a missing stream does not use up the number a fault waits
        // for.
        result = VEK_E_NOT_FOUND;
    } else {
        Stream& stream = *it->second;
        int32_t n = ++stream.stats.opens;
        // On a fault no handle is issued, so there is nothing to close.
        result = Hits(n, stream.faults.open.at, stream.faults.open.count) ? stream.faults.open.code
                                                                           : Issue(r, it->second);
    }
    call.result = result;
    r.calls.push_back(call);
    return result;
}

int32_t DeleteCommon(bool wide, const void* name, int32_t deleteArgument) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    MemoryCall call;
    call.kind = MemoryCallKind::Delete;
    call.flags = deleteArgument;
    std::string key = NameOf(call, name, wide);
    auto it = r.streams.find(key);
    int32_t result = VEK_E_NOT_FOUND;
    // Erasing the entry drops its faults and counts too; a later create under the name starts with
    // neither.
    if (name && it != r.streams.end() && it->second->present) {
        // Handles still open keep the bytes they have.
        r.streams.erase(it);
        result = VEK_OK;
    }
    call.result = result;
    r.calls.push_back(call);
    return result;
}

// The table holds plain function pointers with no room for context, so the width of the name is
// fixed by which of these functions is put in it.
int32_t VEK_CALL CreateWide(const void* name, int32_t formatCode, int32_t openArgument, VekHostValue extraValue,
                            int32_t attributes) {
    return CreateCommon(true, name, formatCode, openArgument, extraValue, attributes);
}
int32_t VEK_CALL OpenWide(const void* name, int32_t formatCode, int32_t openArgument, const void* baseUrl,
                          int32_t openFlags) {
    return OpenCommon(true, name, formatCode, openArgument, baseUrl, openFlags);
}
int32_t VEK_CALL DeleteWide(const void* name, int32_t deleteArgument) { return DeleteCommon(true, name, deleteArgument); }

int32_t VEK_CALL CreateNarrow(const void* name, int32_t formatCode, int32_t openArgument, VekHostValue extraValue,
                              int32_t attributes) {
    return CreateCommon(false, name, formatCode, openArgument, extraValue, attributes);
}
int32_t VEK_CALL OpenNarrow(const void* name, int32_t formatCode, int32_t openArgument, const void* baseUrl,
                            int32_t openFlags) {
    return OpenCommon(false, name, formatCode, openArgument, baseUrl, openFlags);
}
int32_t VEK_CALL DeleteNarrow(const void* name, int32_t deleteArgument) {
    return DeleteCommon(false, name, deleteArgument);
}

int32_t VEK_CALL Close(int32_t handle) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.handles.find(handle);
    if (it == r.handles.end()) return VEK_E_INVALID_HANDLE;
    ++it->second.stream->stats.closes;
    // Closing again gives VEK_E_INVALID_HANDLE. If the name was deleted and this was the last
    // handle, the bytes are freed here.
    r.handles.erase(it);
    return VEK_OK;
}

int32_t VEK_CALL Write(int32_t handle, const void* buffer, int32_t count) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    Handle* h = FindHandle(r, handle);
    if (!h) return VEK_E_INVALID_HANDLE;
    Stream& s = *h->stream;
    int32_t n = ++s.stats.writes;
    // The fault comes before the argument checks, so it also answers a call with a bad count or
    // buffer.
    if (Hits(n, s.faults.write.at, s.faults.write.count)) return s.faults.write.code;
    if (count < 0 || (count > 0 && !buffer)) return VEK_E_INVALID_PARAM;
    // Summed in 64 bits, as position and count may each be near INT32_MAX. A write that would end
    // beyond that limit stores nothing and leaves the position alone.
    int64_t end = h->position + count;
    if (end > INT32_MAX) return VEK_E_DISK_FULL;
    // A gap left by seeking past the end is filled with zeros: writing at 10 in a stream of 4
    // bytes zeroes bytes 4 to 9. Even a write of 0 bytes extends the stream to the position.
    if (s.bytes.size() < size_t(end)) s.bytes.resize(size_t(end), 0);
    if (count > 0) std::memcpy(s.bytes.data() + h->position, buffer, size_t(count));
    h->position = end;
    return VEK_OK;
}

int32_t VEK_CALL Read(int32_t handle, void* buffer, int32_t count) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    Handle* h = FindHandle(r, handle);
    if (!h) return VEK_E_INVALID_HANDLE;
    Stream& s = *h->stream;
    int32_t n = ++s.stats.reads;
    if (Hits(n, s.faults.read.at, s.faults.read.count)) return s.faults.read.code;
    if (count < 0 || (count > 0 && !buffer)) return VEK_E_INVALID_PARAM;
    int64_t available = int64_t(s.bytes.size()) - h->position;
    // The position may lie past the end; that reads as 0 bytes, not as an error.
    if (available < 0) available = 0;
    int64_t take = count < available ? count : available;
    // A short read succeeds with fewer bytes: with 50 available, 100 asked for and a limit of 10,
    // it gives 10. The position moves by those 10 only, so the next read goes on from there.
    if (Hits(n, s.faults.shortRead.at, s.faults.shortRead.count) && take > s.faults.shortRead.bytes)
        take = s.faults.shortRead.bytes < 0 ? 0 : s.faults.shortRead.bytes;
    if (take > 0) std::memcpy(buffer, s.bytes.data() + h->position, size_t(take));
    h->position += take;
    return int32_t(take);
}

int32_t VEK_CALL Seek(int32_t handle, int32_t distance, int32_t origin) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    Handle* h = FindHandle(r, handle);
    if (!h) return VEK_E_INVALID_HANDLE;
    Stream& s = *h->stream;
    int32_t n = ++s.stats.seeks;
    if (Hits(n, s.faults.seek.at, s.faults.seek.count)) return s.faults.seek.code;
    int64_t base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = h->position; break;
        case 2: base = int64_t(s.bytes.size()); break;
        default: return VEK_E_INVALID_PARAM;
    }
    int64_t target = base + distance;
    // A target past the end is allowed and changes no bytes until a write. The upper limit keeps
    // the position within the int32_t that is returned.
    if (target < 0 || target > INT32_MAX) return VEK_E_SEEK_FAILED;
    h->position = target;
    return int32_t(target);
}

}  // namespace

IOFns MemoryStreamTable(uint16_t version) {
    IOFns table;
    // Clears whatever fields the assignments below do not set.
    std::memset(&table, 0, sizeof table);
    table.version = version;
    // Only version 4 gets the functions for wide names; every other value gets the narrow ones.
    if (version == 4) {
        table.createFn = CreateWide;
        table.deleteFn = DeleteWide;
        table.openFn = OpenWide;
    } else {
        table.createFn = CreateNarrow;
        table.deleteFn = DeleteNarrow;
        table.openFn = OpenNarrow;
    }
    table.closeFn = Close;
    table.writeFn = Write;
    table.readFn = Read;
    table.seekFn = Seek;
    return table;
}

void MemoryStreamPut(const std::string& name, const std::vector<uint8_t>& bytes) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // A new Stream replaces the old one: handles already open keep the former bytes, and faults
    // and counts set under the name are gone. Faults for a stream put here must therefore be set
    // afterwards.
    auto stream = std::make_shared<Stream>();
    stream->present = true;
    stream->bytes = bytes;
    r.streams[name] = stream;
}

bool MemoryStreamExists(const std::string& name) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.streams.find(name);
    return it != r.streams.end() && it->second->present;
}

std::vector<uint8_t> MemoryStreamBytes(const std::string& name) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.streams.find(name);
    if (it == r.streams.end() || !it->second->present) return {};
    return it->second->bytes;
}

void MemoryStreamSetFaults(const std::string& name, const MemoryFaults& faults) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::shared_ptr<Stream>& stream = Entry(r, name);
    stream->faults = faults;
    // Counts restart, so a fault's `at` is numbered from this call on, not from the stream's
    // beginning.
    stream->stats = MemoryStreamStats();
}

MemoryStreamStats MemoryStreamStatsOf(const std::string& name) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.streams.find(name);
    // Closing keeps the counts, but after a delete the name has no entry and gives the default
    // ones.
    return it == r.streams.end() ? MemoryStreamStats() : it->second->stats;
}

int32_t MemoryStreamOpenHandles() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Includes handles whose stream has been deleted.
    return int32_t(r.handles.size());
}

std::vector<MemoryCall> MemoryStreamCalls() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.calls;
}

void MemoryStreamReset() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.streams.clear();
    r.handles.clear();
    r.calls.clear();
    // Numbers start over, so a handle kept from before the reset may come to name a new stream.
    r.nextHandle = 1;
}

std::string MemoryStreamUtf8(const std::u16string& text) {
    std::string out;
    // NameOf makes its keys for wide names with this same conversion, so the result is the name to
    // pass to the functions above.
    Utf16ToUtf8(text.data(), text.size(), out, '?');
    return out;
}

}  // namespace vekhost
