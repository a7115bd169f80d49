// Hash chains of one block and the longest-match search over them.
#include "zip/match_finder.h"

#include "memory/blocks.h"
#include "zip/deflate_memory.h"

#if VEK_BUILD_X86
#include <emmintrin.h>
#endif

namespace vek {

ZipResult HashCreate(bool flat, MatchHash** slot) {
    *slot = nullptr;
    auto* hash = static_cast<MatchHash*>(ZipDeflateAlloc(sizeof(MatchHash), VEK_MEM_ZERO));
    if (!hash) return ZIP_E_NO_MEMORY;
    hash->nodesPerChunk = HASH_NODES_PER_CHUNK;
    bool ok;
    if (flat) {
        // One block for the three tables: one allocation per block.
        auto* tables = static_cast<uint16_t*>(ZipDeflateAlloc(
            (HASH_SIZE + ZIP_BLOCK_LENGTH) * sizeof(uint16_t) + HASH_TWICE_WORDS * sizeof(uint32_t), 0));
        ok = tables != nullptr;
        if (ok) {
            hash->flatHeads = tables;
            hash->flatLinks = tables + HASH_SIZE;
            hash->flatTwice = reinterpret_cast<uint32_t*>(tables + HASH_SIZE + ZIP_BLOCK_LENGTH);
            HashReset(hash);
        }
    } else {
        hash->heads = static_cast<HashNode**>(ZipDeflateAlloc(HASH_SIZE * sizeof(HashNode*), VEK_MEM_ZERO));
        ok = hash->heads != nullptr;
    }
    if (!ok) {
        HashFree(&hash);
        return ZIP_E_NO_MEMORY;
    }
    *slot = hash;
    return ZIP_OK;
}

void HashReset(MatchHash* hash) {
    if (hash->flatHeads) {
        std::memset(hash->flatHeads, 0xFF, HASH_SIZE * sizeof(uint16_t));  // every head HASH_NONE
        std::memset(hash->flatTwice, 0, HASH_TWICE_WORDS * sizeof(uint32_t));
        return;
    }
    // The chunks stay in their table, and HashReserveNode takes them again
    // in order before it allocates another.
    std::memset(static_cast<void*>(hash->heads), 0, HASH_SIZE * sizeof(HashNode*));
    hash->currentChunk = 0;
    hash->used = 0;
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
static ZipResult HashReserveNode(MatchHash* hash) {
    if (hash->chunkTableSize == 0 || hash->used == hash->nodesPerChunk) {
        int32_t next = hash->chunkTableSize == 0 ? 0 : hash->currentChunk + 1;
        if (next == hash->chunkTableSize) {
            auto* table = static_cast<HashNode**>(
                ZipDeflateAlloc(size_t(hash->chunkTableSize + 1) * sizeof(HashNode*), VEK_MEM_ZERO));
            if (!table) return ZIP_E_NO_MEMORY;
            for (int32_t c = 0; c < hash->chunkTableSize; c++) table[c] = hash->chunkTable[c];
            auto* chunk = static_cast<HashNode*>(ZipDeflateAlloc(size_t(hash->nodesPerChunk) * sizeof(HashNode), 0));
            if (!chunk) {
                ZipDeflateRelease(table);
                return ZIP_E_NO_MEMORY;
            }
            table[next] = chunk;
            ZipDeflateRelease(hash->chunkTable);
            hash->chunkTable = table;
            hash->chunkTableSize++;
        }
        hash->currentChunk = next;
        hash->used = 0;
    }
    return ZIP_OK;
}

ZipResult HashInsert(MatchHash* hash, const uint8_t* bytes, int32_t position) {
    const ZipResult result = HashReserveNode(hash);
    if (result != 0) return result;
    uint32_t h = HashValue(bytes);
    HashNode* node = &hash->chunkTable[hash->currentChunk][hash->used++];
    node->next = hash->heads[h];
    node->position = position;
    node->key = HashKey(bytes);
    hash->heads[h] = node;
    return ZIP_OK;
}

namespace {

void PrepareFlatPlain(uint16_t* links, const uint8_t* block, int32_t from, int32_t count) {
    for (int32_t p = from; p < count; p++) links[p] = uint16_t(HashValue(block + p));
}

#if VEK_BUILD_X86
// Sixteen positions a step: the three byte vectors at p, p + 1 and p + 2
// widened to 16 bits, where the hash's shifts and XORs stay within 15 bits.
// A step reads up to p + 17, the last position's third byte.
VEK_TARGET_SSE2 inline __m128i HashLanes(__m128i b0, __m128i b1, __m128i b2) {
    return _mm_xor_si128(b0, _mm_slli_epi16(_mm_xor_si128(b1, _mm_slli_epi16(b2, 3)), 4));
}

VEK_TARGET_SSE2 void PrepareFlatSse2(uint16_t* links, const uint8_t* block, int32_t count) {
    const __m128i zero = _mm_setzero_si128();
    int32_t p = 0;
    for (; p + 16 <= count; p += 16) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + p));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + p + 1));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + p + 2));
        const __m128i low =
            HashLanes(_mm_unpacklo_epi8(b0, zero), _mm_unpacklo_epi8(b1, zero), _mm_unpacklo_epi8(b2, zero));
        const __m128i high =
            HashLanes(_mm_unpackhi_epi8(b0, zero), _mm_unpackhi_epi8(b1, zero), _mm_unpackhi_epi8(b2, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(links + p), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(links + p + 8), high);
    }
    PrepareFlatPlain(links, block, p, count);
}

