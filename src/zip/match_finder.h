// The match finder: hash chains over the 3-byte strings of one block.
//
// Every position inserted goes to the front of the chain of its hash value,
// so a chain runs from the newest position to the oldest. A search walks at
// most 128 nodes of the chain (nodes of other strings that share the hash
// count too) and stops once it holds a match of 256 bytes; only a strictly
// longer match replaces the best one, so among equal lengths the nearest
// wins. The hash covers one block: it starts empty for every block, and is
// allocated once per stream and emptied between blocks.
//
// Two layouts answer the same questions with the same answers:
// - node chains: nodes (next, position, key) taken from chunks of 2730, the
//   plain form, kept as the reference the fast path is tested against;
// - flat chains: per position the next older position, and apart from the
//   links a bit per position for one inserted twice in a row, which is the
//   only way the block encoder's schedule inserts a position twice. One walk
//   step then costs a table read, and a 4-byte load tells keys apart. The
//   link read is the walk's critical path, so the links hold bare
//   positions and the twice bit is read beside the step, never masked off
//   a link before the next read.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/processor.h"
#include "zip/deflate_state.h"
#include "zip/machine_word.h"
#include "zip/result.h"

#if VEK_BUILD_X86
#include <emmintrin.h>
#endif

namespace vek {

// Chain heads, one per hash value: HashValue spreads three bytes over 15 bits.
constexpr int32_t HASH_BITS = 15;
constexpr int32_t HASH_SIZE = 1 << HASH_BITS;
constexpr int32_t HASH_NODES_PER_CHUNK = 2730;
constexpr int32_t HASH_MAX_EXAMINED = 128;  // chain nodes looked at per search
constexpr int32_t HASH_GOOD_ENOUGH = 256;   // a match this long ends the search

struct HashNode {
    HashNode* next;    // next older node with the same hash value, or null
    int32_t position;  // offset of the string in the block buffer
    uint32_t key;      // the three bytes: first in bits 0..7, second in 8..15, third in 16..23
};

struct MatchHash {
    HashNode** heads;       // HASH_SIZE chain heads; node layout only
    HashNode** chunkTable;  // chunks allocated so far
    int32_t currentChunk;
    int32_t chunkTableSize;
    int32_t used;           // nodes used in the current chunk
    int32_t nodesPerChunk;

    // Flat layout: heads and per-position links (one per position of a
    // block) hold positions; HASH_NONE ends a chain. All three share one
    // allocation.
    uint16_t* flatHeads;
    uint16_t* flatLinks;
    uint32_t* flatTwice;  // a bit per position: in its chain twice in a row
};

// Words of the twice bits, a bit per position of a block.
constexpr size_t HASH_TWICE_WORDS = ZIP_BLOCK_LENGTH / 32;

// Ends a chain: above every position a block inserts or searches (at most
// ZIP_BLOCK_LENGTH - 3). All its bits are set, so a byte fill empties the
// heads.
constexpr uint16_t HASH_NONE = 0xFFFF;

inline uint32_t HashValue(uint32_t b0, uint32_t b1, uint32_t b2) { return b0 ^ ((b1 ^ (b2 * 8)) * 16); }
inline uint32_t HashValue(const uint8_t* bytes) { return HashValue(bytes[0], bytes[1], bytes[2]); }
inline uint32_t HashKey(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16);
}


// A zero-filled record with its heads (node layout when flat is false, flat
// layout otherwise) in the slot; ZIP_E_NO_MEMORY when memory runs out, with
// nothing held.
ZipResult HashCreate(bool flat, MatchHash** slot);
// Releases the heads, every chunk, the chunk table and the record; clears the
// slot. Accepts an empty slot and a partly built hash.
void HashFree(MatchHash** slot);
// Empties the hash for the next block, as HashCreate left it, keeping its
// allocations: the node layout's chunks are taken again from the first.
// Allocates nothing.
void HashReset(MatchHash* hash);

// Node layout. HashInsert returns ZIP_OK, or ZIP_E_NO_MEMORY when a chunk or
// a larger chunk table cannot be had (the hash stays consistent and
// releasable).
ZipResult HashInsert(MatchHash* hash, const uint8_t* bytes, int32_t position);
inline const HashNode* HashNewest(const MatchHash* hash, const uint8_t* bytes) { return hash->heads[HashValue(bytes)]; }
// Length of the longest match for the string at current (0 when no node
// carries its three bytes), with the distance to it in distanceOut.
// maxLength is min(258, block length - position).
int32_t HashFindMatch(const uint8_t* current, const HashNode* newest, const uint8_t* blockBuffer, int32_t maxLength,
                      int32_t* distanceOut);

