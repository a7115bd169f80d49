// Memory streams that behave as the driver's local files do, so that the
// codec cannot tell one from the other:
// - access and sharing come from the open flags as the local file reads them
//   (bits 0-1 access, bits 4-7 sharing), and a new handle is refused when it
//   and a handle already open do not admit each other's access;
// - a handle opened for writing starts read-only and takes its write access
//   at the first write, which fails with VEK_E_WRITE_FAILED (and leaves the
//   handle readable) when the stream is read-only or shared against writing;
// - create makes a stream or empties an existing one; attribute bit 0 marks
//   it read-only and bit 15 refuses an existing one;
// - positions and lengths stay within 0 to 2^31 - 1, like a local file's;
//   seeks may go past the end and a write there fills the gap with zeros
//   (an empty write there changes nothing);
// - a stream with handles open, or marked read-only, cannot be deleted.
//
// All streams together, names included, hold at most the bound; a write
// past it is refused whole with VEK_E_DISK_FULL.
//
// Locks: each stream has two of its own. Its bytes have a reader-writer
// lock, held for reading by reads, seeks and gets, which change nothing but
// their own handle's position (a handle is used by one thread at a time),
// and for writing by writes and everything that replaces the bytes. The
// handles open on it, with their access and sharing, have a plain lock,
// which open and close take alone. So streams on different threads never
// wait for each other, and threads that open, read and close one stream
// through handles of their own hardly do. The table of names has a
// reader-writer lock too, taken for writing only where a name comes or goes
// (create of a new name, put of a new name, delete).
// Handles are found without a lock: a handle names a slot and a generation
// (like the driver's own handles), and a slot holds its live handle in an
// atomic. Slots and stream records are never freed while the module is
// loaded, only reused, so even a stale handle reads valid memory; it is
// refused once its stream's lock shows the slot no longer holds it. The
// bytes held are counted in an atomic, reserved before a stream grows.
// Lock order: names, a stream's bytes, its handles, the slots.
#include "memory_streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

#include "reader_writer_lock.h"
#include "vekpng/codes.h"
#include "vekpng/iofns.h"
#include "vekpng/zrramn.h"

