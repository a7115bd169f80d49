// Hash chains of one block and the longest-match search over them.
#include "zip/match_finder.h"

#include "vekpng/codes.h"
#include "io/memory.h"
#include "zip/deflate_state.h"

namespace vek {

int32_t HashCreate(bool flat, MatchHash** slot) {
    *slot = nullptr;
    auto* hash = static_cast<MatchHash*>(ZipDeflateAlloc(sizeof(MatchHash), VEK_MEM_ZERO));
    if (!hash) return VEK_E_NO_MEMORY;
    hash->nodesPerChunk = HASH_NODES_PER_CHUNK;
    bool ok;
    if (flat) {
        // One block for both tables: one allocation per block.
        auto* tables = static_cast<uint16_t*>(ZipDeflateAlloc(2 * HASH_SIZE * sizeof(uint16_t), 0));
        ok = tables != nullptr;
        if (ok) {
            hash->flatHeads = tables;
            hash->flatLinks = tables + HASH_SIZE;
            for (int32_t h = 0; h < HASH_SIZE; h++) hash->flatHeads[h] = HASH_NONE;
        }
    } else {
        hash->heads = static_cast<HashNode**>(ZipDeflateAlloc(HASH_SIZE * sizeof(HashNode*), VEK_MEM_ZERO));
        ok = hash->heads != nullptr;
    }
    if (!ok) {
        HashFree(&hash);
        return VEK_E_NO_MEMORY;
    }
    *slot = hash;
    return 0;
}

void HashFree(MatchHash** slot) {
    MatchHash* hash = slot ? *slot : nullptr;
    if (!hash) return;
    if (hash->chunkTable) {
        for (int32_t c = 0; c < hash->chunkTableSize; c++) ZipDeflateRelease(hash->chunkTable[c]);
        ZipDeflateRelease(hash->chunkTable);
    }
    ZipDeflateRelease(hash->heads);
    ZipDeflateRelease(hash->flatHeads);  // holds the links too
    ZipDeflateRelease(hash);
    *slot = nullptr;
}

// Makes room for one more node: a first chunk, or the next one when the
// current chunk is full. The table grows one entry at a time; an entry whose
// chunk could not be allocated stays null and the table is not counted
// larger, so a failed insert leaves a hash that HashFree releases.
static int32_t HashReserveNode(MatchHash* hash) {
    if (hash->chunkTableSize == 0 || hash->used == hash->nodesPerChunk) {
        int32_t next = hash->chunkTableSize == 0 ? 0 : hash->currentChunk + 1;
        if (next == hash->chunkTableSize) {
            auto* table = static_cast<HashNode**>(
                ZipDeflateAlloc(size_t(hash->chunkTableSize + 1) * sizeof(HashNode*), VEK_MEM_ZERO));
            if (!table) return VEK_E_NO_MEMORY;
            for (int32_t c = 0; c < hash->chunkTableSize; c++) table[c] = hash->chunkTable[c];
            auto* chunk = static_cast<HashNode*>(ZipDeflateAlloc(size_t(hash->nodesPerChunk) * sizeof(HashNode), 0));
            if (!chunk) {
                ZipDeflateRelease(table);
                return VEK_E_NO_MEMORY;
            }
            table[next] = chunk;
            ZipDeflateRelease(hash->chunkTable);
            hash->chunkTable = table;
            hash->chunkTableSize++;
        }
        hash->currentChunk = next;
        hash->used = 0;
    }
    return 0;
}

int32_t HashInsert(MatchHash* hash, const uint8_t* bytes, int32_t position) {
    int32_t result = HashReserveNode(hash);
    if (result != 0) return result;
    uint32_t h = HashValue(bytes);
    HashNode* node = &hash->chunkTable[hash->currentChunk][hash->used++];
    node->next = hash->heads[h];
    node->position = position;
    node->key = HashKey(bytes);
    hash->heads[h] = node;
    return 0;
}

int32_t HashFindMatch(const uint8_t* current, const HashNode* newest, const uint8_t* blockBuffer, int32_t maxLength,
                      int32_t* distanceOut) {
    const int32_t position = int32_t(current - blockBuffer);
    const uint32_t key = HashKey(current);
    int32_t best = 0;
    int32_t bestPosition = 0;
    int32_t examined = 0;
    for (const HashNode* node = newest; node && best < HASH_GOOD_ENOUGH && examined < HASH_MAX_EXAMINED;
         node = node->next, examined++) {
        if (node->key != key) continue;
        int32_t length = 3;
        if (maxLength > 3) {
            const int32_t distance = position - node->position;
            while (length < maxLength && current[length] == current[length - distance]) length++;
        }
        if (length > best) {
            best = length;
            bestPosition = node->position;
        }
    }
    *distanceOut = position - bestPosition;
    return best;
}

// Bytes equal from a and b on, up to limit.
static inline int32_t CommonLength(const uint8_t* a, const uint8_t* b, int32_t start, int32_t limit) {
    int32_t k = start;
    while (k + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (uint64_t diff = x ^ y) return k + (__builtin_ctzll(diff) >> 3);  // little-endian byte order
        k += 8;
    }
    while (k < limit && a[k] == b[k]) k++;
    return k;
}

static inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Bytes 0..count-1 of a little-endian 8-byte load.
static inline uint64_t LowBytes(int32_t count) { return count >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * count)) - 1; }