inline void HashMarkTwice(MatchHash* hash, int32_t position) {
    hash->flatTwice[uint32_t(position) >> 5] |= 1u << (uint32_t(position) & 31);
}
inline uint32_t HashTwice(const MatchHash* hash, uint32_t position) {
    return (hash->flatTwice[position >> 5] >> (position & 31)) & 1;
}

// Flat layout; the string's first three bytes lie at block + position.
inline void HashInsertFlat(MatchHash* hash, const uint8_t* block, int32_t position) {
    const uint32_t h = HashValue(block + position);
    const uint16_t head = hash->flatHeads[h];
    if (head == uint16_t(position)) {
        // The schedule re-inserts the position it inserted last: the chain
        // then holds it twice in a row.
        HashMarkTwice(hash, position);
        return;
    }
    hash->flatLinks[position] = head;
    hash->flatHeads[h] = uint16_t(position);
}
inline bool HashChainEmptyFlat(const MatchHash* hash, const uint8_t* block, int32_t position) {
    return hash->flatHeads[HashValue(block + position)] == HASH_NONE;
}

// The block encoder's form of the flat layout: every position's hash value
// is taken once, in one pass over the block, into the position's own link
// slot, which holds it until the position is inserted (a walk only reads the
// links of inserted positions). Searches and inserts then read the value
// instead of hashing the three bytes again.
inline uint32_t HashOfPrepared(const MatchHash* hash, int32_t position) { return hash->flatLinks[position]; }
inline void HashInsertPrepared(MatchHash* hash, int32_t position) {
    const uint32_t h = hash->flatLinks[position];
    hash->flatLinks[position] = hash->flatHeads[h];
    hash->flatHeads[h] = uint16_t(position);
}

// The prepared hash values of positions 0..count-1: a position at a time,
// or sixteen a step (only where the processor has SSE2).
void HashPrepareFlatPlain(MatchHash* hash, const uint8_t* block, int32_t count);
#if VEK_BUILD_X86
void HashPrepareFlatSse2(MatchHash* hash, const uint8_t* block, int32_t count);
// Positions from..end-1 in order, as after a copy, eight a step where a
// flat area lets it (only where the processor has SSE2).
void HashInsertLongRunSse2(MatchHash* hash, int32_t from, int32_t end);
#endif

// The position inserted last goes in again (the only way the schedule
// inserts a position twice): the chain then holds it twice in a row.
inline void HashInsertAgainPrepared(MatchHash* hash, int32_t position) { HashMarkTwice(hash, position); }
// The flat walk compares register-sized words: 8 bytes on 64-bit builds,
// 4 on 32-bit ones.
using MatchWord = ZipRegister;
constexpr int32_t MATCH_WORD_BYTES = int32_t(sizeof(MatchWord));