namespace zrramn {

namespace {

constexpr uint32_t ACCESS_READ = 1;
constexpr uint32_t ACCESS_WRITE = 2;
constexpr uint32_t SHARE_READ = 1;
constexpr uint32_t SHARE_WRITE = 2;
constexpr int64_t MAX_POSITION = INT32_MAX;

// Handle values: the low 16 bits are the slot, the bits above its generation
// (1 to 32767), so values are positive and a slot's value comes back only as
// the 32,767th handle the slot issues after it. At most 65,536 are open.
constexpr uint32_t INDEX_BITS = 16;
constexpr uint32_t SLOT_LIMIT = 1u << INDEX_BITS;
constexpr uint32_t LAST_GENERATION = (1u << (31 - INDEX_BITS)) - 1;
constexpr uint32_t CHUNK_SLOTS = 256;
constexpr uint32_t CHUNK_COUNT = SLOT_LIMIT / CHUNK_SLOTS;
constexpr uint32_t NO_SLOT = SLOT_LIMIT;

struct Stream;

// A cache line of their own for every handle and stream record: a read
// writes its handle's position and takes its stream's lock, which must not
// slow down the threads working on the neighbouring records.
constexpr size_t RECORD_ALIGNMENT = 64;

struct alignas(RECORD_ALIGNMENT) Handle {
    std::atomic<int32_t> id{0};             // the live handle of this slot, 0 when free
    std::atomic<Stream*> stream{nullptr};  // the stream it is open on
    // Under the stream's handle lock (read without it by the handle's own
    // operations, the only ones that change them after the open):
    uint32_t access = 0;       // what the handle may do now
    uint32_t savedAccess = 0;  // what its open asked for
    uint32_t share = 0;
    // The handle's own, under the stream's byte lock in either form:
    bool lazyWrite = false;    // write access still to be taken at the first write
    int32_t position = 0;
    // Under the slots' lock:
    uint32_t generation = 0;
    uint32_t nextFree = NO_SLOT;
};

// What a new handle starts with.
struct HandleFields {
    uint32_t access, savedAccess, share;
    bool lazyWrite;
};

struct alignas(RECORD_ALIGNMENT) Stream {
    ReaderWriterLock byteLock;
    std::vector<uint8_t> bytes;  // under byteLock
    bool readOnly = false;       // under byteLock
    std::mutex handleLock;
    std::vector<Handle*> open;   // under handleLock: the handles open on it
};

// ---- the names, and the stream records behind them ----

ReaderWriterLock namesLock;
std::map<std::u16string, Stream*> names;
std::deque<Stream> streamRecords;  // never shrinks: records keep their addresses
std::vector<Stream*> spareStreams;  // records of deleted streams, for reuse

std::atomic<int64_t> total{0};  // bytes of all streams, names included
std::atomic<int64_t> limit{VEK_RAM_DEFAULT_LIMIT};

// ---- the slots ----

std::mutex slotsLock;
std::atomic<Handle*> chunks[CHUNK_COUNT];
uint32_t slotsInUse = 0;  // slots 0 .. slotsInUse-1 have been handed out once
uint32_t freeHead = NO_SLOT, freeTail = NO_SLOT;

// The chunks go with the module.
struct ChunkRelease {
    ~ChunkRelease() {
        for (std::atomic<Handle*>& chunk : chunks) delete[] chunk.load();
    }
} chunkRelease;

int64_t NameBytes(const std::u16string& name) { return int64_t(name.size() * sizeof(char16_t)); }

// Changes the bytes held by `change`, unless that would pass the bound.
bool Reserve(int64_t change) {
    int64_t now = total.load(std::memory_order_relaxed);
    do {
        if (now + change > limit.load(std::memory_order_relaxed)) return false;
    } while (!total.compare_exchange_weak(now, now + change, std::memory_order_relaxed));
    return true;
}

void Release(int64_t bytes) { total.fetch_sub(bytes, std::memory_order_relaxed); }

Handle* SlotAt(uint32_t index) {
    Handle* chunk = chunks[index / CHUNK_SLOTS].load(std::memory_order_acquire);
    return chunk ? &chunk[index % CHUNK_SLOTS] : nullptr;
}

// A free slot (the oldest freed, else one never used), with its next
// generation taken; null when 65,536 handles are open.
Handle* TakeSlot(int32_t& id) {
    std::lock_guard<std::mutex> guard(slotsLock);
    uint32_t index = freeHead;
    if (index != NO_SLOT) {
        freeHead = SlotAt(index)->nextFree;
        if (freeHead == NO_SLOT) freeTail = NO_SLOT;
    } else {
        if (slotsInUse == SLOT_LIMIT) return nullptr;
        std::atomic<Handle*>& chunk = chunks[slotsInUse / CHUNK_SLOTS];
        if (!chunk.load(std::memory_order_relaxed)) chunk.store(new Handle[CHUNK_SLOTS], std::memory_order_release);
        index = slotsInUse++;
    }
    Handle* slot = SlotAt(index);
    slot->generation = slot->generation >= LAST_GENERATION ? 1 : slot->generation + 1;
    id = int32_t((slot->generation << INDEX_BITS) | index);
    return slot;
}

void ReturnSlot(Handle* slot, int32_t id) {
    std::lock_guard<std::mutex> guard(slotsLock);
    const uint32_t index = uint32_t(id) & (SLOT_LIMIT - 1);
    slot->nextFree = NO_SLOT;
    if (freeTail == NO_SLOT) freeHead = index;
    else SlotAt(freeTail)->nextFree = index;
    freeTail = index;
}

// A slot taken for a handle that may yet be refused; given back unless kept.
struct SlotClaim {
    Handle* slot = nullptr;
    int32_t id = 0;
    SlotClaim() { slot = TakeSlot(id); }
    ~SlotClaim() {
        if (slot) ReturnSlot(slot, id);
    }
    SlotClaim(const SlotClaim&) = delete;
    SlotClaim& operator=(const SlotClaim&) = delete;
};

// The slot of a live handle, found without a lock; its stream's lock says
// whether it is still live.
Handle* FindSlot(int32_t handle) {
    if (handle <= 0) return nullptr;
    Handle* slot = SlotAt(uint32_t(handle) & (SLOT_LIMIT - 1));
    return (slot && slot->id.load(std::memory_order_acquire) == handle) ? slot : nullptr;
}

// ---- streams and handles ----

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
// handle open on the stream (`self` excepted); under its handle lock.
bool Admitted(const Stream& stream, uint32_t access, uint32_t share, const Handle* self) {
    for (const Handle* open : stream.open) {
        const Handle& other = *open;
        if (&other == self) continue;
        if ((access & ACCESS_READ) && !(other.share & SHARE_READ)) return false;
        if ((access & ACCESS_WRITE) && !(other.share & SHARE_WRITE)) return false;
        if ((other.access & ACCESS_READ) && !(share & SHARE_READ)) return false;
        if ((other.access & ACCESS_WRITE) && !(share & SHARE_WRITE)) return false;
    }
    return true;
}

// Makes the claimed slot a handle open on the stream (under its handle lock).
int32_t Issue(Stream& stream, SlotClaim& claim, const HandleFields& fields) {
    stream.open.reserve(stream.open.size() + 1);  // so that nothing below can fail
    Handle* slot = claim.slot;
    claim.slot = nullptr;
    slot->access = fields.access;
    slot->savedAccess = fields.savedAccess;
    slot->share = fields.share;
    slot->lazyWrite = fields.lazyWrite;
    slot->position = 0;
    slot->stream.store(&stream, std::memory_order_relaxed);
    slot->id.store(claim.id, std::memory_order_release);
    stream.open.push_back(slot);
    return claim.id;
}

// The stream of `name` (under the names' lock), or null.
Stream* FindStream(const std::u16string& name) {
    auto found = names.find(name);
    return found == names.end() ? nullptr : found->second;
}

// A new stream of `name` (under the names' lock for writing), its name's
// bytes counted; null past the bound.
Stream* AddStream(const std::u16string& name) {
    // Room to give the record back, so that a failure below loses nothing.
    spareStreams.reserve(spareStreams.size() + 1);
    if (!Reserve(NameBytes(name))) return nullptr;
    Stream* stream = nullptr;
    try {
        if (spareStreams.empty()) {
            stream = &streamRecords.emplace_back();
        } else {
            stream = spareStreams.back();
            spareStreams.pop_back();
        }
        names.emplace(name, stream);
    } catch (...) {
        if (stream) spareStreams.push_back(stream);
        Release(NameBytes(name));
        throw;
    }
    return stream;
}

// Empties a stream in place (under its byte lock held for writing); its
// handles stay open on it.
void Empty(Stream& stream) {
    Release(int64_t(stream.bytes.size()));
    std::vector<uint8_t>().swap(stream.bytes);
}

// Makes room for the stream to reach `length` bytes, zeros in any gap; false
// past the bound (under its byte lock held for writing).
bool Grow(Stream& stream, int64_t length) {
    const int64_t growth = length - int64_t(stream.bytes.size());
    if (growth <= 0) return true;
    if (!Reserve(growth)) return false;
    try {
        stream.bytes.resize(size_t(length));
    } catch (...) {
        Release(growth);
        throw;
    }
    return true;
}

// Takes the write access a handle's open asked for, as the local file
// reopens at the first write. Refused (the stream is read-only, or another
// handle shares it against writing), the handle stays read-only and asks
// for no more than that from then on. Under the byte lock held for writing.
bool TakeWriteAccess(Stream& stream, Handle& handle) {
    std::lock_guard<std::mutex> guard(stream.handleLock);
    if ((handle.savedAccess & ACCESS_WRITE) &&
        (stream.readOnly || !Admitted(stream, handle.savedAccess, handle.share, &handle))) {
        handle.savedAccess = ACCESS_READ;
        handle.access = ACCESS_READ;
        return false;
    }
    handle.access = handle.savedAccess;
    return true;
}

// Runs `step` with running out of memory as VEK_E_NO_MEMORY.
template <class Step>
int32_t Guarded(Step step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return VEK_E_NO_MEMORY;
    }
}

// Which of its stream's locks an operation on a handle holds.
enum class Hold { READING, WRITING, HANDLES };

// Runs `step` (handle, stream) under the stream's lock of a live handle;
// VEK_E_INVALID_HANDLE for any other value. A handle withdrawn or reissued
// since it was found no longer holds its slot once the lock is taken:
// withdrawing takes both locks' ... the handle lock, and no handle is
// withdrawn while its stream's bytes are held for writing by its own
// operation.
template <Hold HOLD, class Step>
int32_t OnHandle(int32_t handle, Step step) {
    return Guarded([&]() -> int32_t {
        Handle* slot = FindSlot(handle);
        Stream* stream = slot ? slot->stream.load(std::memory_order_acquire) : nullptr;
        if (!stream) return VEK_E_INVALID_HANDLE;
        std::shared_lock<ReaderWriterLock> reading(stream->byteLock, std::defer_lock);
        std::unique_lock<ReaderWriterLock> writing(stream->byteLock, std::defer_lock);
        std::unique_lock<std::mutex> handles(stream->handleLock, std::defer_lock);
        if (HOLD == Hold::READING) reading.lock();
        if (HOLD == Hold::WRITING) writing.lock();
        if (HOLD == Hold::HANDLES) handles.lock();
        if (slot->id.load(std::memory_order_acquire) != handle ||
            slot->stream.load(std::memory_order_relaxed) != stream) {
            return VEK_E_INVALID_HANDLE;
        }
        return step(*slot, *stream);
    });
}

// Runs `step` (stream) on the stream of `name` under the names' lock, or
// `missing` () when there is no such stream; each takes the stream locks it
// needs. With `add`, a missing name is looked for again under the names'
// lock held for writing, and `missing` runs under it.
template <class Step, class Missing>
int32_t OnName(const std::u16string& name, bool add, Step step, Missing missing) {
    return Guarded([&]() -> int32_t {
        {
            std::shared_lock<ReaderWriterLock> reading(namesLock);
            if (Stream* stream = FindStream(name)) return step(*stream);
            if (!add) return missing();
        }
        std::unique_lock<ReaderWriterLock> writing(namesLock);
        if (Stream* stream = FindStream(name)) return step(*stream);
        return missing();
    });
}

// Both locks of a stream, in their order, the bytes held for writing.
struct WholeStream {
    std::unique_lock<ReaderWriterLock> bytes;
    std::lock_guard<std::mutex> handles;
    explicit WholeStream(Stream& stream) : bytes(stream.byteLock), handles(stream.handleLock) {}
};

}  // namespace

