// Hash chains of one block and the longest-match search over them.
#include "zip/match_finder.h"

#include "vekpng/codes.h"
#include "io/memory.h"
#include "zip/deflate_state.h"
#include "zip/machine_word.h"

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

// The flat walk compares register-sized words: 8 bytes on 64-bit builds,
// 4 on 32-bit ones.
using MatchWord = ZipRegister;
constexpr int32_t WORD_BYTES = int32_t(sizeof(MatchWord));

static inline MatchWord LoadWord(const uint8_t* p) {
    MatchWord v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

static inline int32_t FirstDifferentByte(MatchWord diff) {  // little-endian byte order
    return WORD_BYTES == 8 ? __builtin_ctzll(uint64_t(diff)) >> 3 : __builtin_ctz(uint32_t(diff)) >> 3;
}

// Bytes equal from a and b on, up to limit.
static inline int32_t CommonLength(const uint8_t* a, const uint8_t* b, int32_t start, int32_t limit) {
    int32_t k = start;
    while (k + WORD_BYTES <= limit) {
        if (const MatchWord diff = LoadWord(a + k) ^ LoadWord(b + k)) return k + FirstDifferentByte(diff);
        k += WORD_BYTES;
    }
    while (k < limit && a[k] == b[k]) k++;
    return k;
}

// Bytes 0..count-1 of a little-endian word load.
static inline MatchWord LowBytes(int32_t count) {
    return count >= WORD_BYTES ? ~MatchWord(0) : (MatchWord(1) << (8 * count)) - 1;
}

int32_t HashFindMatchFlat(const MatchHash* hash, const uint8_t* block, int32_t position, int32_t maxLength,
                          int32_t* distanceOut) {
    const uint8_t* current = block + position;
    const uint16_t* const links = hash->flatLinks;
    uint32_t node = hash->flatHeads[HashValue(current)];
    if (node == HASH_NONE) return 0;
    // best == maxLength also ends the walk: no later node can be longer.
    const int32_t enough = maxLength < HASH_GOOD_ENOUGH ? maxLength : HASH_GOOD_ENOUGH;
    int32_t best = 0;
    int32_t bestPosition = 0;
    int32_t examined = 0;
    // A candidate can only be strictly longer than best if it agrees on
    // bytes 0..best (and on the key, bytes 0..2, to count at all), so the
    // walk skips, without a full compare, every node that fails a cheaper
    // necessary test; CommonLength settles the ones that pass. While best
    // is below a word the test is one masked word compare (exact); from
    // there on, the word ending at offset best and the first word. The
    // loads may reach a word past the position's last valid byte: the block
    // buffer's slack covers that, and the masks and CommonLength's limit
    // keep those bytes out of the result.
    const MatchWord first = LoadWord(current);
    // Each node costs one link read and one step of the count; a position
    // inserted twice counts twice (its second copy is never longer).
    auto advance = [&](uint32_t link) {
        examined += 1 + int32_t(link >> 15);
        node = link & HASH_NONE;
        return node != HASH_NONE && examined < HASH_MAX_EXAMINED;
    };
    auto take = [&](int32_t length) {
        best = length;
        bestPosition = int32_t(node);
    };

    // Short matches: one masked compare per node.
    while (best < WORD_BYTES) {
        const MatchWord mask = LowBytes(best < 3 ? 3 : best + 1);
        bool more = true;
        for (;;) {
            const uint32_t link = links[node];
            if (((LoadWord(block + node) ^ first) & mask) == 0) break;
            if (!advance(link)) {
                more = false;
                break;
            }
        }
        if (!more) break;
        const int32_t length = CommonLength(current, block + node, best < 3 ? 3 : best + 1, maxLength);
        if (length > best) take(length);
        if (best >= enough || !advance(links[node])) {
            *distanceOut = position - bestPosition;
            return best;
        }
    }
    if (best < WORD_BYTES) {
        *distanceOut = position - bestPosition;
        return best;
    }

    // Longer matches: the word ending at offset best, then the first word.
    for (;;) {
        const int32_t tailOffset = best - (WORD_BYTES - 1);
        const MatchWord tail = LoadWord(current + tailOffset);
        for (;;) {
            const uint8_t* candidate = block + node;
            if (LoadWord(candidate + tailOffset) == tail && LoadWord(candidate) == first) {
                const int32_t length = CommonLength(current, candidate, WORD_BYTES, maxLength);
                if (length > best) {
                    take(length);
                    if (best >= enough || !advance(links[node])) {
                        *distanceOut = position - bestPosition;
                        return best;
                    }
                    break;  // a new tail word
                }
            }
            if (!advance(links[node])) {
                *distanceOut = position - bestPosition;
                return best;
            }
        }
    }
}

}  // namespace vek
