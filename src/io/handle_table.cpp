// Handle values and the table of live records.
//
// A handle names a slot and a generation: the low 16 bits are the slot's
// index, the bits above are the generation the slot had when the handle was
// issued (1 to 32767, so every handle is positive and fits in 31 bits). A slot
// takes the next generation each time it is reused, and after its last one
// starts again at 1, so the table never runs out: a value comes back only as
// the 32,767th handle its slot issues after it. Until then a closed handle
// finds nothing, also after its slot has been given to another stream. Freed
// slots are reused first in, first out, so a slot is reused only after every
// other free one, and a value takes many more opens than that to come back
// when several slots are free.
//
// Lookups (every read, write and seek) take no lock: a slot holds its live
// handle and record in atomics, and a lookup accepts the record only when the
// slot still holds the handle after the record was read. Only issuing and
// withdrawing a handle take the table's lock.
#include <atomic>
#include <new>

#include "io/io_handle.h"
#include "memory/blocks.h"
#include "platform/system_memory.h"
#include "platform/threads.h"

namespace vek {

namespace {

constexpr uint32_t INDEX_BITS = 16;
constexpr uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;
constexpr uint32_t SLOT_LIMIT = 1u << INDEX_BITS;                  // live handles at once
constexpr uint32_t LAST_GENERATION = (1u << (31 - INDEX_BITS)) - 1;  // 32767
constexpr uint32_t CHUNK_SLOTS = 256;
constexpr uint32_t CHUNK_COUNT = SLOT_LIMIT / CHUNK_SLOTS;
constexpr uint32_t NO_SLOT = SLOT_LIMIT;  // end of the free list

struct Slot {
    std::atomic<int32_t> handle;      // the live handle of this slot, 0 when free
    std::atomic<IoHandle*> record;    // its record, null when free
    uint32_t generation;              // of the last handle issued here (under the lock)
    uint32_t nextFree;                // the free list's link (under the lock)
};

// The first chunk is static, so that a process with few streams open at once
// never allocates for the table. Further chunks are made when more streams
// are open at once and kept for the life of the process: a lookup may be
// reading one at any time.
Slot firstChunk[CHUNK_SLOTS];
std::atomic<Slot*> chunks[CHUNK_COUNT];

PlatformLock tableLock;                  // guards everything below and slot writes
uint32_t slotsInUse = 0;                 // slots 0 .. slotsInUse-1 have been handed out once
uint32_t freeHead = NO_SLOT;
uint32_t freeTail = NO_SLOT;
std::atomic<int32_t> liveCount{0};
uint32_t freshGeneration = 0;            // the generation a slot never handed out starts from

Slot* SlotAt(uint32_t index) {
    if (index < CHUNK_SLOTS) return &firstChunk[index];
    Slot* chunk = chunks[index / CHUNK_SLOTS].load(std::memory_order_acquire);
    return chunk ? &chunk[index % CHUNK_SLOTS] : nullptr;
}

// Makes sure the chunk of a slot never handed out exists (under the lock).
bool ChunkReady(uint32_t index) {
    if (index < CHUNK_SLOTS || chunks[index / CHUNK_SLOTS].load(std::memory_order_relaxed)) return true;
    void* memory = PlatformFixedAlloc(CHUNK_SLOTS * sizeof(Slot), false);
    if (!memory) return false;
    Slot* chunk = static_cast<Slot*>(memory);
    for (uint32_t i = 0; i < CHUNK_SLOTS; ++i) new (&chunk[i]) Slot{{0}, {nullptr}, 0, NO_SLOT};
    chunks[index / CHUNK_SLOTS].store(chunk, std::memory_order_release);
    return true;
}

// A slot for a new handle (under the lock): the oldest freed one, else a slot
// never used; NO_SLOT when every slot is live.
uint32_t TakeSlot() {
    if (freeHead != NO_SLOT) {
        uint32_t index = freeHead;
        freeHead = SlotAt(index)->nextFree;
        if (freeHead == NO_SLOT) freeTail = NO_SLOT;
        return index;
    }
    if (slotsInUse == SLOT_LIMIT || !ChunkReady(slotsInUse)) return NO_SLOT;
    SlotAt(slotsInUse)->generation = freshGeneration;
    return slotsInUse++;
}

// Puts a withdrawn slot at the end of the free list (under the lock).
void ReturnSlot(uint32_t index, Slot* slot) {
    slot->nextFree = NO_SLOT;
    if (freeTail == NO_SLOT) freeHead = index;
    else SlotAt(freeTail)->nextFree = index;
    freeTail = index;
}

}  // namespace

IoHandle* IoHandleNew() { return static_cast<IoHandle*>(VekMemAllocLocal(sizeof(IoHandle))); }

int32_t IoHandleIssue(IoHandle* record) {
    PlatformLockHold guard(tableLock);
    const uint32_t index = TakeSlot();
    if (index == NO_SLOT) return 0;
    Slot* slot = SlotAt(index);
    slot->generation = slot->generation >= LAST_GENERATION ? 1 : slot->generation + 1;
    const int32_t handle = static_cast<int32_t>((slot->generation << INDEX_BITS) | index);
    record->handle = handle;
    slot->record.store(record, std::memory_order_relaxed);
    // Release: a lookup that sees the handle also sees the record.
    slot->handle.store(handle, std::memory_order_release);
    liveCount.fetch_add(1, std::memory_order_relaxed);
    return handle;
}

IoHandle* IoHandleFind(int32_t handle) {
    if (handle <= 0) return nullptr;
    Slot* slot = SlotAt(static_cast<uint32_t>(handle) & INDEX_MASK);
    if (!slot || slot->handle.load(std::memory_order_acquire) != handle) return nullptr;
    IoHandle* record = slot->record.load(std::memory_order_acquire);
    // Still the same handle after the record was read: the record is the one
    // issued with it, not that of a handle issued since in the same slot.
    if (slot->handle.load(std::memory_order_relaxed) != handle) return nullptr;
    return record;
}

void IoHandleStartGenerationsAt(uint32_t generation) {
    PlatformLockHold guard(tableLock);
    if (generation > LAST_GENERATION) generation = LAST_GENERATION;
    for (uint32_t index = 0; index < slotsInUse; ++index) SlotAt(index)->generation = generation;
    freshGeneration = generation;
}

size_t IoHandleCount() { return static_cast<size_t>(liveCount.load(std::memory_order_relaxed)); }

void IoHandleFree(IoHandle* record) {
    if (!record) return;
    if (record->ops && record->ops->release) record->ops->release(record);
    if (record->handle > 0) {
        PlatformLockHold guard(tableLock);
        const uint32_t index = static_cast<uint32_t>(record->handle) & INDEX_MASK;
        Slot* slot = SlotAt(index);
        if (slot && slot->handle.load(std::memory_order_relaxed) == record->handle &&
            slot->record.load(std::memory_order_relaxed) == record) {
            slot->handle.store(0, std::memory_order_release);
            slot->record.store(nullptr, std::memory_order_release);
            liveCount.fetch_sub(1, std::memory_order_relaxed);
            ReturnSlot(index, slot);
        }
    }
    VekMemFreeLocal(record);
}

}  // namespace vek
