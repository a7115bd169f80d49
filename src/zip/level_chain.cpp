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
#include "zip/level_costs.h"
#include "zip/level_parse.h"
#include "zip/match_finder.h"

namespace vek {

namespace {

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr int32_t CHAIN_BYTES = 5;
constexpr uint32_t HASH_MULTIPLIER = 0x1E35A7BDu;
inline uint32_t Hash5(const uint8_t* p) {
    return (Load32(p) * HASH_MULTIPLIER ^ uint32_t(p[4]) * 0x9E3779B1u) >> (32 - LEVEL_CHAIN_HASH_BITS);
}
inline uint32_t Hash4(uint32_t bytes) { return (bytes * HASH_MULTIPLIER) >> (32 - LEVEL_NEAR4_BITS); }
// The first three bytes of a little-endian load: the fourth is shifted out.
inline uint32_t Hash3(uint32_t bytes) { return ((bytes << 8) * HASH_MULTIPLIER) >> (32 - LEVEL_NEAR3_BITS); }

// Word-wide compares, and the byte-by-byte reference.
struct FastCompare {
    static bool Equal4(const uint8_t* a, const uint8_t* b) { return Load32(a) == Load32(b); }
    static bool Equal3(const uint8_t* a, const uint8_t* b) { return ((Load32(a) ^ Load32(b)) & 0xFFFFFF) == 0; }
    static int32_t Common(const uint8_t* a, const uint8_t* b, int32_t start, int32_t limit) {
        return CommonLength(a, b, start, limit);
    }
};
struct PlainCompare {
    static bool Equal4(const uint8_t* a, const uint8_t* b) {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
    }
    static bool Equal3(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
    static int32_t Common(const uint8_t* a, const uint8_t* b, int32_t start, int32_t limit) {
        int32_t k = start;
        while (k < limit && a[k] == b[k]) k++;
        return k;
    }
};

struct Match {
    int32_t length;  // 0: none
    int32_t distance;
};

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

    explicit Chains(ZipLevelState* z) : t(z->chain), w(z->window), base(z->windowBase), fill(z->fill) {}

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

    void InsertRange(int32_t from, int32_t to) {
        for (int32_t p = from; p < to; p++) Insert(p);
    }

    // Inserts p and returns the copy for it that saves the most bits by the
    // level's costs, or none where no copy the search finds saves any. Long
    // copies always save: from COSTLESS_LENGTH on the longest is returned.
    template <class C>
    Match Find(int32_t p, int32_t depth, int32_t nice, const LevelCosts& costs) {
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
        const uint32_t short3 = t->near3[h3];
        t->near3[h3] = at;
        uint32_t short4 = 0;
        if (maxLength >= 4) {
            const uint32_t h4 = Hash4(v);
            short4 = t->near4[h4];
            t->near4[h4] = at;
        }
        if (maxLength >= CHAIN_BYTES) {
            const uint32_t h = Hash5(current);
            uint32_t candidate = t->heads[h];
            Link(h, at);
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
            for (; covered < options[k].length; covered++) literals += costs.literal[current[covered]];
            const int32_t gain = literals - int32_t(LevelCopyCost(costs, options[k].length, options[k].distance));
            if (gain > bestGain) {
                bestGain = gain;
                chosen = options[k];
            }
        }
        return chosen;
    }
};

template <class C>
int32_t ParseGreedy(ZipLevelState* z, int32_t start, int32_t target) {
    Chains chains(z);
    const ZipLevelParams& params = *z->params;
    uint32_t* tokens = z->tokens;
    int32_t t = z->tokenCount;
    const int32_t maxTokens = params.blockTokens;
    const uint8_t* w = z->window;
    int32_t p = start;
    while (p < target && t < maxTokens) {
        const Match m = chains.Find<C>(p, params.chainDepth, params.niceLength, z->costs);
        if (m.length == 0) {
            tokens[t++] = w[p++];
            continue;
        }
        tokens[t++] = LevelCopyToken(m.length, m.distance);
        if (m.length <= params.insertLimit) chains.InsertRange(p + 1, p + m.length);
        p += m.length;
    }
    z->tokenCount = t;
    return p;
}

// The lazy parses: a copy found at p waits while the next position (Lazy2:
// or the one after) has a strictly longer one, which then takes its place
// behind literals. Since each step lengthens the copy, at most 255 steps
// follow one another, so the parse runs at most 510 positions past target
// and 2 * 255 + 1 tokens past the block tokens. It stops only where no
// searched position waits, so that the next unit never searches one again.
template <class C>
int32_t ParseLazy(ZipLevelState* z, int32_t start, int32_t target) {
    Chains chains(z);
    const ZipLevelParams& params = *z->params;
    const bool two = params.parse == LevelParse::Lazy2;
    uint32_t* tokens = z->tokens;
    int32_t t = z->tokenCount;
    const int32_t maxTokens = params.blockTokens;
    const int32_t depth = params.chainDepth;
    const int32_t nice = params.niceLength;
    const uint8_t* w = z->window;
    int32_t p = start;
    Match current = {0, 0};
    bool waiting = false;  // current holds the search of p
    while ((p < target && t < maxTokens) || waiting) {
        if (!waiting) current = chains.Find<C>(p, depth, nice, z->costs);
        waiting = false;
        if (current.length == 0) {
            tokens[t++] = w[p++];
            continue;
        }
        int32_t inserted = p;  // the last position inserted
        if (current.length < nice) {
            const int32_t aheadDepth = current.length >= params.goodLength ? depth / 4 : depth;
            const Match next = chains.Find<C>(p + 1, aheadDepth > 0 ? aheadDepth : 1, nice, z->costs);
            inserted = p + 1;
            if (next.length > current.length) {
                tokens[t++] = w[p++];
                current = next;
                waiting = true;
                continue;
            }
            if (two && current.length + 1 < nice) {
                const Match after = chains.Find<C>(p + 2, aheadDepth > 0 ? aheadDepth : 1, nice, z->costs);
                inserted = p + 2;
                if (after.length > current.length) {
                    tokens[t++] = w[p];
                    tokens[t++] = w[p + 1];
                    p += 2;
                    current = after;
                    waiting = true;
                    continue;
                }
            }
        }
        tokens[t++] = LevelCopyToken(current.length, current.distance);
        chains.InsertRange(inserted + 1, p + current.length);
        p += current.length;
    }
    z->tokenCount = t;
    return p;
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