// Eight positions a step, each with the hash values of the three positions
// before it at hand. Flat runs repeat a value at a fixed period: 1 where the
// pixels' bytes are equal (gray, white), 3 for RGB pixels of one colour.
// When all eight repeat the value one before them, each links to the
// position before it; when all eight repeat the value three before and the
// three values differ, to the position three before. Those steps store
// their eight links at once and the heads once. Any other step inserts its
// eight one at a time: the choice is made per eight positions, not per
// position, where a branch on each value would mispredict.
VEK_TARGET_SSE2 void InsertRunSse2(MatchHash* hash, int32_t from, int32_t end) {
    uint16_t* const links = hash->flatLinks;
    uint16_t* const heads = hash->flatHeads;
    __m128i previous = _mm_setzero_si128();  // lanes 5..7: the values at p - 3 .. p - 1
    for (int32_t q = from; q < from + 3 && q < end; q++) {
        previous = _mm_insert_epi16(_mm_srli_si128(previous, 2), links[q], 7);
        HashInsertPrepared(hash, q);
    }
    const __m128i steps = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    int32_t p = from + 3;
    // The last eight go one at a time: the next search walks those links
    // first, and a 2-byte load of a lane of a vector store still in flight
    // waits for the store.
    for (; p + 16 <= end; p += 8) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(links + p));
        const __m128i one = _mm_or_si128(_mm_slli_si128(values, 2), _mm_srli_si128(previous, 14));
        const __m128i two = _mm_or_si128(_mm_slli_si128(values, 4), _mm_srli_si128(previous, 12));
        const __m128i three = _mm_or_si128(_mm_slli_si128(values, 6), _mm_srli_si128(previous, 10));
        previous = values;
        const __m128i positions = _mm_add_epi16(steps, _mm_set1_epi16(int16_t(p)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(values, one)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(links + p), _mm_sub_epi16(positions, _mm_set1_epi16(1)));
            heads[_mm_extract_epi16(values, 7)] = uint16_t(p + 7);
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(values, three)) == 0xFFFF &&
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(values, one), _mm_cmpeq_epi16(values, two))) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(links + p), _mm_sub_epi16(positions, _mm_set1_epi16(3)));
            heads[_mm_extract_epi16(values, 5)] = uint16_t(p + 5);
            heads[_mm_extract_epi16(values, 6)] = uint16_t(p + 6);
            heads[_mm_extract_epi16(values, 7)] = uint16_t(p + 7);
            continue;
        }
        for (int32_t q = p; q < p + 8; q++) HashInsertPrepared(hash, q);
    }
    for (; p < end; p++) HashInsertPrepared(hash, p);
}
#endif

}  // namespace

#if VEK_BUILD_X86

VEK_TARGET_SSE2 void HashPrepareFlatSse2(MatchHash* hash, const uint8_t* block, int32_t count) {
    PrepareFlatSse2(hash->flatLinks, block, count);
}

VEK_TARGET_SSE2 void HashInsertLongRunSse2(MatchHash* hash, int32_t from, int32_t end) {
    InsertRunSse2(hash, from, end);
}

#endif

void HashPrepareFlatPlain(MatchHash* hash, const uint8_t* block, int32_t count) {
    PrepareFlatPlain(hash->flatLinks, block, 0, count);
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

}  // namespace vek
