// The fast levels' match finder: a hash table of buckets.
//
// One table, indexed by a hash of 4 bytes, holds in each bucket the newest
// positions of its hash, newest first; there are no chains. A search looks
// at the bucket's first `depth` positions, takes the longest copy (the
// newer on a tie), and keeps it if it is long enough for its distance: from
// the costs of the last block, the shortest length at which a copy of each
// distance code beats its literals at their average cost. A search and an
// insert each touch one bucket, so a position costs one cache line of the
// table and, for each candidate, one of the window.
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
    const uint8_t* w;
    uint32_t base;
    int32_t fill;
    int32_t insertLimit;
    // The shortest length (4..CHECKED_LENGTH + 1) at which a copy of each
    // distance code costs less than its literals at the average cost.
    uint8_t shortest[ZIP_DISTANCE_CODES];

    explicit Buckets(ZipLevelState* z)
        : slots(z->buckets->slots), w(z->window), base(z->windowBase), fill(z->fill),
          insertLimit(z->params->insertLimit) {
        const LevelCosts& costs = z->costs;
        for (int32_t code = 0; code < ZIP_DISTANCE_CODES; code++) {
            int32_t length = 4;
            while (length <= CHECKED_LENGTH &&
                   uint32_t(costs.length[length]) + costs.distance[code] >= uint32_t(length) * costs.averageLiteral)
                length++;
            shortest[code] = uint8_t(length);
        }
    }

    static void Push(uint32_t* bucket, uint32_t at) {
        for (int32_t k = WAYS - 1; k > 0; k--) bucket[k] = bucket[k - 1];
        bucket[0] = at;
    }

    void Insert(int32_t p) {
        if (p + 4 > fill) return;
        Push(slots + WAYS * BucketOf(Load32(w + p)), base + uint32_t(p));
    }

    // A long copy inserts its first positions and its last, where the next
    // copy most likely starts from.
    void Cover(int32_t p, int32_t length, int32_t distance, int32_t from) {
        (void)distance;
        const int32_t end = p + length;
        if (length <= insertLimit) {
            for (int32_t q = from; q < end; q++) Insert(q);
            return;
        }
        for (int32_t q = from; q < p + 4; q++) Insert(q);
        for (int32_t q = end - 4 > from ? end - 4 : from; q < end; q++) Insert(q);
    }

    Match Find(int32_t p, int32_t depth) {
        const int32_t maxLength = fill - p < ZIP_MAX_MATCH ? fill - p : ZIP_MAX_MATCH;
        if (maxLength < 4) return {0, 0};
        const uint8_t* current = w + p;
        const uint32_t v = Load32(current);
        uint32_t* bucket = slots + WAYS * BucketOf(v);
        const uint32_t at = base + uint32_t(p);
        uint32_t candidates[WAYS];
        for (int32_t k = 0; k < WAYS; k++) candidates[k] = bucket[k];
        Push(bucket, at);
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
        if (length == 0 || (length <= CHECKED_LENGTH && length < shortest[LevelDistanceCode(int32_t(distance))]))
            return {0, 0};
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
int32_t LevelParseBucketLazyFast(ZipLevelState* z, int32_t start, int32_t target) {
    Buckets<FastCompare> finder(z);
    return ParseLazy(z, finder, start, target);
}
int32_t LevelParseBucketLazyPlain(ZipLevelState* z, int32_t start, int32_t target) {
    Buckets<PlainCompare> finder(z);
    return ParseLazy(z, finder, start, target);
}

}  // namespace vek
