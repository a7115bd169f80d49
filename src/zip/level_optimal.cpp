// The near-optimal parse of levels 10 to 12.
//
// Copies: a binary tree per 4-byte hash value holds the window's positions
// ordered by the strings that start there, newest at the root. Inserting a
// position walks down from the root, splitting the tree into the nodes
// below and above the new string, and meets on its way every copy that is
// longer than those met before, each the first of its length it meets (the
// newer nodes lie nearer the root); a single newest position per 3-byte
// hash offers the nearest 3-byte copy. Every position's copies are kept for the unit. A copy of the
// nice length or more ends the search there, and the positions it covers
// are inserted but not searched, except at the level that searches them
// all (searchInside), which finds the cheaper cuts in long runs.
//
// Path: the cheapest way from every position to the unit's end, from the
// end backwards: a literal, or any length of any copy kept for the
// position (a copy of length L also gives every shorter length at its
// distance), each priced by the cost model. The first pass prices with the
// costs of the block written last; the tokens it gives are split into
// blocks by cost, and each block is parsed again with the costs its own
// counts give, as often as the level says, keeping the smallest result.
#include "zip/level_optimal.h"

#include <cstring>

#include "zip/deflate_memory.h"
#include "zip/deflate_format.h"
#include "zip/deflate_state.h"
#include "zip/level_block.h"
#include "zip/level_costs.h"
#include "zip/level_match.h"
#include "zip/level_parse.h"
#include "zip/level_split.h"

namespace vek {

namespace {

using namespace level_match;

constexpr int32_t TREE_HASH_BITS = 16;
constexpr int32_t SHORT_HASH_BITS = 14;
// Copies kept per position, each longer than the one before; where more
// are met the last gives way to the longer one.
constexpr int32_t MAX_COPIES_PER_POSITION = 64;
// Copies kept per unit: four a position on average; a unit whose store
// fills ends at that position.
constexpr int32_t STORE_CAPACITY = 4 * LEVEL_OPTIMAL_UNIT;
// Lengths of a copy weighed one by one where every position is searched.
constexpr int32_t LONG_WEIGHED = 32;
// The tree reaches one short of the window: a node 32768 back shares its
// child slots with the position being inserted.
constexpr uint32_t TREE_REACH = LEVEL_WINDOW - 1;

inline uint32_t TreeHash(uint32_t bytes) { return (bytes * HASH_MULTIPLIER) >> (32 - TREE_HASH_BITS); }
inline uint32_t ShortHash(uint32_t bytes) { return ((bytes << 8) * HASH_MULTIPLIER) >> (32 - SHORT_HASH_BITS); }

// A kept copy: its distance, the distance's code (so that the path finds
// its cost with one lookup) and its length.
constexpr int32_t COPY_CODE_SHIFT = 16;
constexpr int32_t COPY_LENGTH_SHIFT = 21;
constexpr uint32_t COPY_PLACE = (1u << COPY_LENGTH_SHIFT) - 1;  // distance and code
inline uint32_t Copy(int32_t length, uint32_t distance) {
    return uint32_t(length) << COPY_LENGTH_SHIFT | uint32_t(ZipDistanceCodeOf(int32_t(distance))) << COPY_CODE_SHIFT |
           distance;
}
inline int32_t CopyLength(uint32_t copy) { return int32_t(copy >> COPY_LENGTH_SHIFT); }
inline uint32_t CopyDistance(uint32_t copy) { return copy & 0xFFFF; }
inline uint32_t CopyCode(uint32_t copy) { return (copy >> COPY_CODE_SHIFT) & 31; }

}  // namespace

struct LevelOptimalTables {
    uint32_t roots[1 << TREE_HASH_BITS];    // newest position per 4-byte hash: the tree's root
    uint32_t shortHeads[1 << SHORT_HASH_BITS];  // newest position per 3-byte hash
    uint32_t children[2 * LEVEL_WINDOW];    // per position: the nodes below and above its string
    // The unit: copies per position (length << 16 | distance, by length),
    // then the path.
    uint8_t counts[LEVEL_OPTIMAL_UNIT];
    uint32_t store[STORE_CAPACITY + MAX_COPIES_PER_POSITION];
    uint32_t cost[LEVEL_OPTIMAL_UNIT + 1];    // cheapest from a position to the range's end
    uint32_t choice[LEVEL_OPTIMAL_UNIT + 1];  // the token taken there: 0 literal, else a copy
    uint32_t* parsed;                          // tokens of the blocks' later passes
    int32_t parsedCapacity;
    LevelBlockPlan plan;                       // the unit's blocks
};

namespace {

struct Tree {
    LevelOptimalTables* t;
    const uint8_t* w;
    uint32_t base;
    int32_t fill;

