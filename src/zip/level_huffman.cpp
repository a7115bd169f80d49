// Length-limited code lengths for the level compressor's blocks.
//
// The tree is Huffman's, built with two queues: the used symbols sorted by
// frequency (then by symbol, so that equal counts always give the same
// code) and the merged nodes, which come out in the order of their weights.
// Only the number of leaves at each depth is kept from it: depths beyond
// the limit are capped there, and the code is made complete again by moving
// single leaves one level down (while the lengths overfill the code space)
// or one level up (while they leave some of it empty). The lengths then go
// to the symbols in order of frequency, the rarest taking the longest, so
// that without capping the lengths are exactly Huffman's.
#include <algorithm>
#include <cstring>

#include "zip/deflate_format.h"
#include "zip/level_block.h"

namespace vek {

namespace {

constexpr int32_t MAX_SYMBOLS = LEVEL_LITERAL_SYMBOLS;
constexpr int32_t MAX_DEPTH = 2 * MAX_SYMBOLS;  // no tree over 288 leaves is deeper

// Leaves at each depth of the Huffman tree over the sorted weights
// (ascending); depth counts up to MAX_DEPTH.
void LeafDepthCounts(const uint64_t* keys, int32_t used, int32_t* depthCount) {
    // Nodes 0..used-1 are the leaves in sorted order, used.. the merged ones.
    uint64_t weight[2 * MAX_SYMBOLS];
    int32_t parent[2 * MAX_SYMBOLS];
    for (int32_t i = 0; i < used; i++) weight[i] = keys[i] >> 9;
    int32_t leaf = 0, merged = used, next = used;
    auto take = [&] {
        // The lighter front of the two queues; on a tie the leaf, which keeps the tree shallow.
        if (leaf < used && (merged >= next || weight[leaf] <= weight[merged])) return leaf++;
        return merged++;
    };
    for (int32_t k = 0; k < used - 1; k++) {
        const int32_t a = take();
        const int32_t b = take();
        weight[next] = weight[a] + weight[b];
        parent[a] = next;
        parent[b] = next;
        next++;
    }
    // Depths from the root down: every node's parent was made after it.
    int32_t depth[2 * MAX_SYMBOLS];
    const int32_t root = next - 1;
    depth[root] = 0;
    for (int32_t n = root - 1; n >= used; n--) depth[n] = depth[parent[n]] + 1;
    for (int32_t d = 0; d <= MAX_DEPTH; d++) depthCount[d] = 0;
    for (int32_t i = 0; i < used; i++) depthCount[depth[parent[i]] + 1]++;
}

}  // namespace

void LevelCodeLengths(const uint32_t* frequency, int32_t count, int32_t limit, uint8_t* lengths) {
    uint64_t keys[MAX_SYMBOLS];
    int32_t used = 0;
    for (int32_t s = 0; s < count; s++) {
        lengths[s] = 0;
        if (frequency[s]) keys[used++] = uint64_t(frequency[s]) << 9 | uint32_t(s);
    }
    if (used == 0) return;
    if (used == 1) {
        const int32_t s = int32_t(keys[0] & 511);
        lengths[s] = 1;
        lengths[s == 0 ? 1 : 0] = 1;
        return;
    }
    std::sort(keys, keys + used);
    int32_t depthCount[MAX_DEPTH + 1];
    LeafDepthCounts(keys, used, depthCount);

    // Lengths per depth, capped at the limit.
    int32_t lengthCount[ZIP_MAX_CODE_BITS + 1] = {};
    for (int32_t d = 1; d <= MAX_DEPTH; d++) lengthCount[d < limit ? d : limit] += depthCount[d];
    // Code space used, in units of the longest code: exactly 2^limit for a
    // complete code.
    const uint64_t full = uint64_t(1) << limit;
    uint64_t space = 0;
    for (int32_t l = 1; l <= limit; l++) space += uint64_t(lengthCount[l]) << (limit - l);
    while (space > full) {
        // The deepest leaf above the limit goes one down: the least code space that frees.
        int32_t l = limit - 1;
        while (lengthCount[l] == 0) l--;
        lengthCount[l]--;
        lengthCount[l + 1]++;
        space -= uint64_t(1) << (limit - l - 1);
    }
    while (space < full) {
        // The deepest leaf goes one up; the room left is a multiple of what that takes.
        int32_t l = limit;
        while (lengthCount[l] == 0) l--;
        lengthCount[l]--;
        lengthCount[l - 1]++;
        space += uint64_t(1) << (limit - l);
    }
    int32_t i = 0;
    for (int32_t l = limit; l >= 1; l--)
        for (int32_t k = 0; k < lengthCount[l]; k++) lengths[keys[i++] & 511] = uint8_t(l);
}

void LevelCanonicalCodes(const uint8_t* lengths, int32_t count, uint16_t* codes) {
    int32_t lengthCount[ZIP_MAX_CODE_BITS + 1] = {};
    for (int32_t s = 0; s < count; s++) lengthCount[lengths[s]]++;
    uint32_t next[ZIP_MAX_CODE_BITS + 1];
    ZipFirstCanonicalCodes(lengthCount, next);
    for (int32_t s = 0; s < count; s++) {
        const int32_t l = lengths[s];
        codes[s] = l ? uint16_t(ZipReverseBits(next[l]++, l)) : 0;
    }
}

}  // namespace vek
