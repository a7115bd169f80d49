// The fast levels' match finder: a hash table of buckets.
//
// One table, indexed by a hash of 4 bytes, holds in each bucket the newest
// positions of its hash, newest first; there are no chains; a second one
// holds the newest position per hash of 3 bytes. A search looks at the
// bucket's first `depth` positions, takes the longest copy (the newer on a
// tie; the 3-byte string where there is none), and keeps it if it is long
// enough for its distance: from the costs of the last block, the shortest
// length at which a copy of each distance code beats its literals at their
// average cost. A copy of up to the level's peek length is given up for a literal
// where the next position's bucket holds a longer one. A search and an
// insert each touch a bucket and a slot, so a position costs two cache
// lines of the tables and, for each candidate, one of the window.
#include "zip/deflate_format.h"
#include "zip/level_costs.h"
#include "zip/level_match.h"
#include "zip/level_parse.h"

namespace vek {

namespace {

using namespace level_match;

constexpr int32_t WAYS = LEVEL_BUCKET_WAYS;
constexpr int32_t BUCKET_BITS = LEVEL_BUCKET_BITS;

inline uint32_t BucketOf(uint32_t bytes) { return (bytes * HASH_MULTIPLIER) >> (32 - BUCKET_BITS); }

// Copies up to this long are checked against the costs; longer ones always pay.
constexpr int32_t CHECKED_LENGTH = 16;

template <class C>
struct Buckets {
    uint32_t* slots;
    uint32_t* near3;
    const uint8_t* w;
    uint32_t base;
    int32_t fill;
    int32_t insertLimit;
    int32_t peekLength;
    // The shortest length (3..CHECKED_LENGTH + 1) at which a copy of each
    // distance code costs less than its literals at the average cost.
    uint8_t shortest[ZIP_DISTANCE_CODES];

    explicit Buckets(ZipLevelState* z)
        : slots(z->buckets->slots), near3(z->buckets->near3), w(z->window), base(z->windowBase), fill(z->fill),
          insertLimit(z->params->insertLimit), peekLength(z->params->peekLength) {
        const LevelCosts& costs = z->costs;
        for (int32_t code = 0; code < ZIP_DISTANCE_CODES; code++) {
            int32_t length = ZIP_MIN_MATCH;
            while (length <= CHECKED_LENGTH &&
                   uint32_t(costs.length[length]) + costs.distance[code] >= uint32_t(length) * costs.averageLiteral)
                length++;
            shortest[code] = uint8_t(length);
        }
    }

    static uint32_t Hash3(uint32_t bytes) { return ((bytes << 8) * HASH_MULTIPLIER) >> (32 - LEVEL_BUCKET_NEAR3_BITS); }

    static void Push(uint32_t* bucket, uint32_t at) {
        for (int32_t k = WAYS - 1; k > 0; k--) bucket[k] = bucket[k - 1];
        bucket[0] = at;
    }

    void Insert(int32_t p) {
        if (p + 4 > fill) return;
        const uint32_t v = Load32(w + p);
        Push(slots + WAYS * BucketOf(v), base + uint32_t(p));
        near3[Hash3(v)] = base + uint32_t(p);
    }

    // A long copy inserts its first positions and its last, where the next
    // copy most likely starts from. Inlined: the parse calls it for every
    // copy, and most copies are short.
    __attribute__((always_inline)) void Cover(int32_t p, int32_t length, int32_t distance, int32_t from) {
        (void)distance;
        const int32_t end = p + length;
        // The copy's end is searched next: its bucket is fetched while the
        // copy's positions go in.
        if (end + 4 <= fill) __builtin_prefetch(slots + WAYS * BucketOf(Load32(w + end)));
        if (length <= insertLimit) {
            for (int32_t q = from; q < end; q++) Insert(q);
            return;
        }
        for (int32_t q = from; q < p + 4; q++) Insert(q);
        for (int32_t q = end - 4 > from ? end - 4 : from; q < end; q++) Insert(q);
    }

    // Whether the bucket of p + 1 holds a copy longer than `length`: a look
    // at it, without inserting.
    bool LongerAhead(int32_t p, int32_t length, int32_t maxLength) const {
        const uint8_t* next = w + p + 1;
        const uint32_t v = Load32(next);
        const uint32_t* bucket = slots + WAYS * BucketOf(v);
        const uint32_t at = base + uint32_t(p) + 1;
        const int32_t limit = length + 1 < maxLength - 1 ? length + 1 : maxLength - 1;
        for (int32_t k = 0; k < WAYS; k++) {
            const uint32_t d = at - bucket[k];
            if (d - 1 < uint32_t(ZIP_MAX_DISTANCE) && Load32(next - d) == v && C::Common(next, next - d, 4, limit) > length)
                return true;
        }
        return false;
    }

    Match Find(int32_t p, int32_t depth) {
        const int32_t maxLength = fill - p < ZIP_MAX_MATCH ? fill - p : ZIP_MAX_MATCH;
        if (maxLength < 4) return {0, 0};
        const uint8_t* current = w + p;
        const uint32_t v = Load32(current);
        uint32_t* bucket = slots + WAYS * BucketOf(v);
        const uint32_t at = base + uint32_t(p);
        // The next position is searched next after a literal, and looked at
        // after a short copy: its bucket's cache line is fetched meanwhile.
        if (maxLength > 4) __builtin_prefetch(slots + WAYS * BucketOf(Load32(current + 1)));
        uint32_t candidates[WAYS];
        for (int32_t k = 0; k < WAYS; k++) candidates[k] = bucket[k];
        Push(bucket, at);
        const uint32_t h3 = Hash3(v);
        const uint32_t short3 = near3[h3];
        near3[h3] = at;
        int32_t length = 0;
        uint32_t distance = 0;
        for (int32_t k = 0; k < WAYS && k < depth; k++) {
            const uint32_t d = at - candidates[k];
            if (d - 1 >= uint32_t(ZIP_MAX_DISTANCE) || Load32(current - d) != v) continue;
            if (length && (length >= maxLength || current[length] != current[int32_t(length) - int32_t(d)])) continue;
            const int32_t n = C::Common(current, current - d, 4, maxLength);
            if (n > length) {
                length = n;
                distance = d;
            }
        }
        if (length == 0) {
            const uint32_t d = at - short3;
            if (d - 1 < uint32_t(ZIP_MAX_DISTANCE) && C::Equal3(current - d, current)) {
                length = ZIP_MIN_MATCH;
                distance = d;
            }
        }
        if (length == 0 || (length <= CHECKED_LENGTH && length < shortest[ZipDistanceCodeOf(int32_t(distance))]))
            return {0, 0};
        // A short copy gives way to a longer one a position on: the parse
        // stays greedy but for the copies where that is likeliest to pay.
        if (length <= peekLength && maxLength > length + 1 && LongerAhead(p, length, maxLength)) return {0, 0};
        return {length, int32_t(distance)};
    }
};

}  // namespace

int32_t LevelParseBucketGreedyFast(ZipLevelState* z, int32_t start, int32_t target) {
    Buckets<FastCompare> finder(z);
    return ParseGreedy(z, finder, start, target);
}
int32_t LevelParseBucketGreedyPlain(ZipLevelState* z, int32_t start, int32_t target) {
    Buckets<PlainCompare> finder(z);
    return ParseGreedy(z, finder, start, target);
}

}  // namespace vek