int32_t StreamCreate(const std::u16string& name, int32_t attributes) {
    const uint32_t access = (attributes & VEK_ATTR_READONLY) ? ACCESS_READ : ACCESS_READ | ACCESS_WRITE;
    const uint32_t share = SHARE_READ | SHARE_WRITE;
    const bool readOnly = (attributes & VEK_ATTR_READONLY) != 0;
    const HandleFields fields{access, access, share, false};
    return OnName(
        name, true,
        [&](Stream& stream) -> int32_t {
            WholeStream locked(stream);
            // Refused before anything changes: an existing stream is not emptied for nothing.
            SlotClaim claim;
            if (!claim.slot) return VEK_E_OUT_OF_RESOURCES;
            if (attributes & VEK_ATTR_CREATE_NEW) return VEK_E_CREATE_FAILED;
            if (stream.readOnly) return VEK_E_ACCESS_DENIED;
            if (!Admitted(stream, access, share, nullptr)) return VEK_E_CREATE_FAILED;
            stream.open.reserve(stream.open.size() + 1);
            Empty(stream);
            stream.readOnly = readOnly;
            return Issue(stream, claim, fields);
        },
        [&]() -> int32_t {
            SlotClaim claim;
            if (!claim.slot) return VEK_E_OUT_OF_RESOURCES;
            Stream* stream = AddStream(name);
            if (!stream) return VEK_E_DISK_FULL;
            WholeStream locked(*stream);
            stream->readOnly = readOnly;
            return Issue(*stream, claim, fields);
        });
}