inline MatchWord LoadMatchWord(const uint8_t* p) {
    MatchWord v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline int32_t FirstDifferentByte(MatchWord diff) {  // little-endian byte order
    return MATCH_WORD_BYTES == 8 ? __builtin_ctzll(uint64_t(diff)) >> 3 : __builtin_ctz(uint32_t(diff)) >> 3;
}

// Bytes equal from a and b on, up to limit, a register-sized word a step:
// most matches are short, and a wider step would make them pay for the
// long copies of flat areas.
inline int32_t CommonLength(const uint8_t* a, const uint8_t* b, int32_t start, int32_t limit) {
    int32_t k = start;
    while (k + MATCH_WORD_BYTES <= limit) {
        if (const MatchWord diff = LoadMatchWord(a + k) ^ LoadMatchWord(b + k)) return k + FirstDifferentByte(diff);
        k += MATCH_WORD_BYTES;
    }
    while (k < limit && a[k] == b[k]) k++;
    return k;
}

// Bytes 0..count-1 of a little-endian word load.
inline MatchWord LowBytes(int32_t count) {
    return count >= MATCH_WORD_BYTES ? ~MatchWord(0) : (MatchWord(1) << (8 * count)) - 1;
}

// Where a walk stands: the best match so far, and the weighted count of
// the nodes looked at.
struct HashWalkState {
    int32_t best;
    int32_t bestPosition;
    int32_t examined;
};

// The walk's count: each node costs one, and a position inserted twice
// counts twice (its second copy is never longer). The twice bits follow the
// links in their allocation, so no pointer of their own is held.
inline int32_t HashNodeWeight(const uint16_t* links, uint32_t node) {
    const uint32_t* twice = reinterpret_cast<const uint32_t*>(links + ZIP_BLOCK_LENGTH);
    return 1 + int32_t((twice[node >> 5] >> (node & 31)) & 1);
}

// The rest of a walk once best holds at least a word (node: the next to
// look at, not HASH_NONE; examined below the bound; best below enough): a
// candidate can only be longer if it agrees on the word ending at offset
// best and on the first word, two loads and compares per node whose
// branches predict well; CommonLength settles the ones that pass.
inline int32_t HashWalkLongMatches(const uint16_t* links, const uint8_t* block, int32_t position, uint32_t node,
                                   int32_t maxLength, HashWalkState w, int32_t* distanceOut) {
    const uint8_t* current = block + position;
    const int32_t enough = maxLength < HASH_GOOD_ENOUGH ? maxLength : HASH_GOOD_ENOUGH;
    const MatchWord first = LoadMatchWord(current);
    for (;;) {
        const int32_t tailOffset = w.best - (MATCH_WORD_BYTES - 1);
        const MatchWord tail = LoadMatchWord(current + tailOffset);
        for (;;) {
            const uint8_t* candidate = block + node;
            const uint32_t link = links[node];
            w.examined += HashNodeWeight(links, node);
            if (LoadMatchWord(candidate + tailOffset) == tail && LoadMatchWord(candidate) == first) {
                const int32_t length = CommonLength(current, candidate, MATCH_WORD_BYTES, maxLength);
                if (length > w.best) {
                    w.best = length;
                    w.bestPosition = int32_t(node);
                    node = link;
                    if (w.best >= enough || node == HASH_NONE || w.examined >= HASH_MAX_EXAMINED) {
                        *distanceOut = position - w.bestPosition;
                        return w.best;
                    }
                    break;  // a new tail word
                }
            }
            node = link;
            if (node == HASH_NONE || w.examined >= HASH_MAX_EXAMINED) {
                *distanceOut = position - w.bestPosition;
                return w.best;
            }
        }
    }
}

// The walk from the chain's newest node (HASH_NONE: an empty chain). A
// call, not inlined into the parse loop: since the hash values are taken
// ahead and the links are bare, the walk on its own keeps its values in
// registers, where inlined the parse loop's values would spill them.
__attribute__((noinline)) inline int32_t HashWalkFlat(const MatchHash* hash, const uint8_t* block, int32_t position, uint32_t node,
                            int32_t maxLength, int32_t* distanceOut) {
    const uint8_t* current = block + position;
    const uint16_t* const links = hash->flatLinks;
    if (node == HASH_NONE) return 0;
    // best == maxLength also ends the walk: no later node can be longer.
    const int32_t enough = maxLength < HASH_GOOD_ENOUGH ? maxLength : HASH_GOOD_ENOUGH;
    HashWalkState w = {0, 0, 0};
    // A candidate can only be strictly longer than best if it agrees on
    // bytes 0..best (and on the key, bytes 0..2, to count at all), so the
    // walk skips, without a full compare, every node that fails a cheaper
    // necessary test; CommonLength settles the ones that pass. While best
    // is below a word the test is one masked word compare (exact); from
    // there on, the word ending at offset best and the first word. The
    // loads may reach a word past the position's last valid byte: the block
    // buffer's slack covers that, and the masks and CommonLength's limit
    // keep those bytes out of the result.
    const MatchWord first = LoadMatchWord(current);
    auto advance = [&](uint32_t link) {
        w.examined += HashNodeWeight(links, node);
        node = link;
        return node != HASH_NONE && w.examined < HASH_MAX_EXAMINED;
    };

    // Short matches: one masked compare per node.
    while (w.best < MATCH_WORD_BYTES) {
        const MatchWord mask = LowBytes(w.best < 3 ? 3 : w.best + 1);
        for (;;) {
            const uint32_t link = links[node];
            if (((LoadMatchWord(block + node) ^ first) & mask) == 0) break;
            if (!advance(link)) {
                *distanceOut = position - w.bestPosition;
                return w.best;
            }
        }
        const int32_t length = CommonLength(current, block + node, w.best < 3 ? 3 : w.best + 1, maxLength);
        if (length > w.best) {
            w.best = length;
            w.bestPosition = int32_t(node);
        }
        if (w.best >= enough || !advance(links[node])) {
            *distanceOut = position - w.bestPosition;
            return w.best;
        }
    }
    return HashWalkLongMatches(links, block, position, node, maxLength, w, distanceOut);
}

#if VEK_BUILD_X86
// Bytes equal from a and b on, up to limit, 16 a step (while 16 remain
// before limit); from start on, where start + 16 <= limit.
VEK_TARGET_SSE2 inline int32_t CommonLengthSse2(const uint8_t* a, const uint8_t* b, int32_t start, int32_t limit) {
    int32_t k = start;
    while (k + 16 <= limit) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        const uint32_t equal = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        if (equal != 0xFFFF) return k + __builtin_ctz(~equal);
        k += 16;
    }
    while (k < limit && a[k] == b[k]) k++;
    return k;
}

