// Pieces the level compressor's match finders share: word loads, the two
// ways of comparing (word-wide, and byte by byte for the reference path),
// and the greedy and lazy parse loops, written once over any finder.
//
// A finder keeps its tables over the window and offers
//   Match Find(int32_t p, int32_t depth)  inserts p, returns the copy to
//                                         take there (length 0: none);
//   void Cover(int32_t p, int32_t length, int32_t distance, int32_t from)
//                                         inserts what a copy taken at p
//                                         covers, from position `from` on.
// Every position is inserted once at most, when it is searched or when a
// copy covers it; the lazy loop keeps a searched position's result rather
// than searching it again.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "zip/level_block.h"
#include "zip/level_split.h"
#include "zip/level_state.h"
#include "zip/match_finder.h"

namespace vek {
namespace level_match {

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr uint32_t HASH_MULTIPLIER = 0x1E35A7BDu;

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

// Hands the splitter the counts at each chunk's end (levels that split).
struct Snapshots {
    ZipLevelState* z;
    int32_t next;
    explicit Snapshots(ZipLevelState* state) : z(state), next(state->splitter ? state->nextSnapshot : INT32_MAX) {}
    ~Snapshots() {
        if (z->splitter) z->nextSnapshot = next;
    }
    void At(int32_t t, int32_t p) {
        if (t < next) return;
        LevelSplitTake(z, t, z->windowBase + uint32_t(p) - z->blockStart);
        next = t + LEVEL_SPLIT_CHUNK;
    }
};

template <class Finder>
int32_t ParseGreedy(ZipLevelState* z, Finder& finder, int32_t start, int32_t target) {
    const ZipLevelParams& params = *z->params;
    uint32_t* tokens = z->tokens;
    LevelHistogram* counts = &z->counts;
    int32_t t = z->tokenCount;
    const int32_t maxTokens = params.blockTokens;
    const uint8_t* w = z->window;
    int32_t p = start;
    Snapshots snapshots(z);
    while (p < target && t < maxTokens) {
        snapshots.At(t, p);
        const Match m = finder.Find(p, params.chainDepth);
        if (m.length == 0) {
            LevelCountLiteral(counts, w[p]);
            tokens[t++] = w[p++];
            continue;
        }
        LevelCountCopy(counts, m.length, m.distance);
        tokens[t++] = LevelCopyToken(m.length, m.distance);
        finder.Cover(p, m.length, m.distance, p + 1);
        p += m.length;
    }
    z->tokenCount = t;
    return p;
}

// Whether two literals and the longer copy two positions on cost less than
// the copy at p, the bytes between their ends counted as literals, by one
// literal at least: two literals where the one-step look-ahead spends one.
// (Taking every longer copy two on, unfiltered photos came out 2% larger
// than with the one-step look-ahead alone.)
inline bool AfterPays(const LevelCosts& costs, const Match& current, const Match& after) {
    const int32_t extra = int32_t(LevelCopyCost(costs, after.length, after.distance)) -
                          int32_t(LevelCopyCost(costs, current.length, current.distance));
    return extra < (after.length - current.length - 1) * int32_t(costs.averageLiteral);
}

// The lazy parses: a copy found at p waits while the next position (Lazy2:
// or the one after, where AfterPays) has a strictly longer one, which then
// takes its place behind literals. Since each step lengthens the copy, at most 255 steps
// follow one another, so the parse runs at most 510 positions past target
// and 2 * 255 + 1 tokens past the block tokens. It stops only where no
// searched position waits, so that the next unit never searches one again.
template <class Finder>
int32_t ParseLazy(ZipLevelState* z, Finder& finder, int32_t start, int32_t target) {
    const ZipLevelParams& params = *z->params;
    const bool two = params.parse == LevelParse::Lazy2;
    uint32_t* tokens = z->tokens;
    LevelHistogram* counts = &z->counts;
    int32_t t = z->tokenCount;
    const int32_t maxTokens = params.blockTokens;
    const int32_t depth = params.chainDepth;
    const int32_t nice = params.niceLength;
    const uint8_t* w = z->window;
    int32_t p = start;
    Match current = {0, 0};
    bool waiting = false;  // current holds the search of p
    Snapshots snapshots(z);
    while ((p < target && t < maxTokens) || waiting) {
        snapshots.At(t, p);
        if (!waiting) current = finder.Find(p, depth);
        waiting = false;
        if (current.length == 0) {
            LevelCountLiteral(counts, w[p]);
            tokens[t++] = w[p++];
            continue;
        }
        int32_t inserted = p;  // the last position inserted
        if (current.length < nice) {
            const int32_t aheadDepth = current.length >= params.goodLength ? depth / 4 : depth;
            const Match next = finder.Find(p + 1, aheadDepth > 0 ? aheadDepth : 1);
            inserted = p + 1;
            if (next.length > current.length) {
                LevelCountLiteral(counts, w[p]);
                tokens[t++] = w[p++];
                current = next;
                waiting = true;
                continue;
            }
            if (two && current.length + 1 < nice) {
                const Match after = finder.Find(p + 2, aheadDepth > 0 ? aheadDepth : 1);
                inserted = p + 2;
                if (after.length > current.length && AfterPays(z->costs, current, after)) {
                    LevelCountLiteral(counts, w[p]);
                    LevelCountLiteral(counts, w[p + 1]);
                    tokens[t++] = w[p];
                    tokens[t++] = w[p + 1];
                    p += 2;
                    current = after;
                    waiting = true;
                    continue;
                }
            }
        }
        LevelCountCopy(counts, current.length, current.distance);
        tokens[t++] = LevelCopyToken(current.length, current.distance);
        finder.Cover(p, current.length, current.distance, inserted + 1);
        p += current.length;
    }
    z->tokenCount = t;
    return p;
}

}  // namespace level_match
}  // namespace vek