int32_t HashFindMatchFlat(const MatchHash* hash, const uint8_t* block, int32_t position, int32_t maxLength,
                          int32_t* distanceOut) {
    const uint8_t* current = block + position;
    uint32_t node = hash->flatHeads[HashValue(current)];
    if (node == HASH_NONE) return 0;
    // best == maxLength also ends the walk: no later node can be longer.
    const int32_t enough = maxLength < HASH_GOOD_ENOUGH ? maxLength : HASH_GOOD_ENOUGH;
    int32_t best = 0;
    int32_t bestPosition = 0;
    int32_t examined = 0;
    // A candidate can only be strictly longer than best if it agrees on
    // bytes 0..best (and on the key, bytes 0..2, to count at all). Two
    // masked 8-byte compares test that without a branch per byte: the
    // first 8 bytes, and the 8 bytes ending at offset best. Below 16 the
    // test is exact; above, CommonLength settles it. The loads may reach 8
    // bytes past the position's last valid byte: the block buffer's slack
    // covers that, and the mask keeps those bytes out of the result.
    const uint64_t first = Load64(current);
    uint64_t firstMask = LowBytes(3);
    int32_t tailOffset = 0;
    uint64_t tail = first;
    uint64_t tailMask = 0;
    int32_t start = 3;  // bytes known equal for a candidate that passes
    for (;;) {
        const uint8_t* candidate = block + node;
        const uint64_t differ =
            ((Load64(candidate) ^ first) & firstMask) | ((Load64(candidate + tailOffset) ^ tail) & tailMask);
        const uint32_t link = hash->flatLinks[node];
        if (differ == 0) {
            const int32_t length = CommonLength(current, candidate, start, maxLength);
            if (length > best) {
                best = length;
                bestPosition = int32_t(node);
                if (best >= enough) break;
                if (best < 8) {
                    firstMask = LowBytes(best + 1);
                    start = best + 1;
                } else {
                    firstMask = ~uint64_t(0);
                    tailOffset = best - 7;
                    tail = Load64(current + tailOffset);
                    tailMask = ~uint64_t(0);
                    start = 8;
                }
            }
        }
        examined += 1 + int32_t(link >> 15);  // a position inserted twice: its second copy is never longer
        node = link & HASH_NONE;
        if (node == HASH_NONE || examined >= HASH_MAX_EXAMINED) break;
    }
    *distanceOut = position - bestPosition;
    return best;
}

}  // namespace vek