    // Inserts p and appends to `out` the copies the walk meets, each longer
    // than the one before (none when out is null); returns the longest
    // length met.
    template <class C>
    int32_t Insert(int32_t p, int32_t depth, int32_t nice, uint32_t* out, int32_t* outCount) {
        const int32_t maxLength = fill - p < ZIP_MAX_MATCH ? fill - p : ZIP_MAX_MATCH;
        const uint8_t* current = w + p;
        const uint32_t at = base + uint32_t(p);
        int32_t count = 0;
        int32_t best = 0;
        if (maxLength < 3) {
            if (outCount) *outCount = 0;
            return 0;
        }
        const uint32_t v = Load32(current);
        const uint32_t h3 = ShortHash(v);
        const uint32_t short3 = t->shortHeads[h3];
        t->shortHeads[h3] = at;
        if (maxLength >= 4) {
            const uint32_t h = TreeHash(v);
            uint32_t node = t->roots[h];
            t->roots[h] = at;
            uint32_t* below = &t->children[2 * (at & LEVEL_WINDOW_MASK)];
            uint32_t* above = below + 1;
            int32_t belowLength = 0, aboveLength = 0;
            if (nice > maxLength) nice = maxLength;
            best = 3;
            for (;;) {
                const uint32_t d = at - node;
                if (d - 1 >= TREE_REACH || depth-- <= 0) {
                    *below = 0;
                    *above = 0;
                    break;
                }
                const uint8_t* m = current - d;
                uint32_t* nodeChildren = &t->children[2 * (node & LEVEL_WINDOW_MASK)];
                int32_t length = belowLength < aboveLength ? belowLength : aboveLength;
                length = C::Common(current, m, length, maxLength);
                if (length > best) {
                    best = length;
                    if (out) {
                        if (count == MAX_COPIES_PER_POSITION) count--;
                        out[count++] = Copy(length, d);
                    }
                }
                if (length >= nice) {
                    // The node's string equals ours as far as the tree looks:
                    // ours takes its place.
                    *below = nodeChildren[0];
                    *above = nodeChildren[1];
                    break;
                }
                if (m[length] < current[length]) {
                    *below = node;
                    below = &nodeChildren[1];
                    node = *below;
                    belowLength = length;
                } else {
                    *above = node;
                    above = &nodeChildren[0];
                    node = *above;
                    aboveLength = length;
                }
            }
        }
        // The nearest 3-byte string, where it is shorter than every copy met
        // (and so adds a length) or no copy was met.
        const uint32_t d3 = at - short3;
        if (out && d3 - 1 < uint32_t(ZIP_MAX_DISTANCE) && current[0] == current[-int32_t(d3)] &&
            current[1] == current[1 - int32_t(d3)] && current[2] == current[2 - int32_t(d3)]) {
            const int32_t limit = count ? CopyLength(out[0]) : maxLength;
            const int32_t length = C::Common(current, current - d3, 3, limit);
            // (Where the list is full the walk's copies, the longest last, stay.)
            if ((length < limit || count == 0) && count < MAX_COPIES_PER_POSITION) {
                for (int32_t k = count; k > 0; k--) out[k] = out[k - 1];
                out[0] = Copy(length, d3);
                count++;
                if (length > best) best = length;
            }
        }
        if (outCount) *outCount = count;
        return best;
    }
};

// Finds and keeps every position's copies over [start, target); returns
// the position the store reached (target, or earlier when it filled).
template <class C>
int32_t FindCopies(ZipLevelState* z, int32_t start, int32_t target) {
    LevelOptimalTables* t = z->optimal;
    Tree tree{t, z->window, z->windowBase, z->fill};
    const ZipLevelParams& params = *z->params;
    int32_t used = 0;
    int32_t skipTo = start;
    int32_t p = start;
    for (; p < target; p++) {
        const int32_t i = p - start;
        if (p < skipTo) {
            tree.Insert<C>(p, params.chainDepth, params.niceLength, nullptr, nullptr);
            t->counts[i] = 0;
            continue;
        }
        if (used > STORE_CAPACITY) break;
        int32_t count = 0;
        const int32_t best = tree.Insert<C>(p, params.chainDepth, params.niceLength, t->store + used, &count);
        t->counts[i] = uint8_t(count);
        used += count;
        if (best >= params.niceLength && !params.searchInside) skipTo = p + best;
    }
    return p;
}

// The cheapest path over [from, to) of the unit starting at `start`, by the
// costs, into t->choice; `first` is the store index of from's copies. Where
// every position is searched, a copy longer than LONG_WEIGHED is weighed at
// its shorter lengths only up to there, and then at its full length: the
// positions it covers have copies of their own to cut it short with.
void CheapestPath(ZipLevelState* z, int32_t start, int32_t from, int32_t to, int32_t first) {
    const int32_t weighed = z->params->searchInside ? LONG_WEIGHED : ZIP_MAX_MATCH;
    LevelOptimalTables* t = z->optimal;
    const LevelCosts& costs = z->costs;
    const uint8_t* w = z->window;
    int32_t end = first;
    for (int32_t p = from; p < to; p++) end += t->counts[p - start];
    // Indexed by position - start.
    uint32_t* cost = t->cost;
    uint32_t* choice = t->choice;
    cost[to - start] = 0;
    for (int32_t p = to - 1; p >= from; p--) {
        const int32_t n = t->counts[p - start];
        const uint32_t* copies = t->store + end - n;
        end -= n;
        const int32_t i = p - start;
        uint32_t best = costs.literal[w[p]] + cost[i + 1];
        uint32_t taken = 0;
        const int32_t room = to - p;
        int32_t length = ZIP_MIN_MATCH;
        for (int32_t k = 0; k < n && length <= room; k++) {
            const uint32_t place = copies[k] & COPY_PLACE;
            const int32_t longest = CopyLength(copies[k]) < room ? CopyLength(copies[k]) : room;
            const uint32_t distanceCost = costs.distance[CopyCode(copies[k])];
            for (; length <= longest; length++) {
                if (length > weighed && length < longest) length = longest;
                const uint32_t c = costs.length[length] + distanceCost + cost[i + length];
                if (c < best) {
                    best = c;
                    taken = uint32_t(length) << COPY_LENGTH_SHIFT | place;
                }
            }
        }
        cost[i] = best;
        choice[i] = taken;
    }
}

// Tokens of the path over [from, to) into out; their count.
int32_t PathTokens(const ZipLevelState* z, int32_t start, int32_t from, int32_t to, uint32_t* out) {
    const uint32_t* choice = z->optimal->choice;
    const uint8_t* w = z->window;
    int32_t n = 0;
    for (int32_t p = from; p < to;) {
        const uint32_t c = choice[p - start];
        if (c == 0) {
            out[n++] = w[p++];
            continue;
        }
        out[n++] = LevelCopyToken(CopyLength(c), int32_t(CopyDistance(c)));
        p += CopyLength(c);
    }
    return n;
}

void CostsOf(const uint32_t* tokens, int32_t count, LevelCosts* costs) {
    LevelHistogram h = {};
    LevelCountTokens(tokens, count, &h);
    LevelCostsFromCounts(h, costs);
}

template <class C>
int32_t ParseOptimal(ZipLevelState* z, int32_t start, int32_t target) {
    LevelOptimalTables* t = z->optimal;
    const ZipLevelParams& params = *z->params;
    const int32_t end = FindCopies<C>(z, start, target);

    // First pass over the whole unit, with the costs of the last block.
    CheapestPath(z, start, start, end, 0);
    const int32_t count = PathTokens(z, start, start, end, z->tokens);
    LevelBlockPlan plan;
    LevelPlanBlocks(z, z->tokens, count, end - start, &plan);

    // Each block again with its own counts' costs, keeping its smallest form.
    const LevelCosts lastCosts = z->costs;
    int32_t from = start, first = 0, written = 0;
    for (int32_t b = 0; b < plan.count; b++) {
        LevelPlannedBlock& block = plan.blocks[b];
        const int32_t to = from + block.inputLength;
        uint32_t* kept = t->parsed + written;
        int32_t keptCount = block.tokenCount;
        std::memcpy(kept, z->tokens + block.firstToken, size_t(keptCount) * sizeof(uint32_t));
        uint64_t keptBits = LevelDynamicBits(kept, keptCount);
        // A block's tokens never outnumber its bytes.
        uint32_t* trial = t->parsed + written + block.inputLength;
        for (int32_t pass = 1; pass < params.passes; pass++) {
            CostsOf(kept, keptCount, &z->costs);
            CheapestPath(z, start, from, to, first);
            const int32_t n = PathTokens(z, start, from, to, trial);
            const uint64_t bits = LevelDynamicBits(trial, n);
            if (bits >= keptBits) break;
            std::memmove(kept, trial, size_t(n) * sizeof(uint32_t));
            keptCount = n;
            keptBits = bits;
        }
        block.firstToken = written;
        block.tokenCount = keptCount;
        block.chunkFrom = block.chunkTo = -1;  // counted again when written
        written += keptCount;
        for (int32_t p = from; p < to; p++) first += t->counts[p - start];
        from = to;
    }
    z->costs = lastCosts;
    std::memcpy(z->tokens, t->parsed, size_t(written) * sizeof(uint32_t));
    z->tokenCount = written;
    t->plan = plan;
    return end;
}

}  // namespace

int32_t LevelOptimalCreate(ZipLevelState* z) {
    auto* t = static_cast<LevelOptimalTables*>(ZipDeflateAllocMovable(sizeof(LevelOptimalTables), VEK_MEM_ZERO));
    if (!t) return ZIP_E_NO_MEMORY;
    z->optimal = t;
    // The blocks' tokens so far, then the block's kept and trial tokens.
    t->parsedCapacity = 2 * LEVEL_OPTIMAL_UNIT;  // as LevelOptimalBytes counts
    t->parsed = static_cast<uint32_t*>(ZipDeflateAllocMovable(size_t(t->parsedCapacity) * sizeof(uint32_t), 0));
    return t->parsed ? 0 : ZIP_E_NO_MEMORY;
}

void LevelOptimalFree(ZipLevelState* z) {
    if (!z->optimal) return;
    ZipDeflateReleaseMovable(z->optimal->parsed);
    ZipDeflateReleaseMovable(z->optimal);
    z->optimal = nullptr;
}

size_t LevelOptimalBytes() { return sizeof(LevelOptimalTables) + size_t(2 * LEVEL_OPTIMAL_UNIT) * sizeof(uint32_t); }

const LevelBlockPlan* LevelOptimalPlan(const ZipLevelState* z) { return &z->optimal->plan; }

int32_t LevelParseOptimalFast(ZipLevelState* z, int32_t start, int32_t target) {
    return ParseOptimal<FastCompare>(z, start, target);
}
int32_t LevelParseOptimalPlain(ZipLevelState* z, int32_t start, int32_t target) {
    return ParseOptimal<PlainCompare>(z, start, target);
}

}  // namespace vek
