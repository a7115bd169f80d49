// Block boundaries by cost.
//
// The tokens gathered are cut into chunks of about LEVEL_SPLIT_CHUNK tokens
// whose running counts are kept as they are made (the parses that count as
// they go take a snapshot at each chunk's end; for the others the tokens
// are counted here), so that the counts of any run of chunks are one
// subtraction away. A run's cost is the entropy of its literal/length and
// distance symbols (what codes of its own would take, near enough) plus an
// estimate of its header; extra bits are left out, as they are the same
// however the tokens are cut. The run of all chunks is halved where the two
// halves cost least, and each half again, as long as halving saves bits.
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
// A header: the fixed fields and code-length lengths, and about 4 bits per
// code length sent.
constexpr uint64_t HEADER_BASE_BITS = 70;
constexpr uint64_t HEADER_BITS_PER_SYMBOL = 4;

// The counts between two snapshots.
void Difference(const LevelSplitSnapshot& to, const LevelSplitSnapshot& from, LevelHistogram* h) {
    for (int32_t s = 0; s < SPLIT_LITERALS; s++) h->literal[s] = to.counts.literal[s] - from.counts.literal[s];
    for (int32_t s = SPLIT_LITERALS; s < LEVEL_LITERAL_SYMBOLS; s++) h->literal[s] = 0;
    for (int32_t d = 0; d < ZIP_DISTANCE_CODES; d++) h->distance[d] = to.counts.distance[d] - from.counts.distance[d];
    for (int32_t d = ZIP_DISTANCE_CODES; d < LEVEL_DISTANCE_SYMBOLS; d++) h->distance[d] = 0;
}

}  // namespace

struct LevelSplitter {
    // Snapshot k: the counts of the tokens before chunk k; the last one
    // covers all the tokens planned.
    LevelSplitSnapshot snapshots[LEVEL_MAX_BLOCKS + 1];
    int32_t snapshotCount;
    LevelBlockPlan* plan;

    uint64_t Cost(int32_t from, int32_t to) const {
        LevelHistogram h;
        Difference(snapshots[to], snapshots[from], &h);
        h.literal[ZIP_END_OF_BLOCK] = 1;
        uint32_t usedLiterals, usedDistances;
        const uint64_t bits = EntropyBits(h.literal, SPLIT_LITERALS, &usedLiterals) +
                              EntropyBits(h.distance, ZIP_DISTANCE_CODES, &usedDistances);
        return bits + ((HEADER_BASE_BITS + HEADER_BITS_PER_SYMBOL * (usedLiterals + usedDistances)) << 16);
    }

    void Add(int32_t from, int32_t to) {
        LevelPlannedBlock& b = plan->blocks[plan->count++];
        b.firstToken = snapshots[from].tokens;
        b.tokenCount = snapshots[to].tokens - snapshots[from].tokens;
        b.inputLength = int32_t(snapshots[to].input - snapshots[from].input);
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

void LevelSplitReset(ZipLevelState* z) {
    if (!z->splitter) return;
    z->splitter->snapshots[0] = LevelSplitSnapshot{};
    z->splitter->snapshotCount = 1;
}

void LevelSplitTake(ZipLevelState* z, int32_t tokens, uint32_t input) {
    LevelSplitter* s = z->splitter;
    if (s->snapshotCount >= LEVEL_MAX_BLOCKS) return;  // the last chunk takes the rest
    LevelSplitSnapshot& snapshot = s->snapshots[s->snapshotCount++];
    snapshot.counts = z->counts;
    snapshot.tokens = tokens;
    snapshot.input = input;
}

void LevelPlannedCounts(const ZipLevelState* z, const LevelPlannedBlock& block, LevelHistogram* counts) {
    Difference(z->splitter->snapshots[block.chunkTo], z->splitter->snapshots[block.chunkFrom], counts);
}

void LevelPlanBlocks(ZipLevelState* z, const uint32_t* tokens, int32_t count, int32_t inputLength,
                     LevelBlockPlan* plan) {
    plan->count = 0;
    LevelSplitter* s = z->splitter;
    if (!z->params->splitBlocks || count < 2 * LEVEL_SPLIT_CHUNK) {
        LevelPlannedBlock& b = plan->blocks[plan->count++];
        b.firstToken = 0;
        b.tokenCount = count;
        b.inputLength = inputLength;
        b.chunkFrom = b.chunkTo = -1;
        return;
    }
    if (!z->countsKept) {
        // Snapshots of the tokens' counts, chunk by chunk.
        LevelSplitReset(z);
        z->counts = LevelHistogram{};
        uint32_t input = 0;
        for (int32_t t = 0; t < count; t++) {
            if (t > 0 && t % LEVEL_SPLIT_CHUNK == 0) LevelSplitTake(z, t, input);
            const uint32_t token = tokens[t];
            if (!LevelIsCopy(token)) {
                LevelCountLiteral(&z->counts, token);
                input++;
            } else {
                LevelCountCopy(&z->counts, LevelCopyLength(token), LevelCopyDistance(token));
                input += uint32_t(LevelCopyLength(token));
            }
        }
    }
    // The last snapshot: all the tokens, unless one was taken at their end.
    if (s->snapshots[s->snapshotCount - 1].tokens != count) {
        if (s->snapshotCount == LEVEL_MAX_BLOCKS + 1) s->snapshotCount--;
        LevelSplitSnapshot& last = s->snapshots[s->snapshotCount++];
        last.counts = z->counts;
        last.tokens = count;
        last.input = uint32_t(inputLength);
    }
    s->plan = plan;
    const int32_t chunks = s->snapshotCount - 1;
    s->Split(0, chunks, s->Cost(0, chunks));
}

}  // namespace vek