int32_t StreamOpen(const std::u16string& name, int32_t openFlags) {
    return OnName(
        name, false,
        [&](Stream& stream) -> int32_t {
            const uint32_t asked = AccessFromFlags(openFlags);
            const uint32_t share = ShareFromFlags(openFlags);
            // Write access waits for the first write, so the open itself only reads.
            const bool lazy = (asked & ACCESS_WRITE) != 0;
            const uint32_t access = lazy ? ACCESS_READ : asked;
            std::lock_guard<std::mutex> guard(stream.handleLock);
            if (!Admitted(stream, access, share, nullptr)) return VEK_E_OPEN_FAILED;
            SlotClaim claim;
            if (!claim.slot) return VEK_E_OUT_OF_RESOURCES;
            return Issue(stream, claim, HandleFields{access, asked, share, lazy});
        },
        [] { return int32_t(VEK_E_NOT_FOUND); });
}

int32_t StreamClose(int32_t handle) {
    return OnHandle<Hold::HANDLES>(handle, [&](Handle& slot, Stream& stream) -> int32_t {
        auto at = std::find(stream.open.begin(), stream.open.end(), &slot);
        if (at != stream.open.end()) stream.open.erase(at);
        slot.id.store(0, std::memory_order_release);
        slot.stream.store(nullptr, std::memory_order_relaxed);
        ReturnSlot(&slot, handle);
        return VEK_OK;
    });
}

int32_t StreamRead(int32_t handle, void* buffer, int32_t count) {
    return OnHandle<Hold::READING>(handle, [&](Handle& open, Stream& stream) -> int32_t {
        if (count < 0 || (!buffer && count > 0)) return VEK_E_INVALID_PARAM;
        if (!(open.access & ACCESS_READ)) return VEK_E_ACCESS_DENIED;
        const int64_t left = int64_t(stream.bytes.size()) - open.position;
        const int32_t n = left <= 0 ? 0 : int32_t(std::min<int64_t>(left, count));
        if (n > 0) std::memcpy(buffer, stream.bytes.data() + open.position, size_t(n));
        open.position += n;
        return n;
    });
}