// The long matches of the SSE2 walk (best at least 16, below enough; node
// the next to look at): the plain walk's tests, 16 bytes wide, the 16 that
// end at offset best and the first 16. Every load ends at or before
// position + maxLength.
VEK_TARGET_SSE2 inline int32_t HashWalkLongMatchesSse2(const uint16_t* links, const uint8_t* block, int32_t position,
                                                       uint32_t node, int32_t maxLength, HashWalkState w,
                                                       int32_t* distanceOut) {
    const uint8_t* current = block + position;
    const int32_t enough = maxLength < HASH_GOOD_ENOUGH ? maxLength : HASH_GOOD_ENOUGH;
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current));
    for (;;) {
        // best < enough <= maxLength, so the 16 bytes end inside the match's room.
        const int32_t tailOffset = w.best - 15;
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + tailOffset));
        for (;;) {
            const uint8_t* candidate = block + node;
            const uint32_t link = links[node];
            w.examined += HashNodeWeight(links, node);
            const __m128i candidateTail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(candidate + tailOffset));
            const __m128i candidateFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(candidate));
            const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(candidateTail, tail), _mm_cmpeq_epi8(candidateFirst, first));
            if (_mm_movemask_epi8(same) == 0xFFFF) {
                const int32_t length = CommonLengthSse2(current, candidate, 16, maxLength);
                if (length > w.best) {
                    w.best = length;
                    w.bestPosition = int32_t(node);
                    node = link;
                    if (w.best >= enough || node == HASH_NONE || w.examined >= HASH_MAX_EXAMINED) {
                        *distanceOut = position - w.bestPosition;
                        return w.best;
                    }
                    break;  // a new tail
                }
            }
            node = link;
            if (node == HASH_NONE || w.examined >= HASH_MAX_EXAMINED) {
                *distanceOut = position - w.bestPosition;
                return w.best;
            }
        }
    }
}

// The SSE2 walk from its first node of 16 equal bytes on (nodeAndExamined:
// the node in the low half, the weighted count of the nodes before it in the
// high half; both below 2^16). Out of line and entered by a jump, so that
// the walk up to there needs no more registers than a call may use without
// saving them: every walk pays for the registers it saves, and only the
// ones that find 16 equal bytes need more.
VEK_TARGET_SSE2 __attribute__((noinline)) inline int32_t HashWalkFromSixteenSse2(const uint16_t* links,
                                                                                 const uint8_t* block, int32_t position,
                                                                                 uint32_t nodeAndExamined,
                                                                                 int32_t maxLength,
                                                                                 int32_t* distanceOut) {
    const uint32_t node = nodeAndExamined & 0xFFFF;
    HashWalkState w;
    w.best = CommonLengthSse2(block + position, block + node, 16, maxLength);
    w.bestPosition = int32_t(node);
    w.examined = int32_t(nodeAndExamined >> 16) + HashNodeWeight(links, node);
    const uint32_t next = links[node];
    const int32_t enough = maxLength < HASH_GOOD_ENOUGH ? maxLength : HASH_GOOD_ENOUGH;
    if (w.best >= enough || next == HASH_NONE || w.examined >= HASH_MAX_EXAMINED) {
        *distanceOut = position - w.bestPosition;
        return w.best;
    }
    return HashWalkLongMatchesSse2(links, block, position, next, maxLength, w, distanceOut);
}

