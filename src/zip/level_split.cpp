// Block boundaries by cost.
//
// The unit's tokens are cut into equal chunks and counted per chunk into
// prefix sums, so that the counts of any run of chunks are one subtraction
// away. A run's cost is the entropy of its literal/length and distance
// symbols (what codes of its own would take, near enough) plus an estimate
// of its header; extra bits are left out, as they are the same however the
// tokens are cut. The run of all chunks is halved where the two halves cost
// least, and each half again, as long as halving saves bits.
#include "zip/level_split.h"

#include <cstring>

#include "zip/deflate_format.h"
#include "zip/level_costs.h"

namespace vek {

namespace {

// Bits a code of its own takes for symbols with these counts: n log2 n
// minus the sum of f log2 f, in 1/65536 bits.
uint64_t EntropyBits(const uint32_t* counts, int32_t symbols, uint32_t* usedOut) {
    uint64_t total = 0, sum = 0;
    uint32_t used = 0;
    for (int32_t s = 0; s < symbols; s++) {
        const uint32_t f = counts[s];
        if (!f) continue;
        used++;
        total += f;
        sum += uint64_t(f) * LevelLog2(f);
    }
    *usedOut = used;
    return total ? total * LevelLog2(uint32_t(total)) - sum : 0;
}

constexpr int32_t SPLIT_LITERALS = 286;
constexpr int32_t SPLIT_SYMBOLS = SPLIT_LITERALS + ZIP_DISTANCE_CODES;
constexpr int32_t SPLIT_INPUT = SPLIT_SYMBOLS;  // the column of input bytes covered
constexpr int32_t SPLIT_COLUMNS = SPLIT_SYMBOLS + 1;
constexpr int32_t MIN_CHUNK_TOKENS = 1024;
constexpr int32_t MAX_CHUNKS = LEVEL_MAX_BLOCKS;
// A header: the fixed fields and code-length lengths, and about 4 bits per
// code length sent.
constexpr uint64_t HEADER_BASE_BITS = 70;
constexpr uint64_t HEADER_BITS_PER_SYMBOL = 4;

}  // namespace

struct LevelSplitter {
    const uint32_t* tokens;
    int32_t count;
    int32_t chunkTokens;
    int32_t chunks;
    uint32_t prefix[MAX_CHUNKS + 1][SPLIT_COLUMNS];  // counts of chunks [0, c), and their input bytes
    LevelBlockPlan* plan;

    uint64_t Cost(int32_t from, int32_t to) const {
        uint32_t counts[SPLIT_SYMBOLS];
        for (int32_t s = 0; s < SPLIT_SYMBOLS; s++) counts[s] = prefix[to][s] - prefix[from][s];
        counts[ZIP_END_OF_BLOCK] = 1;
        uint32_t usedLiterals, usedDistances;
        const uint64_t bits = EntropyBits(counts, SPLIT_LITERALS, &usedLiterals) +
                              EntropyBits(counts + SPLIT_LITERALS, ZIP_DISTANCE_CODES, &usedDistances);
        return bits + ((HEADER_BASE_BITS + HEADER_BITS_PER_SYMBOL * (usedLiterals + usedDistances)) << 16);
    }

    void Add(int32_t from, int32_t to) {
        const int32_t first = from * chunkTokens;
        const int32_t last = to * chunkTokens < count ? to * chunkTokens : count;
        LevelPlannedBlock& b = plan->blocks[plan->count++];
        b.firstToken = first;
        b.tokenCount = last - first;
        b.inputLength = int32_t(prefix[to][SPLIT_INPUT] - prefix[from][SPLIT_INPUT]);
        b.chunkFrom = from;
        b.chunkTo = to;
    }

    void Split(int32_t from, int32_t to, uint64_t whole) {
        int32_t best = -1;
        uint64_t bestCost = whole, bestLeft = 0, bestRight = 0;
        for (int32_t m = from + 1; m < to; m++) {
            const uint64_t left = Cost(from, m), right = Cost(m, to);
            if (left + right < bestCost) {
                bestCost = left + right;
                best = m;
                bestLeft = left;
                bestRight = right;
            }
        }
        if (best < 0) {
            Add(from, to);
            return;
        }
        Split(from, best, bestLeft);
        Split(best, to, bestRight);
    }
};

size_t LevelSplitterBytes() { return sizeof(LevelSplitter); }

void LevelPlannedCounts(const ZipLevelState* z, const LevelPlannedBlock& block, LevelHistogram* counts) {
    const uint32_t* to = z->splitter->prefix[block.chunkTo];
    const uint32_t* from = z->splitter->prefix[block.chunkFrom];
    *counts = LevelHistogram{};
    for (int32_t s = 0; s < SPLIT_LITERALS; s++) counts->literal[s] = to[s] - from[s];
    for (int32_t d = 0; d < ZIP_DISTANCE_CODES; d++) counts->distance[d] = to[SPLIT_LITERALS + d] - from[SPLIT_LITERALS + d];
}

void LevelPlanBlocks(const ZipLevelState* z, const uint32_t* tokens, int32_t count, int32_t inputLength,
                     LevelBlockPlan* plan) {
    plan->count = 0;
    if (!z->params->splitBlocks || count < 2 * MIN_CHUNK_TOKENS) {
        LevelPlannedBlock& b = plan->blocks[plan->count++];
        b.firstToken = 0;
        b.tokenCount = count;
        b.inputLength = inputLength;
        b.chunkFrom = b.chunkTo = -1;
        return;
    }
    LevelSplitter* s = z->splitter;
    s->tokens = tokens;
    s->count = count;
    s->plan = plan;
    s->chunkTokens = (count + MAX_CHUNKS - 1) / MAX_CHUNKS;
    if (s->chunkTokens < MIN_CHUNK_TOKENS) s->chunkTokens = MIN_CHUNK_TOKENS;
    s->chunks = (count + s->chunkTokens - 1) / s->chunkTokens;
    std::memset(s->prefix[0], 0, sizeof s->prefix[0]);
    (void)inputLength;
    for (int32_t c = 0; c < s->chunks; c++) {
        uint32_t* row = s->prefix[c + 1];
        std::memcpy(row, s->prefix[c], sizeof s->prefix[c]);
        const int32_t first = c * s->chunkTokens;
        const int32_t last = first + s->chunkTokens < count ? first + s->chunkTokens : count;
        for (int32_t t = first; t < last; t++) {
            const uint32_t token = tokens[t];
            if (!LevelIsCopy(token)) {
                row[token]++;
                row[SPLIT_INPUT]++;
            } else {
                row[LevelLengthSymbol(LevelCopyLength(token))]++;
                row[SPLIT_LITERALS + LevelDistanceCode(LevelCopyDistance(token))]++;
                row[SPLIT_INPUT] += uint32_t(LevelCopyLength(token));
            }
        }
    }
    s->Split(0, s->chunks, s->Cost(0, s->chunks));
}

}  // namespace vek