int32_t StreamWrite(int32_t handle, const void* buffer, int32_t count) {
    return OnHandle<Hold::WRITING>(handle, [&](Handle& open, Stream& stream) -> int32_t {
        if (count < 0 || (!buffer && count > 0)) return VEK_E_INVALID_PARAM;
        if (open.lazyWrite && !TakeWriteAccess(stream, open)) return VEK_E_WRITE_FAILED;
        if (!(open.access & ACCESS_WRITE)) return VEK_E_ACCESS_DENIED;
        // An empty write, like a file's, neither moves nor grows anything.
        const int64_t end = int64_t(open.position) + count;
        if (count > 0) {
            if (end > MAX_POSITION || !Grow(stream, end)) return VEK_E_DISK_FULL;
            std::memcpy(stream.bytes.data() + open.position, buffer, size_t(count));
        }
        open.position = int32_t(end);
        open.lazyWrite = false;
        return VEK_OK;
    });
}

int32_t StreamSeek(int32_t handle, int32_t distance, int32_t origin) {
    return OnHandle<Hold::READING>(handle, [&](Handle& open, Stream& stream) -> int32_t {
        int64_t base = 0;
        switch (origin) {
            case 0:
                break;
            case 1:
                base = open.position;
                break;
            case 2:
                base = int64_t(stream.bytes.size());
                break;
            default:
                return VEK_E_INVALID_PARAM;
        }
        // Before the start, or past what a position can say: the position stays.
        const int64_t target = base + distance;
        if (target < 0 || target > MAX_POSITION) return VEK_E_SEEK_FAILED;
        open.position = int32_t(target);
        return open.position;
    });
}

int32_t StreamDelete(const std::u16string& name) {
    return Guarded([&]() -> int32_t {
        std::unique_lock<ReaderWriterLock> writing(namesLock);
        auto found = names.find(name);
        if (found == names.end()) return VEK_E_NOT_FOUND;
        spareStreams.reserve(spareStreams.size() + 1);  // so that nothing below can fail
        Stream* stream = found->second;
        {
            WholeStream locked(*stream);
            if (stream->readOnly) return VEK_E_ACCESS_DENIED;
            if (!stream->open.empty()) return VEK_E_DELETE_FAILED;
            Empty(*stream);
        }
        names.erase(found);
        Release(NameBytes(name));
        spareStreams.push_back(stream);
        return VEK_OK;
    });
}

int32_t StreamPut(const std::u16string& name, const void* bytes, int32_t count) {
    if (count < 0 || (!bytes && count > 0)) return VEK_E_INVALID_PARAM;
    return Guarded([&]() -> int32_t {
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
        return OnName(
            name, true,
            [&](Stream& stream) -> int32_t {
                WholeStream locked(stream);
                if (stream.readOnly || !stream.open.empty()) return VEK_E_ACCESS_DENIED;
                // The new bytes replace the old ones.
                if (!Reserve(int64_t(count) - int64_t(stream.bytes.size()))) return VEK_E_DISK_FULL;
                stream.bytes.swap(copy);
                return VEK_OK;
            },
            [&]() -> int32_t {
                if (!Reserve(int64_t(count))) return VEK_E_DISK_FULL;
                Stream* stream = AddStream(name);
                if (!stream) {
                    Release(int64_t(count));
                    return VEK_E_DISK_FULL;
                }
                WholeStream locked(*stream);
                stream->readOnly = false;
                stream->bytes.swap(copy);
                return VEK_OK;
            });
    });
}

int32_t StreamGet(const std::u16string& name, void* buffer, int32_t capacity) {
    if (capacity < 0 || (!buffer && capacity > 0)) return VEK_E_INVALID_PARAM;
    return OnName(
        name, false,
        [&](Stream& stream) -> int32_t {
            std::shared_lock<ReaderWriterLock> reading(stream.byteLock);
            const size_t n = std::min(stream.bytes.size(), size_t(capacity));
            if (n > 0) std::memcpy(buffer, stream.bytes.data(), n);
            return int32_t(stream.bytes.size());
        },
        [] { return int32_t(VEK_E_NOT_FOUND); });
}

int32_t StreamSetLimit(int32_t bytes) {
    if (bytes < 0) return VEK_E_INVALID_PARAM;
    return int32_t(limit.exchange(bytes, std::memory_order_relaxed));
}

int32_t StreamTotal() { return int32_t(total.load(std::memory_order_relaxed)); }

}  // namespace zrramn
