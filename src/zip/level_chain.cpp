// Hash chains over the sliding window and the greedy and lazy parses of
// levels 1 to 9.
//
// Three tables index the window: chains of 5-byte strings (a head per hash
// value and, per position, the distance to the next older position of its
// hash), and the newest position per hash of 4 bytes and of 3 bytes. A
// search walks the 5-byte chain up to the level's depth; the 4-byte table
// offers one nearer copy, and the 3-byte one a copy where nothing else was
// found. Of the copies found, short ones are weighed against their literals
// by the costs of the last block (level_costs.h).
//
// Keying the chains on 5 bytes keeps out the many 4-byte coincidences of
// filtered photo rows, which a 4-byte chain walks through to find a longer
// copy: at the same speed the photos came out 1% smaller (chains of 5 bytes
// at depth 4 against chains of 4 at depth 8, level_chain in the notes).
//
// Every position is inserted exactly once, when it is searched or when a
// copy covers it, so a chain never holds a position twice; the parses keep
// a searched position's result rather than searching it again.
#include <cstring>

#include "zip/deflate_format.h"
#include "zip/level_block.h"
#include "zip/level_costs.h"
#include "zip/level_match.h"
#include "zip/level_parse.h"

namespace vek {

namespace {

using namespace level_match;

constexpr int32_t CHAIN_BYTES = 5;
inline uint32_t Hash5(const uint8_t* p) {
    return (Load32(p) * HASH_MULTIPLIER ^ uint32_t(p[4]) * 0x9E3779B1u) >> (32 - LEVEL_CHAIN_HASH_BITS);
}
inline uint32_t Hash4(uint32_t bytes) { return (bytes * HASH_MULTIPLIER) >> (32 - LEVEL_NEAR4_BITS); }
// The first three bytes of a little-endian load: the fourth is shifted out.
inline uint32_t Hash3(uint32_t bytes) { return ((bytes << 8) * HASH_MULTIPLIER) >> (32 - LEVEL_NEAR3_BITS); }

// Copies weighed against their literals: at most this many per search (a
// longer one replaces the last), and from this length on the longest is
// taken without weighing.
constexpr int32_t MAX_OPTIONS = 6;
constexpr int32_t COSTLESS_LENGTH = 16;

// The unit's view of the window and the tables.
struct Chains {
    LevelChainTables* t;
    const uint8_t* w;
    uint32_t base;
    int32_t fill;

    const LevelCosts& costs;
    int32_t nice;
    int32_t insertLimit;
    int32_t peekLength;

    explicit Chains(ZipLevelState* z)
        : t(z->chain), w(z->window), base(z->windowBase), fill(z->fill), costs(z->costs),
          nice(z->params->niceLength), insertLimit(z->params->insertLimit), peekLength(z->params->peekLength) {}

    void Link(uint32_t h, uint32_t at) {
        const uint32_t delta = at - t->heads[h];
        t->links[at & LEVEL_WINDOW_MASK] = uint16_t(delta < 0xFFFF ? delta : 0xFFFF);
        t->heads[h] = at;
    }

    void Insert(int32_t p) {
        const uint32_t at = base + uint32_t(p);
        if (p + CHAIN_BYTES <= fill) Link(Hash5(w + p), at);
        if (p + 3 > fill) return;
        const uint32_t v = Load32(w + p);
        if (p + 4 <= fill) t->near4[Hash4(v)] = at;
        t->near3[Hash3(v)] = at;
    }

    // A copy inserts every position it covers (none, where it is longer than
    // the level's insert limit). Where it repeats itself
    // (distance below length), each position's string, but for the last 4,
    // is the one `distance` back, which the chain would link to: the links
    // are set so without reading the heads, and only the last period's
    // strings become the heads and the nearest 4- and 3-byte strings. (One
    // insert after another meets, in a run of one byte, the head it stored
    // the step before, and waits on it every step: 2.2x slower on a diagram.)
    void Cover(int32_t p, int32_t length, int32_t distance, int32_t from) {
        const int32_t end = p + length;
        if (length > insertLimit) return;
        if (distance >= length) {
            for (int32_t q = from; q < end; q++) Insert(q);
            return;
        }
        const int32_t repeating = end - 4 < fill - CHAIN_BYTES + 1 ? end - 4 : fill - CHAIN_BYTES + 1;
        int32_t q = from;
        for (; q < repeating; q++) t->links[(base + uint32_t(q)) & LEVEL_WINDOW_MASK] = uint16_t(distance);
        for (q = repeating - distance > from ? repeating - distance : from; q < repeating; q++) {
            const uint32_t at = base + uint32_t(q);
            const uint32_t v = Load32(w + q);
            t->heads[Hash5(w + q)] = at;
            t->near4[Hash4(v)] = at;
            t->near3[Hash3(v)] = at;
        }
        for (q = repeating > from ? repeating : from; q < end; q++) Insert(q);
    }

