// Code-length construction: Huffman merging with fixed tie-breaks, the depth
// rule of the code-length alphabet, the flat fallbacks, and the codes.
//
// The merge is written twice. MergeByScans is the plain form: every choice
// is a scan over all records, as the tie-break rule reads. MergeByHeap makes
// the same choices from a heap whose order encodes that rule; the encoder's
// fast path uses it for the two large alphabets, and tests hold the two to
// the same lengths.
#include "zip/code_lengths.h"

#include "io/memory.h"
#include "vekpng/codes.h"
#include "zip/deflate_state.h"

namespace vek {

namespace {

constexpr uint32_t NO_WEIGHT = 32767;  // starting best weight of a selection scan
constexpr int32_t LIMITED_MAX_LENGTH = 7;

int32_t SignificantBits(uint32_t x) {
    int32_t bits = 0;
    while (x) {
        bits++;
        x >>= 1;
    }
    return bits;
}

// Limited mode admits a group as a candidate only while its depth stays
// within this bound, which tightens as more groups remain.
int32_t DepthLimit(int32_t groupsLeft) {
    int32_t limit = LIMITED_MAX_LENGTH - SignificantBits(uint32_t(groupsLeft - 1));
    return limit < 4 ? 4 : limit;
}

// Sets up the merge: weights and group identifiers; returns the number of
// occurring symbols.
int32_t InitialiseRecords(HuffTree* tree) {
    int32_t occurring = 0;
    for (int32_t k = 0; k < tree->symbolCount; k++) {
        HuffSymbol& s = tree->symbols[k];
        s.weight = s.frequency;
        s.group = s.frequency ? uint16_t(++occurring) : 0;
        s.depth = 0;
        s.length = 0;
    }
    return occurring;
}

// One selection scan: the record taken last, or -1.
int32_t SelectLightest(const HuffTree* tree, int32_t excluded, bool limited, int32_t depthLimit, int32_t firstMerged) {
    uint32_t best = NO_WEIGHT;
    int32_t taken = -1;
    for (int32_t k = 0; k < tree->symbolCount; k++) {
        const HuffSymbol& s = tree->symbols[k];
        if (k == excluded || s.weight == 0) continue;
        if (limited && s.depth > depthLimit) continue;
        if (s.weight < best || (s.weight == best && s.group < firstMerged)) {
            best = s.weight;
            taken = k;
        }
    }
    return taken;
}

// The plain merge. Returns false when the construction failed: in limited
// mode (a scan found nothing, or a length reached 8), and in either mode if
// a scan ever found nothing, which would leave separate groups behind.
bool MergeByScans(HuffTree* tree, int32_t occurring, bool limited) {
    const int32_t firstMerged = occurring + 1;
    int32_t nextGroup = firstMerged;
    int32_t groupsLeft = occurring;
    int32_t depthLimit = DepthLimit(groupsLeft);
    while (groupsLeft > 1) {
        int32_t a = SelectLightest(tree, -1, limited, depthLimit, firstMerged);
        int32_t b = a < 0 ? -1 : SelectLightest(tree, a, limited, depthLimit, firstMerged);
        if (a < 0 || b < 0) return false;
        HuffSymbol& ra = tree->symbols[a];
        HuffSymbol& rb = tree->symbols[b];
        const uint16_t groupA = ra.group;
        const uint16_t groupB = rb.group;
        const uint16_t merged = uint16_t(nextGroup++);
        bool failed = false;
        for (uint16_t g : {groupB, groupA}) {
            for (int32_t k = 0; k < tree->symbolCount && !failed; k++) {
                HuffSymbol& s = tree->symbols[k];
                if (s.group != g) continue;
                s.group = merged;
                s.length++;
                if (limited && s.length > LIMITED_MAX_LENGTH) failed = true;
            }
        }
        ra.weight += rb.weight;
        ra.depth = uint16_t((ra.depth > rb.depth ? ra.depth : rb.depth) + 1);
        rb.weight = 0;
        groupsLeft--;
        depthLimit = DepthLimit(groupsLeft);
        if (failed) return false;
    }
    return true;
}

// The same merge in O(n log n). The heap order is the selection rule: least
// weight first; among equal weights single symbols before merged groups, the
// last single in record order first, and the first merged group in record
// order first. Valid while every weight stays below the scans' starting
// best weight, which the caller checks through the total. Keys are unique
// (they hold the node), so any valid heap of them gives the same sequence:
// the heap may be built at once and a pop followed by a push may replace
// the top.
class MergeHeap {
public:
    static uint64_t Key(uint32_t weight, bool merged, int32_t record, int32_t node) {
        uint32_t tie = merged ? (0x8000u | uint32_t(record)) : uint32_t(0x7FFF - record);
        return (uint64_t(weight) << 32) | (uint64_t(tie) << 16) | uint64_t(node);
    }
    // Adds a key without ordering; Heapify orders them all.
    void Append(uint64_t key) {
        items_[size_++] = key;
        items_[size_] = NO_KEY;
    }
    void Heapify() {
        for (int32_t i = size_ / 2 - 1; i >= 0; i--) SiftDown(i, items_[i]);
    }
    uint64_t Pop() {
        uint64_t top = items_[0];
        uint64_t last = items_[--size_];
        items_[size_] = NO_KEY;
        if (size_ > 0) SiftDown(0, last);
        return top;
    }
    uint64_t Top() const { return items_[0]; }
    // A pop and then the push of key, with one pass down the heap.
    void ReplaceTop(uint64_t key) { SiftDown(0, key); }
    int32_t Size() const { return size_; }

private:
    // Above every key: the slot past the last key holds it, so a child
    // without a sibling is taken without a test.
    static constexpr uint64_t NO_KEY = ~uint64_t(0);
    // Puts key at slot i or below, moving lesser children up. The choice of
    // child is a select, not a branch: which child is lighter is random.
    void SiftDown(int32_t i, uint64_t key) {
        for (;;) {
            int32_t child = 2 * i + 1;
            if (child >= size_) break;
            child += int32_t(items_[child + 1] < items_[child]);
            if (key <= items_[child]) break;
            items_[i] = items_[child];
            i = child;
        }
        items_[i] = key;
    }
    uint64_t items_[HUFF_LITERAL_SYMBOLS + 1];
    int32_t size_ = 0;
};

void MergeByHeap(HuffTree* tree) {
    // Nodes 0..n-1 are the occurring symbols, then one node per merge.
    int16_t symbolOf[HUFF_LITERAL_SYMBOLS];
    int16_t parent[2 * HUFF_LITERAL_SYMBOLS];
    uint8_t depthOf[2 * HUFF_LITERAL_SYMBOLS];
    int32_t recordOf[2 * HUFF_LITERAL_SYMBOLS];
    MergeHeap heap;
    int32_t nodes = 0;
    for (int32_t k = 0; k < tree->symbolCount; k++) {
        if (tree->symbols[k].frequency == 0) continue;
        symbolOf[nodes] = int16_t(k);
        recordOf[nodes] = k;
        heap.Append(MergeHeap::Key(tree->symbols[k].frequency, false, k, nodes));
        nodes++;
    }
    const int32_t leaves = nodes;
    if (leaves == 0) return;  // callers never merge an empty tree
    heap.Heapify();
    while (heap.Size() > 1) {
        uint64_t a = heap.Pop();
        uint64_t b = heap.Top();
        int32_t nodeA = int32_t(a & 0xFFFF);
        int32_t nodeB = int32_t(b & 0xFFFF);
        parent[nodeA] = int16_t(nodes);
        parent[nodeB] = int16_t(nodes);
        recordOf[nodes] = recordOf[nodeA];  // the merged group stays at A's record
        heap.ReplaceTop(MergeHeap::Key(uint32_t((a >> 32) + (b >> 32)), true, recordOf[nodeA], nodes));
        nodes++;
    }
    // Depths from the root down; a leaf's depth is its code length.
    depthOf[nodes - 1] = 0;
    for (int32_t v = nodes - 2; v >= 0; v--) {
        int32_t d = depthOf[parent[v]] + 1;
        depthOf[v] = uint8_t(d > 255 ? 255 : d);
    }
    for (int32_t v = 0; v < leaves; v++) tree->symbols[symbolOf[v]].length = depthOf[v];
}

// A complete flat code over the first `sent` symbols that occur (all of
// them when occurringOnly is false): the fewest bits b with 2^b >= count,
// and b-1 bits for as many leading symbols as leave the code complete.
void AssignFlatCode(HuffTree* tree, int32_t sent, bool occurringOnly) {
    int32_t count = 0;
    for (int32_t k = 0; k < sent; k++)
        if (!occurringOnly || tree->symbols[k].frequency) count++;
    int32_t bits = 0;
    while ((1 << bits) < count) bits++;
    int32_t shorter = (1 << bits) - count;
    for (int32_t k = 0; k < tree->symbolCount; k++) {
        HuffSymbol& s = tree->symbols[k];
        if (k >= sent || (occurringOnly && !s.frequency)) {
            s.length = 0;
            continue;
        }
        s.length = uint8_t(shorter > 0 ? bits - 1 : bits);
        if (shorter > 0) shorter--;
    }
}

// Lengths for every symbol of the tree, with the fallbacks applied.
void ComputeLengths(HuffTree* tree, bool limited, bool fast) {
    const int32_t occurring = InitialiseRecords(tree);
    bool built = true;
    if (occurring == 1) {
        for (int32_t k = 0; k < tree->symbolCount; k++)
            if (tree->symbols[k].frequency) tree->symbols[k].length = 1;
    } else if (fast && !limited && tree->total < NO_WEIGHT) {
        MergeByHeap(tree);
    } else {
        built = MergeByScans(tree, occurring, limited);
    }
    if (limited) {
        // A flat code over the occurring symbols: at most 4 bits for up to
        // 16 of them, 5 bits beyond.
        if (!built) AssignFlatCode(tree, tree->symbolCount, true);
        return;
    }
    bool tooLong = !built;
    for (int32_t k = 0; k < tree->symbolCount && !tooLong; k++)
        if (tree->symbols[k].length > HUFF_MAX_CODE_LENGTH) tooLong = true;
    // The flat code covers exactly the symbols a block header may announce:
    // literal/length symbols 0..285 (8 and 9 bits) and the 30 real distance
    // codes (2 of 4 bits, 28 of 5), since a header of more than 30 distance
    // codes is refused by common decoders. A code that left room for an
    // unsent symbol would be incomplete, which they refuse as well.
    if (tooLong)
        AssignFlatCode(tree, tree->symbolCount == HUFF_DISTANCE_SYMBOLS ? HUFF_SENT_DISTANCE_CODES : tree->symbolCount - 1,
                       false);
}

}  // namespace

int32_t HuffTreeCreate(int32_t symbolCount, HuffTree** slot) {
    *slot = nullptr;
    auto* tree = static_cast<HuffTree*>(ZipDeflateAlloc(sizeof(HuffTree), VEK_MEM_ZERO));
    if (!tree) return VEK_E_NO_MEMORY;
    tree->symbols = static_cast<HuffSymbol*>(ZipDeflateAlloc(size_t(symbolCount) * sizeof(HuffSymbol), VEK_MEM_ZERO));
    if (!tree->symbols) {
        ZipDeflateRelease(tree);
        return VEK_E_NO_MEMORY;
    }
    tree->symbolCount = uint16_t(symbolCount);
    *slot = tree;
    return 0;
}

void HuffTreeFree(HuffTree** slot) {
    HuffTree* tree = slot ? *slot : nullptr;
    if (!tree) return;
    ZipDeflateRelease(tree->symbols);
    HuffListFree(&tree->list);
    ZipDeflateRelease(tree);
    *slot = nullptr;
}

int32_t HuffMakeLengths(HuffTree* tree, int32_t limited) {
    if (!tree || tree->total == 0) return 0;
    ComputeLengths(tree, limited != 0, false);
    int32_t result = HuffListCreate(tree->symbolCount, &tree->list);
    if (result != 0) return result;
    for (int32_t k = 0; k < tree->symbolCount; k++) {
        result = HuffListAdd(tree->list, tree->symbols[k].length, uint32_t(k));
        if (result != 0) return result;
    }
    return HuffListBuild(tree->list);
}

int32_t HuffMakeCodes(HuffTree* tree, int32_t limited) {
    if (!tree || tree->total == 0) return 0;
    ComputeLengths(tree, limited != 0, true);
    // Canonical codes: shorter codes first, symbol order within a length.
    int32_t lengthCount[HUFF_MAX_CODE_LENGTH + 1] = {};
    for (int32_t k = 0; k < tree->symbolCount; k++) lengthCount[tree->symbols[k].length]++;
    uint32_t nextCode[HUFF_MAX_CODE_LENGTH + 1] = {};
    ZipFirstCanonicalCodes(lengthCount, nextCode);
    for (int32_t k = 0; k < tree->symbolCount; k++) {
        int32_t length = tree->symbols[k].length;
        tree->codes[k] = length ? (ZipReverseBits(nextCode[length]++, length) | (uint32_t(length) << 16)) : 0;
    }
    return 0;
}

}  // namespace vek
