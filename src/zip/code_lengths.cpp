// Code-length construction: Huffman merging with fixed tie-breaks, the depth
// rule of the code-length alphabet, the flat fallbacks, and the codes.
//
// The merge is written twice. MergeByScans is the plain form: every choice
// is a scan over all records, as the tie-break rule reads. MergeByQueues
// makes the same choices from a sorted queue and a queue of merged groups;
// the encoder's fast path uses it for the two large alphabets, and tests
// hold the two to the same lengths.
#include "zip/code_lengths.h"

#include <cstring>
#include <initializer_list>

#include "memory/blocks.h"
#include "zip/deflate_memory.h"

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

// The limited merge of the code-length alphabet (at most 19 symbols) with
// the scans' choices, from compact arrays: one scan finds both of a step's
// groups (the rule is a strict order, so the second scan's choice is the
// first one's runner-up), and each group keeps a list of its symbols, so a
// merge lengthens just those. Valid while every weight stays below the
// scans' starting best weight.
constexpr int32_t LIMITED_SYMBOLS = HUFF_CODE_LENGTH_SYMBOLS;

bool MergeLimitedQuickly(HuffTree* tree, int32_t occurring) {
    const int32_t n = tree->symbolCount < LIMITED_SYMBOLS ? tree->symbolCount : LIMITED_SYMBOLS;
    uint32_t weight[LIMITED_SYMBOLS];
    uint8_t depth[LIMITED_SYMBOLS] = {};
    uint8_t length[LIMITED_SYMBOLS] = {};
    bool single[LIMITED_SYMBOLS];
    int8_t nextMember[LIMITED_SYMBOLS];  // the group's symbols as a list from its record
    int8_t lastMember[LIMITED_SYMBOLS];
    for (int32_t k = 0; k < n; k++) {
        weight[k] = tree->symbols[k].frequency;
        single[k] = true;
        nextMember[k] = -1;
        lastMember[k] = int8_t(k);
    }
    for (int32_t groupsLeft = occurring; groupsLeft > 1; groupsLeft--) {
        const uint32_t depthLimit = uint32_t(DepthLimit(groupsLeft));
        // Least weight first; among equal weights singles before merged
        // groups, the last single and the first merged group in record order.
        int32_t a = -1, b = -1;
        uint32_t keyA = 0, keyB = 0;
        for (int32_t k = 0; k < n; k++) {
            if (weight[k] == 0 || depth[k] > depthLimit) continue;
            const uint32_t key = weight[k] << 16 | (single[k] ? 0x7FFFu - uint32_t(k) : 0x8000u | uint32_t(k));
            if (a < 0 || key < keyA) {
                b = a;
                keyB = keyA;
                a = k;
                keyA = key;
            } else if (b < 0 || key < keyB) {
                b = k;
                keyB = key;
            }
        }
        if (b < 0) return false;
        for (int32_t m : {a, b})
            for (int32_t k = m; k >= 0; k = nextMember[k])
                if (++length[k] > LIMITED_MAX_LENGTH) return false;
        nextMember[lastMember[a]] = int8_t(b);
        lastMember[a] = lastMember[b];
        weight[a] += weight[b];
        weight[b] = 0;
        depth[a] = uint8_t((depth[a] > depth[b] ? depth[a] : depth[b]) + 1);
        single[a] = false;
    }
    for (int32_t k = 0; k < n; k++) tree->symbols[k].length = length[k];
    return true;
}

// A record into a bit set of records, and the bit of its word into the set
// of words that are not zero.
inline void AddRecord(uint32_t* words, uint32_t* nonzeroWords, uint32_t record) {
    words[record >> 5] |= 1u << (record & 31);
    *nonzeroWords |= 1u << (record >> 5);
}