// The same walk with SSE2 (only where the processor has it): while the best
// match is shorter than 16 bytes, every node is measured whole by one
// 16-byte compare, and the longest kept without a branch, as one maximum of
// (length, position): among equal lengths the larger position is the nearer
// one, which the chain order reaches first. The branches on a longer match,
// which mispredict, are gone; the one left, on 16 equal bytes, predicts
// well. Positions less than 16 bytes from the block's end take the plain
// walk, so every load here stays inside the block.
VEK_TARGET_SSE2 __attribute__((noinline)) inline int32_t HashWalkFlatSse2(const MatchHash* hash, const uint8_t* block,
                                                                          int32_t position, uint32_t node,
                                                                          int32_t maxLength, int32_t* distanceOut) {
    constexpr int32_t VECTOR = 16;
    if (maxLength < VECTOR) return HashWalkFlat(hash, block, position, node, maxLength, distanceOut);
    if (node == HASH_NONE) return 0;
    const uint16_t* const links = hash->flatLinks;
    const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + position));
    uint32_t packed = 0;  // length << 16 | position of the best so far
    int32_t examined = 0;
    for (;;) {
        const uint32_t link = links[node];
        const __m128i candidate = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + node));
        const uint32_t equal = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(candidate, current)));
        const uint32_t length = uint32_t(__builtin_ctz(~equal));  // 16 when all are equal
        if (length == VECTOR) break;
        const uint32_t key = length << 16 | node;
        packed = key > packed ? key : packed;
        examined += HashNodeWeight(links, node);
        node = link;
        if ((node == HASH_NONE) | (examined >= HASH_MAX_EXAMINED)) {
            const int32_t best = int32_t(packed >> 16);
            if (best < ZIP_MIN_MATCH) return 0;
            *distanceOut = position - int32_t(packed & 0xFFFF);
            return best;
        }
    }
    return HashWalkFromSixteenSse2(links, block, position, node | uint32_t(examined) << 16, maxLength, distanceOut);
}
#endif

// The flat layout's work in the forms one build on one class of processor
// runs: Prepare the block's hash values, InsertRun a copy's positions, Walk
// a chain. The fast parse is made for one set of forms (deflate_block.cpp),
// and the compressor's path picks the parse once per stream, so no call in
// the parse loop asks which form to take.
//
// Every build, and processors without SSE2: a position at a time.
struct HashPlainForms {
    static void Prepare(MatchHash* hash, const uint8_t* block, int32_t count) {
        HashPrepareFlatPlain(hash, block, count);
    }
    static void InsertRun(MatchHash* hash, int32_t from, int32_t end) {
        for (int32_t p = from; p < end; p++) HashInsertPrepared(hash, p);
    }
    static int32_t Walk(const MatchHash* hash, const uint8_t* block, int32_t position, uint32_t node,
                        int32_t maxLength, int32_t* distanceOut) {
        return HashWalkFlat(hash, block, position, node, maxLength, distanceOut);
    }
};
#if VEK_BUILD_X86
// With SSE2: the values sixteen a step and the SSE2 walk. A copy's long runs
// go in eight a step on x86-64 only: on i686 the call in the parse loop costs
// the photos more than the flat images gain, so a copy's positions go in one
// at a time there.
struct HashSse2Forms {
    static void Prepare(MatchHash* hash, const uint8_t* block, int32_t count) {
        HashPrepareFlatSse2(hash, block, count);
    }
    static void InsertRun(MatchHash* hash, int32_t from, int32_t end) {
#if VEK_BUILD_X86_64
        if (end - from > 24) {
            HashInsertLongRunSse2(hash, from, end);
            return;
        }
#endif
        HashPlainForms::InsertRun(hash, from, end);
    }
    static int32_t Walk(const MatchHash* hash, const uint8_t* block, int32_t position, uint32_t node,
                        int32_t maxLength, int32_t* distanceOut) {
        return HashWalkFlatSse2(hash, block, position, node, maxLength, distanceOut);
    }
};
#endif

inline int32_t HashFindMatchFlat(const MatchHash* hash, const uint8_t* block, int32_t position, int32_t maxLength,
                                 int32_t* distanceOut) {
    return HashWalkFlat(hash, block, position, hash->flatHeads[HashValue(block + position)], maxLength, distanceOut);
}

}  // namespace vek