    // Whether the nearest 5-byte or 4-byte string of p + 1 gives a copy
    // longer than `length`: a look at the tables, without inserting.
    template <class C>
    bool LongerAhead(int32_t p, int32_t length) const {
        const uint8_t* next = w + p + 1;
        const int32_t maxLength = fill - p - 1 < ZIP_MAX_MATCH ? fill - p - 1 : ZIP_MAX_MATCH;
        if (maxLength < CHAIN_BYTES) return false;
        const uint32_t v = Load32(next);
        const uint32_t at = base + uint32_t(p) + 1;
        const int32_t limit = length + 1;
        const uint32_t d5 = at - t->heads[Hash5(next)];
        if (d5 - 1 < uint32_t(ZIP_MAX_DISTANCE) && C::Equal4(next - d5, next) && C::Common(next, next - d5, 4, limit) > length)
            return true;
        const uint32_t d4 = at - t->near4[Hash4(v)];
        return d4 - 1 < uint32_t(ZIP_MAX_DISTANCE) && C::Equal4(next - d4, next) && C::Common(next, next - d4, 4, limit) > length;
    }

    // Inserts p and returns the copy for it that saves the most bits by the
    // level's costs, or none where no copy the search finds saves any. Long
    // copies always save: from COSTLESS_LENGTH on the longest is returned.
    // The literals a copy replaces are weighed byte by byte (exact), or at
    // the average literal's cost, which is faster and costs size only where
    // a level searches deeper; each level says which it takes.
    template <class C, bool EXACT>
    Match Find(int32_t p, int32_t depth) {
        int32_t nice = this->nice;
        const int32_t maxLength = fill - p < ZIP_MAX_MATCH ? fill - p : ZIP_MAX_MATCH;
        const uint8_t* current = w + p;
        const uint32_t at = base + uint32_t(p);
        if (maxLength < 3) return {0, 0};
        // The copies worth weighing: each longer than the one before, so the
        // nearest of its length.
        Match options[MAX_OPTIONS];
        int32_t optionCount = 0;
        const uint32_t v = Load32(current);
        const uint32_t h3 = Hash3(v);
        uint32_t short3, short4 = 0;
        if (maxLength >= CHAIN_BYTES) {
            // All three tables' entries are read before any is written.
            const uint32_t h4 = Hash4(v);
            const uint32_t h = Hash5(current);
            short3 = t->near3[h3];
            short4 = t->near4[h4];
            uint32_t candidate = t->heads[h];
            t->near3[h3] = at;
            t->near4[h4] = at;
            t->heads[h] = at;
            const uint32_t delta = at - candidate;
            t->links[at & LEVEL_WINDOW_MASK] = uint16_t(delta < 0xFFFF ? delta : 0xFFFF);
            if (nice > maxLength) nice = maxLength;
            int32_t best = CHAIN_BYTES - 1;
            uint32_t d = at - candidate;
            while (d - 1 < uint32_t(ZIP_MAX_DISTANCE)) {
                const uint8_t* m = current - d;
                // Only a copy longer than best counts: its byte at best must agree.
                if (m[best] == current[best] && C::Equal4(m, current)) {
                    const int32_t length = C::Common(current, m, 4, maxLength);
                    if (length > best) {
                        best = length;
                        if (optionCount == MAX_OPTIONS) optionCount--;
                        options[optionCount++] = {length, int32_t(d)};
                        if (length >= nice) break;
                    }
                }
                if (--depth <= 0) break;
                candidate -= t->links[candidate & LEVEL_WINDOW_MASK];
                d = at - candidate;
            }
            if (best >= COSTLESS_LENGTH) return options[optionCount - 1];
        } else {
            // The input's last 3 or 4 bytes.
            short3 = t->near3[h3];
            t->near3[h3] = at;
            if (maxLength >= 4) {
                const uint32_t h4 = Hash4(v);
                short4 = t->near4[h4];
                t->near4[h4] = at;
            }
        }
        // The nearest 4-byte string, where it is nearer than every longer
        // copy: it takes the place of those it is at least as long as.
        if (maxLength >= 4) {
            const uint32_t d4 = at - short4;
            if (d4 - 1 < uint32_t(ZIP_MAX_DISTANCE) && (optionCount == 0 || d4 < uint32_t(options[0].distance)) &&
                C::Equal4(current - d4, current)) {
                const int32_t length = C::Common(current, current - d4, 4, maxLength);
                Match longer[MAX_OPTIONS];
                int32_t kept = 0;
                for (int32_t k = 0; k < optionCount && kept < MAX_OPTIONS - 1; k++)
                    if (options[k].length > length) longer[kept++] = options[k];
                options[0] = {length, int32_t(d4)};
                for (int32_t k = 0; k < kept; k++) options[k + 1] = longer[k];
                optionCount = kept + 1;
                if (length >= COSTLESS_LENGTH) return options[optionCount - 1];
            }
        }
        // The nearest 3-byte string, where no longer copy was found.
        const uint32_t d3 = at - short3;
        if (optionCount == 0 && d3 - 1 < uint32_t(ZIP_MAX_DISTANCE) && C::Equal3(current - d3, current))
            options[optionCount++] = {C::Common(current, current - d3, 3, maxLength), int32_t(d3)};
        // The copy that saves most against literals, by the costs.
        Match chosen = {0, 0};
        int32_t bestGain = 0;
        int32_t literals = 0;
        int32_t covered = 0;
        for (int32_t k = 0; k < optionCount; k++) {
            if (EXACT) {
                for (; covered < options[k].length; covered++) literals += costs.literal[current[covered]];
            } else {
                literals = options[k].length * costs.averageLiteral;
            }
            const int32_t gain = literals - int32_t(LevelCopyCost(costs, options[k].length, options[k].distance));
            if (gain > bestGain) {
                bestGain = gain;
                chosen = options[k];
            }
        }
        return chosen;
    }
};

// The finder with the compare of the path and its weighing.
template <class C, bool EXACT>
struct ChainFinder : Chains {
    explicit ChainFinder(ZipLevelState* z) : Chains(z) {}
    // A short copy gives way to a longer one a position on (peekLength).
    Match Find(int32_t p, int32_t depth) {
        const Match m = Chains::Find<C, EXACT>(p, depth);
        if (m.length && m.length <= peekLength && fill - p > m.length + 1 && LongerAhead<C>(p, m.length))
            return {0, 0};
        return m;
    }
};

template <class C>
int32_t ParseGreedy(ZipLevelState* z, int32_t start, int32_t target) {
    if (z->params->exactLiterals) {
        ChainFinder<C, true> finder(z);
        return level_match::ParseGreedy(z, finder, start, target);
    }
    ChainFinder<C, false> finder(z);
    return level_match::ParseGreedy(z, finder, start, target);
}

template <class C>
int32_t ParseLazy(ZipLevelState* z, int32_t start, int32_t target) {
    ChainFinder<C, true> finder(z);
    return level_match::ParseLazy(z, finder, start, target);
}

}  // namespace

int32_t LevelParseGreedyFast(ZipLevelState* z, int32_t start, int32_t target) {
    return ParseGreedy<FastCompare>(z, start, target);
}
int32_t LevelParseGreedyPlain(ZipLevelState* z, int32_t start, int32_t target) {
    return ParseGreedy<PlainCompare>(z, start, target);
}
int32_t LevelParseLazyFast(ZipLevelState* z, int32_t start, int32_t target) {
    return ParseLazy<FastCompare>(z, start, target);
}
int32_t LevelParseLazyPlain(ZipLevelState* z, int32_t start, int32_t target) {
    return ParseLazy<PlainCompare>(z, start, target);
}

}  // namespace vek