// The same merge in linear time after a sort, with two queues: the single
// symbols sorted by the selection rule, and the merged groups in the order
// they are made. Each merge adds the two lightest weights there are, so the
// groups are made in order of weight; only among groups of equal weight
// does the rule (first in record order) differ from the order they were
// made in, and those stand together at the front of their queue. The rule:
// least weight first; among equal weights single symbols before merged
// groups, the last single in record order first, the first merged group in
// record order first. The scans never take a group at or above their
// starting best weight (a single symbol exactly at it they do take), and
// fail instead; when the lightest group is such a one, so is every other,
// so the merge fails at the same step. Linear time matters: the merge runs
// for every alphabet of every block.
// Sets every symbol's length (0 for one that does not occur, 1 for the only
// one) and returns the longest, or -1 where the scans would fail.
int32_t MergeByQueues(HuffTree* tree) {
    // Nodes 0..n-1 are the occurring symbols in queue order, then one node
    // per merge, in the order made.
    uint32_t weightOf[2 * HUFF_LITERAL_SYMBOLS];
    uint16_t recordOf[2 * HUFF_LITERAL_SYMBOLS];
    int16_t parent[2 * HUFF_LITERAL_SYMBOLS];
    uint8_t depthOf[2 * HUFF_LITERAL_SYMBOLS];

    // The singles, last record first, then sorted stably by weight: low
    // byte, then high byte.
    uint16_t unsorted[HUFF_LITERAL_SYMBOLS];
    uint16_t byLow[HUFF_LITERAL_SYMBOLS];
    int32_t lowCount[256] = {};
    int32_t highCount[256] = {};
    int32_t leaves = 0;
    // Trees hold at most HUFF_LITERAL_SYMBOLS symbols; the bound sizes the arrays.
    const int32_t symbolCount = tree->symbolCount < HUFF_LITERAL_SYMBOLS ? tree->symbolCount : HUFF_LITERAL_SYMBOLS;
    for (int32_t k = symbolCount - 1; k >= 0; k--) {
        tree->symbols[k].length = 0;
        const uint32_t w = tree->symbols[k].frequency;
        if (w == 0) continue;
        unsorted[leaves++] = uint16_t(k);
        lowCount[w & 0xFF]++;
        highCount[(w >> 8) & 0xFF]++;
    }
    if (leaves == 1) {
        tree->symbols[unsorted[0]].length = 1;
        return 1;
    }
    if (leaves < 2 || leaves > HUFF_LITERAL_SYMBOLS) return 0;
    for (int32_t b = 0, sum = 0; b < 256; b++) {
        const int32_t c = lowCount[b];
        lowCount[b] = sum;
        sum += c;
    }
    for (int32_t b = 0, sum = 0; b < 256; b++) {
        const int32_t c = highCount[b];
        highCount[b] = sum;
        sum += c;
    }
    for (int32_t i = 0; i < leaves; i++) {
        const uint16_t k = unsorted[i];
        byLow[lowCount[tree->symbols[k].frequency & 0xFF]++] = k;
    }
    for (int32_t i = 0; i < leaves; i++) {
        const uint16_t k = byLow[i];
        const int32_t node = highCount[(tree->symbols[k].frequency >> 8) & 0xFF]++;
        recordOf[node] = k;
        weightOf[node] = tree->symbols[k].frequency;
    }

    // The merged groups of the least weight among them wait as a bit set of
    // their records, so the first in record order is the lowest bit; every
    // heavier one waits in the order made, which is the order of weight.
    // (The records of the groups standing at one time differ.)
    constexpr int32_t RECORD_WORDS = (HUFF_LITERAL_SYMBOLS + 31) / 32;
    uint32_t lightRecords[RECORD_WORDS] = {};
    uint32_t lightWords = 0;  // a bit per word of lightRecords that is not zero
    uint32_t lightWeight = 0;
    int16_t heavier[HUFF_LITERAL_SYMBOLS];
    int32_t heavierHead = 0;
    int32_t heavierTail = 0;
    int16_t groupNode[HUFF_LITERAL_SYMBOLS];
    int32_t nextLeaf = 0;
    int32_t nodes = leaves;
    for (int32_t merges = leaves - 1; merges > 0; merges--) {
        // The two lightest, written out rather than called: a closure over
        // the queues kept them all in memory.
        int32_t taken[2];
        for (int32_t& node : taken) {
            if (lightWords == 0 && heavierHead < heavierTail) {
                // The next weight's groups stand together at the queue's front.
                lightWeight = weightOf[heavier[heavierHead]];
                for (; heavierHead < heavierTail && weightOf[heavier[heavierHead]] == lightWeight; heavierHead++) {
                    AddRecord(lightRecords, &lightWords, recordOf[heavier[heavierHead]]);
                }
            }
            if (nextLeaf < leaves && (lightWords == 0 || weightOf[nextLeaf] <= lightWeight)) {
                node = nextLeaf++;
                continue;
            }
            const int32_t word = __builtin_ctz(lightWords);
            const uint32_t bits = lightRecords[word];
            lightRecords[word] = bits & (bits - 1);
            if (lightRecords[word] == 0) lightWords &= ~(1u << word);
            node = groupNode[word * 32 + __builtin_ctz(bits)];
        }
        const int32_t a = taken[0];
        const int32_t b = taken[1];
        for (int32_t node : taken)
            if (weightOf[node] > NO_WEIGHT || (weightOf[node] == NO_WEIGHT && node >= leaves)) return -1;
        parent[a] = int16_t(nodes);
        parent[b] = int16_t(nodes);
        const uint32_t weight = weightOf[a] + weightOf[b];
        const uint16_t record = recordOf[a];  // the merged group stays at A's record
        weightOf[nodes] = weight;
        recordOf[nodes] = record;
        groupNode[record] = int16_t(nodes);
        // No waiting group weighs more than the new one.
        if (lightWords != 0 && weight == lightWeight)
            AddRecord(lightRecords, &lightWords, record);
        else
            heavier[heavierTail++] = int16_t(nodes);
        nodes++;
    }
    // Depths from the root down; a leaf's depth is its code length.
    const int32_t root = 2 * leaves - 2;
    depthOf[root] = 0;
    for (int32_t v = root - 1; v >= 0; v--) {
        const int32_t d = depthOf[parent[v]] + 1;
        depthOf[v] = uint8_t(d > 255 ? 255 : d);
    }
    int32_t longest = 0;
    for (int32_t v = 0; v < leaves; v++) {
        tree->symbols[recordOf[v]].length = depthOf[v];
        if (depthOf[v] > longest) longest = depthOf[v];
    }
    return longest;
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
    const bool queues = fast && !limited;
    // The queue merge needs only the counts, and knows its longest length.
    const int32_t occurring = queues ? 0 : InitialiseRecords(tree);
    bool built = true;
    bool tooLong = false;
    if (queues) {
        const int32_t longest = MergeByQueues(tree);
        tooLong = longest < 0 || longest > HUFF_MAX_CODE_LENGTH;
    } else if (occurring == 1) {
        for (int32_t k = 0; k < tree->symbolCount; k++)
            if (tree->symbols[k].frequency) tree->symbols[k].length = 1;
    } else if (fast && limited && tree->symbolCount <= LIMITED_SYMBOLS && tree->total < NO_WEIGHT) {
        built = MergeLimitedQuickly(tree, occurring);
    } else {
        built = MergeByScans(tree, occurring, limited);
    }
    if (limited) {
        // A flat code over the occurring symbols: at most 4 bits for up to
        // 16 of them, 5 bits beyond.
        if (!built) AssignFlatCode(tree, tree->symbolCount, true);
        return;
    }
    if (!built) tooLong = true;
    for (int32_t k = 0; !queues && k < tree->symbolCount && !tooLong; k++)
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

ZipResult HuffTreeCreate(int32_t symbolCount, HuffTree** slot) {
    *slot = nullptr;
    auto* tree = static_cast<HuffTree*>(ZipDeflateAlloc(sizeof(HuffTree), VEK_MEM_ZERO));
    if (!tree) return ZIP_E_NO_MEMORY;
    tree->symbols = static_cast<HuffSymbol*>(ZipDeflateAlloc(size_t(symbolCount) * sizeof(HuffSymbol), VEK_MEM_ZERO));
    if (!tree->symbols) {
        ZipDeflateRelease(tree);
        return ZIP_E_NO_MEMORY;
    }
    tree->symbolCount = uint16_t(symbolCount);
    *slot = tree;
    return ZIP_OK;
}

void HuffTreeFree(HuffTree** slot) {
    HuffTree* tree = slot ? *slot : nullptr;
    if (!tree) return;
    ZipDeflateRelease(tree->symbols);
    HuffListFree(&tree->list);
    ZipDeflateRelease(tree);
    *slot = nullptr;
}

void HuffTreeClear(HuffTree* tree) {
    HuffListFree(&tree->list);
    std::memset(static_cast<void*>(tree->symbols), 0, size_t(tree->symbolCount) * sizeof(HuffSymbol));
    tree->total = 0;
    std::memset(tree->codes, 0, sizeof tree->codes);
}

ZipResult HuffMakeLengths(HuffTree* tree, int32_t limited) {
    if (!tree || tree->total == 0) return ZIP_OK;
    ComputeLengths(tree, limited != 0, false);
    ZipResult result = HuffListCreate(tree->symbolCount, &tree->list);
    if (result != 0) return result;
    for (int32_t k = 0; k < tree->symbolCount; k++) {
        result = HuffListAdd(tree->list, tree->symbols[k].length, uint32_t(k));
        if (result != 0) return result;
    }
    return HuffListBuild(tree->list);
}

ZipResult HuffMakeCodes(HuffTree* tree, int32_t limited) {
    if (!tree || tree->total == 0) return ZIP_OK;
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
    return ZIP_OK;
}

}  // namespace vek
