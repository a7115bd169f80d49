// Handle values and the table of live records. Where pointers are 32 bits a
// handle is the record's address shifted right by one (records are at least
// 2-byte aligned, so it is positive and the shift loses nothing); where they
// are wider a handle is a positive number counted up. Either way a handle is
// looked up in the table before use, so a stale or made-up value is refused
// and never dereferenced.
#include <cstring>
#include <mutex>

#include "io/io_handle.h"
#include "io/memory.h"
#include "io/stream_backends.h"
#include "platform/system_memory.h"

namespace vek {

namespace {

// Open addressing with linear probing; key 0 marks a free slot, -1 a slot
// whose record was removed.
struct Slot {
    int32_t key;
    IoHandle* record;
};
constexpr int32_t FREE_KEY = 0;
constexpr int32_t REMOVED_KEY = -1;

std::mutex tableLock;
Slot* slots = nullptr;
size_t capacity = 0;  // a power of two, or 0
size_t liveCount = 0;
size_t removedCount = 0;
int32_t nextCounted = 1;

size_t Home(int32_t key) { return (static_cast<uint32_t>(key) * 2654435761u) & (capacity - 1); }

Slot* FindSlot(int32_t key) {
    if (capacity == 0 || key <= 0) return nullptr;
    for (size_t i = Home(key), probes = 0; probes < capacity; i = (i + 1) & (capacity - 1), ++probes) {
        if (slots[i].key == key) return &slots[i];
        if (slots[i].key == FREE_KEY) return nullptr;
    }
    return nullptr;
}

// Makes room for one more record: false when memory runs out.
bool Reserve() {
    if ((liveCount + removedCount + 1) * 4 <= capacity * 3) return true;
    size_t newCapacity = capacity == 0 ? 64 : ((liveCount + 1) * 2 > capacity ? capacity * 2 : capacity);
    if (newCapacity > SIZE_MAX / sizeof(Slot)) return false;
    Slot* fresh = static_cast<Slot*>(VekMemAlloc(newCapacity * sizeof(Slot), VEK_MEM_ZERO));
    if (!fresh) return false;
    Slot* old = slots;
    size_t oldCapacity = capacity;
    slots = fresh;
    capacity = newCapacity;
    removedCount = 0;
    for (size_t i = 0; i < oldCapacity; ++i) {
        if (old[i].key <= 0) continue;
        size_t j = Home(old[i].key);
        while (slots[j].key != FREE_KEY) j = (j + 1) & (capacity - 1);
        slots[j] = old[i];
    }
    if (old) VekMemFree(old);
    return true;
}

void Insert(int32_t key, IoHandle* record) {
    size_t i = Home(key);
    while (slots[i].key > 0) i = (i + 1) & (capacity - 1);
    if (slots[i].key == REMOVED_KEY) --removedCount;
    slots[i].key = key;
    slots[i].record = record;
    ++liveCount;
}

int32_t NewKey(IoHandle* record) {
    if (sizeof(void*) == 4) return static_cast<int32_t>(reinterpret_cast<uintptr_t>(record) >> 1);
    // Counted values, skipping any still in use after the count wraps.
    for (;;) {
        int32_t key = nextCounted;
        nextCounted = nextCounted == INT32_MAX ? 1 : nextCounted + 1;
        if (!FindSlot(key)) return key;
    }
}

}  // namespace

IoHandle* IoHandleNew() {
    IoHandle* record = static_cast<IoHandle*>(PlatformLocalAllocZero(sizeof(IoHandle)));
    if (record) record->fileHandle = PLATFORM_NO_FILE;  // 0 would be a real descriptor on POSIX
    return record;
}

int32_t IoHandleIssue(IoHandle* record) {
    std::lock_guard<std::mutex> guard(tableLock);
    if (!Reserve()) return 0;
    int32_t key = NewKey(record);
    if (key <= 0) return 0;
    Insert(key, record);
    record->handle = key;
    return key;
}

IoHandle* IoHandleFind(int32_t handle) {
    std::lock_guard<std::mutex> guard(tableLock);
    Slot* slot = FindSlot(handle);
    return slot ? slot->record : nullptr;
}

size_t IoHandleCount() {
    std::lock_guard<std::mutex> guard(tableLock);
    return liveCount;
}

void IoHandleFree(IoHandle* record) {
    if (!record) return;
    UrlRelease(record);
    if (record->handle > 0) {
        std::lock_guard<std::mutex> guard(tableLock);
        Slot* slot = FindSlot(record->handle);
        if (slot && slot->record == record) {
            slot->key = REMOVED_KEY;
            slot->record = nullptr;
            --liveCount;
            ++removedCount;
            // With no stream open the table goes, so that a host that unloads
            // the driver loses nothing; the counter keeps going, so a stale
            // handle still finds nothing.
            if (liveCount == 0) {
                VekMemFree(slots);
                slots = nullptr;
                capacity = 0;
                removedCount = 0;
            }
        }
    }
    PlatformLocalFree(record);
}

}  // namespace vek
