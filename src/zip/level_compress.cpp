// The level compressor's outer step: the zlib header, input gathered into
// the window buffer with the Adler-32 folded in, units parsed and their
// tokens written as blocks into the pending buffer, the pending bytes
// drained into the caller's areas, and the checksum after the final block.
//
// A unit is parsed only once LEVEL_LOOKAHEAD bytes beyond its end are
// buffered, or on the finish request: the parses never look further, so
// they see the same bytes whatever the pieces were. The window slides
// (keeping 32 KB of history) only before input is taken in, and positions
// in the match tables are stream offsets, which sliding leaves unchanged.
#include <cstring>

#include "zip/deflate_memory.h"
#include "zip/deflate_format.h"
#include "zip/deflate_state.h"
#include "zip/level_block.h"
#include "zip/level_optimal.h"
#include "zip/level_parse.h"
#include "zip/level_split.h"
#include "zip/level_state.h"
#include "zip/zip.h"

namespace vek {

namespace {

constexpr uint32_t ADLER_START = 1;
constexpr int32_t UNIT_INPUT = 1 << 16;
constexpr int32_t BLOCK_TOKENS = 1 << 15;

// parse, chain depth (buckets: positions looked at), nice, good, insert
// limit, peek length, unit input, block tokens, split, passes, search
// inside, exact literals (level_state.h).
constexpr ZipLevelParams LEVELS[ZIP_LEVEL_MAX + 1] = {
    {LevelParse::Stored,       0,   0,   0,   0,   0, LEVEL_STORED_MAX,   0,                  0, 0, 0, 0},
    {LevelParse::BucketGreedy, 2,   258, 0,   16,  5, UNIT_INPUT,         BLOCK_TOKENS,       0, 0, 0, 0},
    {LevelParse::Greedy,       2,   258, 0,   258, 0, UNIT_INPUT,         BLOCK_TOKENS,       0, 0, 0, 0},
    {LevelParse::Greedy,       2,   258, 0,   258, 6, UNIT_INPUT,         BLOCK_TOKENS,       1, 0, 0, 0},
    {LevelParse::Greedy,       4,   258, 0,   258, 8, UNIT_INPUT,         BLOCK_TOKENS,       1, 0, 0, 1},
    {LevelParse::Lazy,         8,   16,  8,   258, 0, UNIT_INPUT,         BLOCK_TOKENS,       1, 0, 0, 0},
    {LevelParse::Lazy,         8,   128, 16,  258, 0, UNIT_INPUT,         BLOCK_TOKENS,       1, 0, 0, 0},
    {LevelParse::Lazy2,        32,  258, 64,  258, 0, UNIT_INPUT,         BLOCK_TOKENS,       1, 0, 0, 0},
    {LevelParse::Lazy2,        128, 258, 32,  258, 0, UNIT_INPUT,         BLOCK_TOKENS,       1, 0, 0, 0},
    {LevelParse::Lazy2,        512, 258, 32,  258, 0, UNIT_INPUT,         BLOCK_TOKENS,       1, 0, 0, 0},
    {LevelParse::Optimal,      16,  96,  0,   0,   0, LEVEL_OPTIMAL_UNIT, LEVEL_OPTIMAL_UNIT, 1, 2, 0, 0},
    {LevelParse::Optimal,      32,  192, 0,   0,   0, LEVEL_OPTIMAL_UNIT, LEVEL_OPTIMAL_UNIT, 1, 3, 0, 0},
    {LevelParse::Optimal,      96,  258, 0,   0,   0, LEVEL_OPTIMAL_UNIT, LEVEL_OPTIMAL_UNIT, 1, 5, 1, 0},
};

constexpr ZipLevelPath FAST_PATH = {
    {nullptr, LevelParseBucketGreedyFast, LevelParseGreedyFast, LevelParseLazyFast, LevelParseLazyFast,
     LevelParseOptimalFast},
    LevelWriteTokensFast};
constexpr ZipLevelPath REFERENCE_PATH = {
    {nullptr, LevelParseBucketGreedyPlain, LevelParseGreedyPlain, LevelParseLazyPlain, LevelParseLazyPlain,
     LevelParseOptimalPlain},
    LevelWriteTokensPlain};

// The zlib header's second byte by level: FLEVEL (fastest, fast, default,
// best) with the check bits for 0x78.
uint32_t HeaderFlags(int32_t level) { return level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 ? 0x9C : 0xDA; }

int32_t WindowCapacity(const ZipLevelParams& p) { return LEVEL_WINDOW + p.unitInput + LEVEL_LOOKAHEAD; }
int32_t TokenCapacity(const ZipLevelParams& p) {
    return p.parse == LevelParse::Stored ? 0 : p.blockTokens + LEVEL_TOKEN_OVERRUN;
}
// A block takes at most its fixed-code form, 4 bytes a token; stored units
// their bytes and framing.
int32_t PendingCapacity(const ZipLevelParams& p) {
    const int32_t coded = 4 * TokenCapacity(p);
    return (coded > p.unitInput ? coded : p.unitInput) + LEVEL_BLOCK_MARGIN;
}

bool UsesBuckets(const ZipLevelParams& p) { return p.parse == LevelParse::BucketGreedy; }

// What Allocate takes for the level's tables beside the window, the
// pending buffer and the tokens.
size_t TableBytes(const ZipLevelParams& p) {
    if (p.parse == LevelParse::Stored) return 0;
    const size_t splitter = p.splitBlocks ? LevelSplitterBytes() : 0;
    if (p.parse == LevelParse::Optimal) return splitter + LevelOptimalBytes();
    return splitter + (UsesBuckets(p) ? sizeof(LevelBucketTables) : sizeof(LevelChainTables));
}

int32_t Allocate(ZipLevelState* z) {
    const ZipLevelParams& p = *z->params;
    z->windowCapacity = WindowCapacity(p);
    z->window = static_cast<uint8_t*>(ZipDeflateAllocMovable(size_t(z->windowCapacity + LEVEL_SLACK), VEK_MEM_ZERO));
    if (!z->window) return ZIP_E_NO_MEMORY;
    z->pendingCapacity = PendingCapacity(p);
    z->pending = static_cast<uint8_t*>(ZipDeflateAllocMovable(size_t(z->pendingCapacity), 0));
    if (!z->pending) return ZIP_E_NO_MEMORY;
    if (p.parse == LevelParse::Stored) return 0;
    z->tokenCapacity = TokenCapacity(p);
    z->tokens = static_cast<uint32_t*>(ZipDeflateAllocMovable(size_t(z->tokenCapacity) * sizeof(uint32_t), 0));
    if (!z->tokens) return ZIP_E_NO_MEMORY;
    if (p.splitBlocks) {
        z->splitter = static_cast<LevelSplitter*>(ZipDeflateAlloc(LevelSplitterBytes(), 0));
        if (!z->splitter) return ZIP_E_NO_MEMORY;
    }
    if (p.parse == LevelParse::Optimal) return LevelOptimalCreate(z);
    if (UsesBuckets(p)) {
        z->buckets = static_cast<LevelBucketTables*>(ZipDeflateAlloc(sizeof(LevelBucketTables), VEK_MEM_ZERO));
        return z->buckets ? 0 : ZIP_E_NO_MEMORY;
    }
    z->chain = static_cast<LevelChainTables*>(ZipDeflateAlloc(sizeof(LevelChainTables), VEK_MEM_ZERO));
    return z->chain ? 0 : ZIP_E_NO_MEMORY;
}

void ReleaseBuffers(ZipLevelState* z) {
    ZipDeflateReleaseMovable(z->window);
    ZipDeflateReleaseMovable(z->pending);
    ZipDeflateReleaseMovable(z->tokens);
    ZipDeflateRelease(z->splitter);
    ZipDeflateRelease(z->chain);
    ZipDeflateRelease(z->buckets);
    LevelOptimalFree(z);
    z->window = nullptr;
    z->pending = nullptr;
    z->tokens = nullptr;
    z->splitter = nullptr;
    z->chain = nullptr;
    z->buckets = nullptr;
}

// Copies what fits of the caller's input into the window, sliding it first
// when the unit has moved past the history it keeps.
void Gather(ZipLevelState* z, ZipDeflateState* s) {
    if (z->unitStart > LEVEL_WINDOW) {
        const int32_t shift = z->unitStart - LEVEL_WINDOW;
        std::memmove(z->window, z->window + shift, size_t(z->fill - shift));
        z->fill -= shift;
        z->unitStart -= shift;
        z->windowBase += uint32_t(shift);
    }
    const int32_t room = z->windowCapacity - z->fill;
    const int32_t n = s->inputCount < room ? s->inputCount : room;
    if (n <= 0) return;
    std::memcpy(z->window + z->fill, s->inputPos, size_t(n));
    z->checksum = z->adler(z->checksum, z->window + z->fill, n);
    z->fill += n;
    s->inputPos += n;
    s->inputCount -= n;
}

// Writes the tokens gathered, in the blocks given or (plan null) as the
// splitter plans them.
void WriteGathered(ZipLevelState* z, const LevelBlockPlan* plan, bool final) {
    const int32_t firstIndex = int32_t(z->blockStart - z->windowBase);
    if (plan) {
        LevelWritePlanned(z, z->tokens, *plan, firstIndex, final);
    } else {
        const int32_t inputLength = int32_t(z->windowBase + uint32_t(z->unitStart) - z->blockStart);
        LevelWriteTokens(z, z->tokens, z->tokenCount, inputLength, firstIndex, final);
    }
    z->tokenCount = 0;
    z->counts = LevelHistogram{};
    LevelSplitReset(z);
    z->nextSnapshot = LEVEL_SPLIT_CHUNK;
    z->blockStart = z->windowBase + uint32_t(z->unitStart);
}

// Parses one unit from unitStart and writes blocks when the tokens are
// enough or the input is all parsed (finishing). Sets the trailer after the
// final block.
void EncodeUnit(ZipLevelState* z, bool finishing) {
    const ZipLevelParams& p = *z->params;
    const int32_t start = z->unitStart;
    int32_t target = start + p.unitInput;
    if (finishing && target > z->fill) target = z->fill;
    z->pendingStart = 0;
    z->pendingEnd = 0;
    bool final = false;
    if (p.parse == LevelParse::Stored) {
        z->unitStart = target;
        final = finishing && target == z->fill;
        LevelWriteStored(z, z->window + start, target - start, final);
    } else {
        const int32_t reached = z->path->parse[int32_t(p.parse)](z, start, target);
        z->unitStart = reached;
        final = finishing && reached == z->fill;
        if (p.parse == LevelParse::Optimal) {
            WriteGathered(z, LevelOptimalPlan(z), final);  // the parse planned its blocks
        } else if (final || z->tokenCount >= p.blockTokens) {
            WriteGathered(z, nullptr, final);
        }
    }
    if (final) {
        LevelWriteTrailer(z);
        z->step = LevelStep::Trailer;
    }
}

// Moves pending bytes into the caller's area: true once none are left.
bool Drain(ZipLevelState* z, ZipDeflateState* s) {
    const int32_t left = z->pendingEnd - z->pendingStart;
    const int32_t n = left < s->outputFree ? left : s->outputFree;
    if (n > 0) {
        std::memcpy(s->outputPos, z->pending + z->pendingStart, size_t(n));
        z->pendingStart += n;
        s->outputPos += n;
        s->outputFree -= n;
    }
    return z->pendingStart == z->pendingEnd;
}

int32_t Start(ZipLevelState* z, bool reference) {
    z->params = ZipLevelParamsFor(z->level);
    z->path = ZipLevelPathFor(reference);
    z->adler = reference ? ZipAdler32Plain : ZipAdler32Best();
    if (Allocate(z) != 0) {
        ReleaseBuffers(z);
        return ZIP_E_NO_MEMORY;
    }
    z->checksum = ADLER_START;
    z->countsKept = z->params->parse != LevelParse::Optimal ? 1 : 0;
    LevelSplitReset(z);
    z->nextSnapshot = LEVEL_SPLIT_CHUNK;
    z->windowBase = LEVEL_BASE_OFFSET;
    z->blockStart = LEVEL_BASE_OFFSET;
    z->pendingStart = 0;
    z->pendingEnd = 0;
    LevelCostsInitial(&z->costs);
    LevelPutBits(z, ZLIB_HEADER_CMF, 8);
    LevelPutBits(z, HeaderFlags(z->level), 8);
    z->step = LevelStep::Data;
    return 0;
}

}  // namespace

const ZipLevelParams* ZipLevelParamsFor(int32_t level) {
    return &LEVELS[level < ZIP_LEVEL_MIN ? ZIP_LEVEL_MIN : level > ZIP_LEVEL_MAX ? ZIP_LEVEL_MAX : level];
}

const ZipLevelPath* ZipLevelPathFor(bool reference) { return reference ? &REFERENCE_PATH : &FAST_PATH; }

size_t ZipLevelMemoryBytes(int32_t level) {
    const ZipLevelParams& p = *ZipLevelParamsFor(level);
    return sizeof(ZipDeflateState) + sizeof(ZipLevelState) + size_t(WindowCapacity(p) + LEVEL_SLACK) +
           size_t(PendingCapacity(p)) + size_t(TokenCapacity(p)) * sizeof(uint32_t) + TableBytes(p);
}

ZipResult ZipDeflateStateSetLevel(ZipDeflateState* state, int32_t level) {
    if (!state || level < ZIP_LEVEL_MIN || level > ZIP_LEVEL_MAX) return ZIP_E_INVALID;
    if (state->streamStep != StreamStep::Start || state->levelState) return ZIP_E_INVALID;
    auto* z = static_cast<ZipLevelState*>(ZipDeflateAlloc(sizeof(ZipLevelState), VEK_MEM_ZERO));
    if (!z) return ZIP_E_NO_MEMORY;
    z->level = level;
    z->step = LevelStep::Start;
    state->levelState = z;
    return ZIP_OK;
}

void ZipLevelReset(ZipLevelState* z) {
    if (!z) return;
    ReleaseBuffers(z);
    const int32_t level = z->level;
    std::memset(static_cast<void*>(z), 0, sizeof *z);
    z->level = level;
    z->step = LevelStep::Start;
}

ZipResult ZipLevelCompress(ZipDeflateState* s) {
    ZipLevelState* z = s->levelState;
    if (z->step == LevelStep::Done) return ZIP_STREAM_END;
    // Every step needs a byte of room; without one nothing is done.
    if (s->outputFree <= 0 || !s->outputPos) return ZIP_OUTPUT_FULL;
    if (z->step == LevelStep::Start && Start(z, s->referencePath != 0) != 0) return ZIP_E_NO_MEMORY;
    // A call with input is a data call. One without resumes after an area
    // that filled once the input was used up (resumeWithoutInput), and is
    // otherwise the finish request, from its first step on: the header of a
    // stream finished at once may fill the first area too. Once the request
    // is seen, input is no longer taken.
    const bool dataCall = s->inputCount > 0 && s->inputPos && !z->finishing;
    if (dataCall) {
        z->resumeWithoutInput = 0;
    } else if (!z->resumeWithoutInput) {
        z->finishing = 1;
    }
    for (;;) {
        if (!Drain(z, s)) {
            if (s->inputCount <= 0 && !z->finishing) z->resumeWithoutInput = 1;
            return ZIP_OUTPUT_FULL;
        }
        if (z->step == LevelStep::Trailer) {
            z->step = LevelStep::Done;
            ReleaseBuffers(z);
            return ZIP_STREAM_END;
        }
        if (dataCall && s->inputCount > 0) Gather(z, s);
        if (z->fill - z->unitStart >= z->params->unitInput + LEVEL_LOOKAHEAD) {
            EncodeUnit(z, z->finishing != 0);
            continue;
        }
        if (dataCall && s->inputCount > 0) continue;  // the window had no room before the slide
        if (!z->finishing) {
            // The input of this call, or of the one it resumes, is all taken.
            z->resumeWithoutInput = 0;
            return ZIP_NEED_INPUT;
        }
        if (z->unitStart < z->fill) {
            EncodeUnit(z, true);
            continue;
        }
        // No byte was ever given: the stream is one empty final block.
        z->pendingStart = 0;
        z->pendingEnd = 0;
        LevelWriteEmptyFinal(z);
        LevelWriteTrailer(z);
        z->step = LevelStep::Trailer;
    }
}

void ZipLevelFree(ZipLevelState** slot) {
    ZipLevelState* z = slot ? *slot : nullptr;
    if (!z) return;
    ReleaseBuffers(z);
    ZipDeflateRelease(z);
    *slot = nullptr;
}

}  // namespace vek
