// The fast loop of the literal step.
//
// Most of a stream's time goes into literal/length symbols, distances and
// copies. While at least 16 input bytes remain, this loop decodes them with a
// 64-bit bit buffer refilled by one unaligned load, an 11-bit primary table
// whose literal entries carry up to two literals at once (photos are mostly
// 4- and 5-bit literals), second-level tables for longer codes, and copies a
// word at a time.
//
// Equivalence with the step-by-step decoding is kept by construction:
// - The primary tables are derived from the list's own multi-level table by
//   walking it, so incomplete and odd codes resolve exactly as HuffDecode
//   does; the second-level tables come from HuffDecode itself, and patterns
//   neither settles go to HuffDecode at run time.
// - Literals are only combined when the later ones are settled by bits inside
//   the index, and only while three more literals cannot reach the caller's
//   room or the flush threshold; the queue rules are otherwise the same (a
//   literal or copy that brings `pending` to the limit ends the loop at the
//   flush step), so delivery happens at the same points with the same amounts.
// - Anything unusual (no code, symbols 286/287, distance codes 30/31, a copy
//   from before the stream's first byte) rolls the bits back to the start of
//   the symbol and leaves it to the steps, which then report exactly what
//   they report without the loop. Only the first window-full of a stream
//   can hold such a copy: the loop checks for it there alone (FROM_START).
// - On exit, whole bytes beyond 32 buffered bits go back to the input; they
//   were all read by this call from the current input area.
#include <cstddef>
#include <cstring>

#include "platform/processor.h"
#include "zip/inflate_state.h"
#include "zip/machine_word.h"
#include "zip/zip.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the fast loop loads the bit stream as little-endian words"
#endif

namespace vek {

namespace {

// ---------------------------------------------------------------------------
// Table entries (32 bits)
//
// bits 0..4  bits the entry consumes (code length, plus extra bits for
//            lengths and distances)
// bit  7     clear for literal entries
// Literal:   bits 5..6 how many literals (1..2), bits 8..23 the bytes, first
//            in bits 8..15, bits 24..27 the first literal's code length.
// Other:     bits 5..6 kind, bits 8..11 code length, bits 12..15 extra bits,
//            bits 16..31 base length or distance, or a second-level table's
//            first entry. A symbol the format declares invalid is a slow
//            entry with its code length; the bare SLOW_ENTRY says nothing.
// ---------------------------------------------------------------------------

constexpr uint32_t NOT_LITERAL = 0x80;
constexpr uint32_t KIND_VALUE = 0;     // length or distance
constexpr uint32_t KIND_END = 1;       // end of block
constexpr uint32_t KIND_SUBTABLE = 2;  // look again in the second-level table
constexpr uint32_t KIND_SLOW = 3;      // not settled by the tables

constexpr uint32_t DISTANCE_SUB_MASK = (1u << (HUFF_MAX_LENGTH - ZIP_FAST_DISTANCE_BITS)) - 1;
constexpr int32_t PRIMARY_BITS = ZIP_FAST_LITERAL_BITS;
constexpr uint32_t PRIMARY_SIZE = 1u << PRIMARY_BITS;
constexpr uint32_t PRIMARY_MASK = PRIMARY_SIZE - 1;
constexpr int32_t SUB_BITS = HUFF_MAX_LENGTH - PRIMARY_BITS;
constexpr uint32_t SUB_SIZE = 1u << SUB_BITS;
static_assert(PRIMARY_BITS + SUB_BITS == HUFF_MAX_LENGTH, "second level must reach the longest code");
static_assert(PRIMARY_BITS <= 15, "literal entries hold at most 15 bits of their literals");
static_assert(ZIP_FAST_LITERAL_ENTRIES == int32_t(PRIMARY_SIZE + SUB_SIZE * ZIP_FAST_LITERAL_SUBTABLES), "layout");

constexpr uint32_t MakeEntry(uint32_t kind, uint32_t codeLength, uint32_t extra, uint32_t value) {
    return value << 16 | extra << 12 | codeLength << 8 | NOT_LITERAL | kind << 5 | (codeLength + extra);
}
constexpr uint32_t SLOW_ENTRY = MakeEntry(KIND_SLOW, 0, 0, 0);

constexpr bool IsLiteral(uint32_t entry) { return (entry & NOT_LITERAL) == 0; }
constexpr uint32_t Kind(uint32_t entry) { return (entry >> 5) & 3; }
constexpr uint32_t LiteralCount(uint32_t entry) { return (entry >> 5) & 3; }
constexpr uint32_t Consumed(uint32_t entry) { return entry & 31; }
constexpr uint32_t CodeLength(uint32_t entry) { return (entry >> 8) & 0xF; }
constexpr uint32_t Extra(uint32_t entry) { return (entry >> 12) & 0xF; }
constexpr uint32_t Value(uint32_t entry) { return entry >> 16; }

constexpr uint32_t SingleLiteral(uint32_t byte, uint32_t codeLength) {
    return codeLength << 24 | byte << 8 | 1u << 5 | codeLength;
}

constexpr uint32_t LiteralEntry(uint32_t symbol, uint32_t codeLength) {
    if (symbol < ZIP_END_OF_BLOCK) return SingleLiteral(symbol, codeLength);
    if (symbol == ZIP_END_OF_BLOCK) return MakeEntry(KIND_END, codeLength, 0, 0);
    if (symbol > ZIP_LAST_LENGTH_SYMBOL) return MakeEntry(KIND_SLOW, codeLength, 0, 0);
    const uint32_t row = symbol - ZIP_FIRST_LENGTH_SYMBOL;
    return MakeEntry(KIND_VALUE, codeLength, ZIP_LENGTH_EXTRA[row], ZIP_LENGTH_BASE[row]);
}

constexpr uint32_t DistanceEntry(uint32_t code, uint32_t codeLength) {
    if (code >= uint32_t(ZIP_DISTANCE_CODES)) return MakeEntry(KIND_SLOW, codeLength, 0, 0);
    return MakeEntry(KIND_VALUE, codeLength, ZIP_DISTANCE_EXTRA[code], ZIP_DISTANCE_BASE[code]);
}

using EntryMaker = uint32_t (*)(uint32_t symbol, uint32_t codeLength);

// One table being filled: its entries and, per entry, how many index bits
// settled it (the rest of the index does not matter to it).
struct TableFill {
    uint32_t* table;
    uint8_t* examined;
    int32_t tableBits;
    EntryMaker make;
};

void FillStride(const TableFill& t, uint32_t first, int32_t strideBits, uint32_t entry) {
    uint32_t* const table = t.table;
    uint8_t* const examined = t.examined;
    const uint32_t size = 1u << t.tableBits;
    const uint32_t stride = 1u << strideBits;
    for (uint32_t v = first; v < size; v += stride) {
        table[v] = entry;
        examined[v] = uint8_t(strideBits);
    }
}

// Resolves every tableBits-bit pattern whose low `examined` bits equal
// `prefix` through the list table at `base`, indexed by the next k bits.
void WalkCells(const HuffCodeList* list, const TableFill& t, uint32_t base, int32_t k, uint32_t prefix,
               int32_t examined) {
    if (examined + k > t.tableBits) {
        FillStride(t, prefix, examined, SLOW_ENTRY);
        return;
    }
    for (uint32_t index = 0; index < (1u << k); index++) {
        const HuffCell& cell = list->cells[base + index];
        const uint32_t pattern = prefix | index << examined;
        const int32_t reached = examined + k;
        if (cell.base != 0) {
            WalkCells(list, t, cell.base, cell.bits, pattern, reached);
        } else if (cell.bits < 0 || cell.bits > t.tableBits) {
            FillStride(t, pattern, reached, SLOW_ENTRY);
        } else {
            FillStride(t, pattern, reached, t.make(cell.symbol, uint32_t(cell.bits)));
        }
    }
}

void BuildFromList(const HuffCodeList* list, const TableFill& t) {
    const HuffCell& root = list->cells[list->rootIndex];
    WalkCells(list, t, root.base, root.bits, 0, 0);
}

// Per primary index, what joining needs of its single entry: the literal
// byte, its code length, and the bits it needs to be settled (31 for
// anything that may not join).
constexpr uint32_t CANNOT_JOIN = 31;
constexpr uint32_t Joinable(uint32_t entry, uint32_t examined) {
    const uint32_t length = Consumed(entry);
    uint32_t need = length > examined ? length : examined;
    if (!IsLiteral(entry)) need = CANNOT_JOIN;
    return (entry >> 8 & 0xFF) | length << 8 | need << 16;
}

void JoinableFromTable(const uint32_t* table, const uint8_t* examined, uint32_t* joinable) {
    for (uint32_t index = 0; index < PRIMARY_SIZE; index++) joinable[index] = Joinable(table[index], examined[index]);
}

// Lets each literal entry carry the literal that follows it when that one
// is settled by the index's own bits too. Works from the summaries alone, so
// the entries it writes are never read back.
//
// This runs for every block over the whole table, so it goes without
// branches on the entries (their outcome is as unpredictable as the code),
// and an entry carries at most two literals: the build is paid per block.
void CombineLiterals(uint32_t* table, const uint32_t* joinable) {
    for (uint32_t index = 0; index < PRIMARY_SIZE; index++) {
        const uint32_t first = joinable[index];
        if ((first >> 16) == CANNOT_JOIN) continue;
        const uint32_t used1 = first >> 8 & 0xFF;
        const uint32_t second = joinable[index >> used1];
        const uint32_t ok2 = uint32_t(used1 + (second >> 16) <= uint32_t(PRIMARY_BITS));
        const uint32_t used2 = used1 + ((second >> 8 & 0xFF) & (0u - ok2));
        const uint32_t bytes = (first & 0xFF) | ((second & 0xFF) << 8 & (0u - ok2));
        table[index] = used1 << 24 | bytes << 8 | (1 + ok2) << 5 | used2;
    }
}

// Second-level tables for primary patterns that lead to longer codes,
// resolved by HuffDecode on every 15-bit continuation.
void AddSubtables(const HuffCodeList* list, uint32_t* table) {
    uint32_t next = PRIMARY_SIZE;
    for (uint32_t index = 0; index < PRIMARY_SIZE; index++) {
        if (table[index] != SLOW_ENTRY) continue;
        if (next + SUB_SIZE > uint32_t(ZIP_FAST_LITERAL_ENTRIES)) return;  // the rest stays with HuffDecode
        bool any = false;
        for (uint32_t j = 0; j < SUB_SIZE; j++) {
            uint32_t symbol = 0;
            int32_t codeLength = 0;
            uint32_t entry = SLOW_ENTRY;
            if (HuffDecode(list, index | j << PRIMARY_BITS, HUFF_MAX_LENGTH, &symbol, &codeLength) == 0)
                entry = LiteralEntry(symbol, uint32_t(codeLength));
            table[next + j] = entry;
            any = any || entry != SLOW_ENTRY;
        }
        if (!any) continue;
        table[index] = MakeEntry(KIND_SUBTABLE, 0, 0, next);
        next += SUB_SIZE;
    }
}

// ---------------------------------------------------------------------------
// Tables straight from the canonical codes
//
// A complete code (every bit pattern starts exactly one code) leaves the
// list's table nothing odd to resolve, so its fast tables follow from the
// list's canonical codes alone: each code fills every index whose low bits
// are its reversed code, and a code longer than the primary index marks its
// prefix for a second-level table. This is what runs for nearly every
// block; other codes take the list walk above.
// ---------------------------------------------------------------------------

// A complete code's sorted entries, as the builders below read them.
struct CodeEntries {
    const HuffCode* entries;
    int32_t count;
};

CodeEntries EntriesOf(const HuffCodeList* list) { return {list->entries, list->count}; }

// Short codes into a table of tableBits index bits; the prefix of a longer
// code gets SLOW_ENTRY. The joining summaries (Joinable) are written
// alongside when asked for.
constexpr void FillFromCodes(CodeEntries list, uint32_t* table, uint32_t* joinable, int32_t tableBits,
                             EntryMaker make) {
    const uint32_t size = 1u << tableBits;
    for (int32_t i = 0; i < list.count; i++) {
        const HuffCode& code = list.entries[i];
        if (code.length > tableBits) {
            table[code.code & (size - 1)] = SLOW_ENTRY;
            if (joinable) joinable[code.code & (size - 1)] = Joinable(SLOW_ENTRY, uint32_t(tableBits));
            continue;
        }
        const uint32_t entry = make(code.symbol, code.length);
        if (joinable) {
            const uint32_t summary = Joinable(entry, code.length);
            for (uint32_t v = code.code; v < size; v += 1u << code.length) {
                table[v] = entry;
                joinable[v] = summary;
            }
        } else {
            for (uint32_t v = code.code; v < size; v += 1u << code.length) table[v] = entry;
        }
    }
}

// CombineLiterals for a complete code, one literal code at a time: the
// indices a code of length l fills are its reversed code plus every k << l,
// and the literal after it is settled by k alone (index >> l), so its
// summary is joinable[k] for the k below 2^(PRIMARY_BITS - l). What joins
// the first literal depends on k and l alone, so it is worked out once per
// length, for every code of that length. The same entries as
// CombineLiterals writes, without the work per index of finding the first
// literal again.
void CombineFromCodes(CodeEntries list, uint32_t* table, const uint32_t* joinable) {
    uint32_t addition[PRIMARY_SIZE / 2];  // for codes of length `madeFor`, at least 1
    uint32_t madeFor = 0;
    for (int32_t i = 0; i < list.count; i++) {
        const HuffCode& code = list.entries[i];
        if (code.length > PRIMARY_BITS) break;  // sorted by length: only longer ones follow
        if (code.symbol >= ZIP_END_OF_BLOCK) continue;
        const uint32_t length = code.length;
        const uint32_t room = uint32_t(PRIMARY_BITS) - length;
        if (madeFor != length) {
            // Without a branch: whether the second one fits is as random as the code.
            for (uint32_t k = 0; k < (1u << room); k++) {
                const uint32_t second = joinable[k];
                const uint32_t fits = 0u - uint32_t((second >> 16) <= room);
                addition[k] = ((second & 0xFF) << 16 | 1u << 5 | (second >> 8 & 0xFF)) & fits;
            }
            madeFor = length;
        }
        const uint32_t single = SingleLiteral(code.symbol, length);
        for (uint32_t k = 0; k < (1u << room); k++) table[code.code | k << length] = single + addition[k];
    }
}

// Index bits a complete code's table needs: its longest code, at most `most`.
int32_t IndexBits(const HuffCodeList* list, int32_t most) {
    const int32_t longest = list->count > 0 ? list->entries[list->count - 1].length : most;
    return longest < most ? longest : most;
}

// Repeats a table filled for `filled` index bits to `bits`: the entry of an
// index depends on its low `filled` bits alone.
void Repeat(uint32_t* table, int32_t filled, int32_t bits) {
    for (uint32_t size = 1u << filled; size < (1u << bits); size *= 2) std::memcpy(table + size, table, size * 4);
}

// Second-level tables for the long codes of a complete code, allocated in
// ascending primary index as AddSubtables does.
void AddSubtablesFromCodes(const HuffCodeList* list, uint32_t* table) {
    // Only prefixes of long codes: a short code of symbol 286 or 287 is slow
    // too. A bit per primary index, visited in ascending order a word at a
    // time (there are only a few dozen such prefixes).
    constexpr uint32_t WORD_BITS = 32;
    uint32_t prefixOfLong[PRIMARY_SIZE / WORD_BITS] = {};
    for (int32_t i = 0; i < list->count; i++) {
        if (list->entries[i].length <= PRIMARY_BITS) continue;
        const uint32_t prefix = list->entries[i].code & PRIMARY_MASK;
        prefixOfLong[prefix / WORD_BITS] |= 1u << (prefix % WORD_BITS);
    }
    uint32_t next = PRIMARY_SIZE;
    for (uint32_t word = 0; word < PRIMARY_SIZE / WORD_BITS; word++) {
        for (uint32_t bits = prefixOfLong[word]; bits != 0 && next + SUB_SIZE <= uint32_t(ZIP_FAST_LITERAL_ENTRIES);
             bits &= bits - 1) {
            // Past the last table that fits, the rest stays with HuffDecode.
            table[word * WORD_BITS + uint32_t(__builtin_ctz(bits))] = MakeEntry(KIND_SUBTABLE, 0, 0, next);
            next += SUB_SIZE;
        }
    }
    for (int32_t i = 0; i < list->count; i++) {
        const HuffCode& code = list->entries[i];
        if (code.length <= PRIMARY_BITS) continue;
        const uint32_t primary = table[code.code & PRIMARY_MASK];
        if (Kind(primary) != KIND_SUBTABLE || IsLiteral(primary)) continue;
        uint32_t* const sub = table + Value(primary);
        const uint32_t entry = LiteralEntry(code.symbol, code.length);
        for (uint32_t v = code.code >> PRIMARY_BITS; v < SUB_SIZE; v += 1u << (code.length - PRIMARY_BITS))
            sub[v] = entry;
    }
}

// Second-level tables for the distance codes longer than the primary
// index, one per prefix, in ascending order of the codes.
void AddDistanceSubtables(const HuffCodeList* list, uint32_t* table) {
    constexpr uint32_t SUB = 1u << (HUFF_MAX_LENGTH - ZIP_FAST_DISTANCE_BITS);
    constexpr uint32_t MASK = (1u << ZIP_FAST_DISTANCE_BITS) - 1;
    uint32_t next = 1u << ZIP_FAST_DISTANCE_BITS;
    for (int32_t i = 0; i < list->count; i++) {
        const HuffCode& code = list->entries[i];
        if (code.length <= ZIP_FAST_DISTANCE_BITS) continue;
        uint32_t& primary = table[code.code & MASK];
        if (primary == SLOW_ENTRY) {
            if (next + SUB > uint32_t(ZIP_FAST_DISTANCE_ENTRIES)) return;  // never for a complete code
            primary = MakeEntry(KIND_SUBTABLE, 0, 0, next);
            next += SUB;
        }
        uint32_t* const sub = table + Value(primary);
        const uint32_t entry = DistanceEntry(code.symbol, code.length);
        for (uint32_t v = code.code >> ZIP_FAST_DISTANCE_BITS; v < SUB; v += 1u << (code.length - ZIP_FAST_DISTANCE_BITS))
            sub[v] = entry;
    }
}

// The fast tables of a fixed block, built by the compiler: the fixed
// literal/length code is complete and no longer than the primary index, so
// it needs no second level; distance codes are 5 raw bits, the table as wide
// as in a dynamic block so that the loop's mask is a constant.
struct FixedFastTables {
    uint32_t literal[PRIMARY_SIZE] = {};
    uint32_t distance[1u << ZIP_FAST_DISTANCE_BITS] = {};
};

constexpr FixedFastTables MakeFixedFastTables() {
    uint8_t lengths[HUFF_FIXED_LITERAL_SYMBOLS] = {};
    for (uint32_t s = 0; s < uint32_t(HUFF_FIXED_LITERAL_SYMBOLS); s++) lengths[s] = HuffFixedLiteralLength(s);
    HuffCode entries[HUFF_FIXED_LITERAL_SYMBOLS] = {};
    const int32_t count = HuffSortLengths(lengths, HUFF_FIXED_LITERAL_SYMBOLS, entries);
    HuffAssignCodes(entries, count);
    FixedFastTables t;
    // Codes of 7 bits and more: no two literals fit one 11-bit index.
    FillFromCodes({entries, count}, t.literal, nullptr, PRIMARY_BITS, LiteralEntry);
    constexpr uint32_t FIXED_MASK = (1u << FIXED_DISTANCE_BITS) - 1;
    for (uint32_t index = 0; index < (1u << ZIP_FAST_DISTANCE_BITS); index++)
        t.distance[index] = DistanceEntry(ZipFixedDistanceCode(index & FIXED_MASK), FIXED_DISTANCE_BITS);
    return t;
}

constexpr FixedFastTables FIXED_FAST_TABLES = MakeFixedFastTables();

uint64_t LoadWord(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StoreWord(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Copies 16-byte pieces while fewer than `length` bytes are done: up to 15
// bytes past the end on both sides. Each piece is read before it is written,
// so a source at least 16 bytes behind dst, or any distance ahead, is read
// as it was. Most matches of filtered images are short: one piece.
inline void CopyPieces(uint8_t* dst, const uint8_t* src, uint32_t length) {
    uint32_t done = 0;
    do {
        const uint64_t a = LoadWord(src + done);
        const uint64_t b = LoadWord(src + done + 8);
        StoreWord(dst + done, a);
        StoreWord(dst + done + 8, b);
        done += 16;
    } while (done < length);
}

// Copies `length` bytes from `distance` back to dst a word at a time; each
// word is read after the ones before it were written, so overlapping copies
// repeat their pattern. Writes up to ZIP_COPY_OVERRUN - 1 bytes past the end.
inline void CopyWords(uint8_t* dst, uint32_t distance, uint32_t length) {
    const uint8_t* src = dst - distance;
    uint8_t* const end = dst + length;
    if (distance >= 16) {
        CopyPieces(dst, src, length);
    } else if (distance >= 8) {
        do {
            StoreWord(dst, LoadWord(src));
            dst += 8;
            src += 8;
        } while (dst < end);
    } else if (distance == 1) {
        const uint64_t v = uint64_t(*src) * 0x0101010101010101ull;
        do {
            StoreWord(dst, v);
            StoreWord(dst + 8, v);
            dst += 16;
        } while (dst < end);
    } else {
        // Only the first `distance` bytes of each word are right; the next
        // word starts there. Once the pattern covers the smallest multiple
        // of its period that is a word or more, words copied from that far
        // back are right whole: long runs of 2- to 7-byte patterns (a flat
        // colour) then move a word at a time.
        static constexpr uint8_t SPAN[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        const uint32_t span = SPAN[distance];
        uint8_t* const start = dst;
        do {
            StoreWord(dst, LoadWord(src));
            dst += distance;
            src += distance;
        } while (dst < end && uint32_t(dst - start) < span);
        for (src = dst - span; dst < end; dst += 8, src += 8) StoreWord(dst, LoadWord(src));
    }
}

// The loop's registers.
struct FastCursor {
    const uint8_t* in;
    uint64_t bitBuffer;
    uint32_t bitCount;
    uint32_t write;
    uint32_t pending;
};

constexpr uint32_t WINDOW = uint32_t(ZIP_WINDOW_SIZE);
// Room ahead of the write position (no wrap, no overwriting a pending byte)
// for two literal entries, or one and the longest copy with its overrun.
constexpr uint32_t ROOM_LIMIT = WINDOW - uint32_t(ZIP_MAX_MATCH + ZIP_COPY_OVERRUN + 8);
// Two refills per iteration at most with a 64-bit buffer, each taking at
// most 7 bytes; four with a 32-bit one, each taking at most 3.
constexpr std::ptrdiff_t INPUT_MARGIN = 16;
// Input of one call from which pairing the literals pays: it writes the
// whole primary table once more, some thousands of stores, which the pairs
// save back only over as many literals.
constexpr int32_t PAIRING_INPUT = 1024;

// The bit buffer of the loop is a register: on the 32-bit build only 32
// bits, so it refills more often there: before each primary lookup and
// between a distance code and its extra bits.
using FastBits = ZipRegister;
constexpr bool NARROW_BITS = sizeof(FastBits) == 4;

inline FastBits LoadBits(const uint8_t* p) {
    FastBits v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

enum class LoopExit { Done, Region };

// The highest write position (away from the end) at which the queue still
// holds at most queueRoom bytes and has room for three more below limit,
// capped at cap; -1 when there is none.
inline int32_t WriteStop(uint32_t write, uint32_t pending, uint32_t limit, uint32_t queueRoom, uint32_t cap) {
    if (pending > queueRoom || limit < 3 || pending > limit - 3) return -1;
    uint32_t headroom = queueRoom - pending;
    if (limit - 3 - pending < headroom) headroom = limit - 3 - pending;
    const uint32_t stop = write + headroom;
    return int32_t(stop < cap ? stop : cap);
}

// Decodes symbols until the loop must stop (Done: the caller then hands back
// to the steps), or until the write position leaves its region (Region):
// NEAR_END is the stretch past ROOM_LIMIT, where every byte is written with
// the wrap checked and nothing runs over. FROM_START: away from the end, the
// window has not gone round yet, so the write position is the number of
// bytes produced and bounds every distance (near the end the flag is read
// as it changes).
template <bool NEAR_END, bool FROM_START>
__attribute__((always_inline)) inline LoopExit DecodeLoop(ZipInflateState* s, FastCursor& c, const uint8_t* inEnd,
                                                          uint32_t limit, InflateStep& next) {
    // The window and the tables are reached through s at fixed offsets: one
    // register for all three, which counts on the 32-bit build.
    constexpr FastBits distanceMask = (FastBits(1) << ZIP_FAST_DISTANCE_BITS) - 1;
    const bool dynamic = s->blockType == BLOCK_TYPE_DYNAMIC;

    const uint8_t* in = c.in;
    FastBits bitBuffer = FastBits(c.bitBuffer);
    uint32_t bitCount = c.bitCount;
    uint32_t write = c.write;
    uint32_t pending = c.pending;
    LoopExit exit = LoopExit::Done;

    auto refill = [&] {
        // To 56..63 bits (24..31 when narrow); bits above the count hold the
        // next input bytes, which the next refill ORs in again unchanged.
        constexpr uint32_t TOP = 8 * sizeof(FastBits) - 1;
        bitBuffer |= LoadBits(in) << bitCount;
        in += (TOP - bitCount) >> 3;
        bitCount |= TOP & ~7u;
    };
    // Real stream bits the buffer holds for a table-less decode.
    auto available = [&] { return NARROW_BITS ? int32_t(bitCount) : 32; };
    auto consume = [&](uint32_t n) {
        bitBuffer >>= n;
        bitCount -= n;
    };
    // A primary literal/length entry made final: second level, or HuffDecode.
    auto resolve = [&](uint32_t entry) {
        if (IsLiteral(entry)) return entry;
        if (Kind(entry) == KIND_SUBTABLE)
            entry = s->fastLiteral[Value(entry) + ((bitBuffer >> PRIMARY_BITS) & (SUB_SIZE - 1))];
        if (entry == SLOW_ENTRY) {
            uint32_t symbol = 0;
            int32_t codeLength = 0;
            if (HuffDecode(s->literalList, uint32_t(bitBuffer), available(), &symbol, &codeLength) == 0)
                entry = LiteralEntry(symbol, uint32_t(codeLength));
        }
        return entry;
    };
    auto putLiterals = [&](uint32_t entry) {
        const uint32_t count = LiteralCount(entry);
        if (NEAR_END) {
            for (uint32_t k = 0; k < count; k++) {
                s->window[write] = uint8_t(entry >> (8 + 8 * k));
                if (++write == WINDOW) {
                    write = 0;
                    s->windowWrapped = 1;
                }
            }
        } else {
            const uint32_t bytes = entry >> 8;
            std::memcpy(s->window + write, &bytes, 4);
            write += count;
        }
        if (NEAR_END) pending += count;
        consume(Consumed(entry));
    };

    // Away from the end, write and pending grow by the same amounts, so the
    // queue's bounds become bounds on write, and one compare per symbol
    // stands for three: writeStop for all of them, literalStop for the limit
    // alone. pending itself is only worked out on the way out.
    const int32_t writeStop = WriteStop(write, pending, limit, ROOM_LIMIT, ROOM_LIMIT);
    const int32_t literalStop = WriteStop(write, pending, limit, WINDOW, 2 * WINDOW);
    const uint32_t pendingLessWrite = pending - write;  // modulo 2^32
    auto fits = [&] {
        if (NEAR_END) return pending <= ROOM_LIMIT && pending + 3 <= limit && write > ROOM_LIMIT;
        return int32_t(write) <= writeStop;
    };
    auto roomForMore = [&] { return NEAR_END ? pending + 3 <= limit : int32_t(write) <= literalStop; };

    // Refilled once here, the buffer's bits above the count are the next
    // input bits too, and every turn below leaves at least 11 of them
    // (counted or not): each lookup is made before the refill that follows
    // it, so that the input load is not on the way from one symbol to the
    // next. The second-level and HuffDecode look at the refilled buffer.
    const uint8_t* const inLast = inEnd - INPUT_MARGIN;
    refill();
    for (;;) {
        if (in > inLast) break;
        if (!fits()) {
            if (!NEAR_END) pending = write + pendingLessWrite;
            if (pending <= ROOM_LIMIT && pending + 3 <= limit) exit = LoopExit::Region;
            break;
        }
        uint32_t entry = s->fastLiteral[bitBuffer & PRIMARY_MASK];
        refill();
        entry = resolve(entry);
        if (IsLiteral(entry)) {
            putLiterals(entry);
            if (!roomForMore()) continue;
            // Refilled, the buffer holds a length and its distance with
            // all their extra bits when wide (at most 48 of 56).
            entry = s->fastLiteral[bitBuffer & PRIMARY_MASK];
            refill();
            entry = resolve(entry);
            if (IsLiteral(entry)) {
                putLiterals(entry);
                continue;
            }
        }
        if (Kind(entry) == KIND_SLOW) break;  // nothing of this symbol consumed yet
        if (Kind(entry) == KIND_END) {
            consume(Consumed(entry));
            next = InflateStep::EndOfBlock;
            break;
        }

        // A length: code and extra bits (at most 20 of the 56 or more held
        // when wide, 24 when narrow).
        const uint8_t* const symbolIn = in;
        const FastBits symbolBuffer = bitBuffer;
        const uint32_t symbolCount = bitCount;
        const uint32_t length = Value(entry) + (uint32_t(bitBuffer >> CodeLength(entry)) & ZIP_BIT_MASKS[Extra(entry)]);
        consume(Consumed(entry));

        uint32_t distanceEntry = s->fastDistance[bitBuffer & distanceMask];
        if (NARROW_BITS) refill();
        if (Kind(distanceEntry) != KIND_VALUE) {
            // A long code's second level, which the 15 bits held settle.
            if (Kind(distanceEntry) == KIND_SUBTABLE)
                distanceEntry =
                    s->fastDistance[Value(distanceEntry) + ((bitBuffer >> ZIP_FAST_DISTANCE_BITS) & DISTANCE_SUB_MASK)];
            uint32_t code = 0;
            int32_t codeLength = 0;
            if (dynamic && distanceEntry == SLOW_ENTRY &&
                HuffDecode(s->distanceList, uint32_t(bitBuffer), available(), &code, &codeLength) == 0)
                distanceEntry = DistanceEntry(code, uint32_t(codeLength));
            if (Kind(distanceEntry) != KIND_VALUE) {
                in = symbolIn;
                bitBuffer = symbolBuffer;
                bitCount = symbolCount;
                break;
            }
        }
        uint32_t distance;
        if (NARROW_BITS) {
            // Code and extra bits may need 28 of the at least 24 held.
            consume(CodeLength(distanceEntry));
            refill();
            distance = Value(distanceEntry) + (uint32_t(bitBuffer) & ZIP_BIT_MASKS[Extra(distanceEntry)]);
            consume(Extra(distanceEntry));
        } else {
            distance = Value(distanceEntry) +
                       (uint32_t(bitBuffer >> CodeLength(distanceEntry)) & ZIP_BIT_MASKS[Extra(distanceEntry)]);
            consume(Consumed(distanceEntry));
        }

        if ((NEAR_END ? !s->windowWrapped : FROM_START) && distance > write) {
            // From before the stream's first byte: the steps refuse it.
            in = symbolIn;
            bitBuffer = symbolBuffer;
            bitCount = symbolCount;
            break;
        }
        if (NEAR_END) {
            // Byte by byte through the circular window.
            uint32_t from = write >= distance ? write - distance : write + WINDOW - distance;
            for (uint32_t k = 0; k < length; k++) {
                s->window[write] = s->window[from];
                if (++write == WINDOW) {
                    write = 0;
                    s->windowWrapped = 1;
                }
                if (++from == WINDOW) from = 0;
            }
        } else {
            // Whether the source lies behind the write position or, past the
            // circular window's start, near its end varies from match to
            // match; the common cases share one path so that it is not a
            // branch to guess. A source ahead of dst is at least
            // ZIP_MAX_MATCH bytes past it.
            uint8_t* const dst = s->window + write;
            const uint32_t from = write - distance + (WINDOW & (0u - uint32_t(distance > write)));
            if (distance >= 16 && from + length + 15 <= WINDOW) {
                CopyPieces(dst, s->window + from, length);
            } else if (distance <= write) {
                CopyWords(dst, distance, length);
            } else {
                // The source continues at the window's start.
                const uint32_t tail = WINDOW - from < length ? WINDOW - from : length;
                std::memcpy(dst, s->window + from, tail);
                if (tail < length) CopyWords(dst + tail, write + tail, length - tail);
            }
            write += length;
        }
        if (NEAR_END) pending += length;
    }

    if (!NEAR_END) pending = write + pendingLessWrite;
    c.in = in;
    c.bitBuffer = bitBuffer;
    c.bitCount = bitCount;
    c.write = write;
    c.pending = pending;
    return exit;
}

// The 32-bit build assumes no SSE2; where the processor has it, the loop
// runs in a form compiled for it, a function of its own, whose copies move
// their words through vector registers and leave the eight general ones to
// the loop.
#if VEK_BUILD_I686
template <bool NEAR_END, bool FROM_START>
VEK_TARGET_SSE2 LoopExit DecodeLoopSse2(ZipInflateState* s, FastCursor& c, const uint8_t* inEnd, uint32_t limit,
                                        InflateStep& next) {
    return DecodeLoop<NEAR_END, FROM_START>(s, c, inEnd, limit, next);
}
#endif

template <bool NEAR_END, bool FROM_START>
LoopExit DecodeLoopBest(bool sse2, ZipInflateState* s, FastCursor& c, const uint8_t* inEnd, uint32_t limit,
                        InflateStep& next) {
#if VEK_BUILD_I686
    if (sse2) return DecodeLoopSse2<NEAR_END, FROM_START>(s, c, inEnd, limit, next);
#endif
    (void)sse2;
    return DecodeLoop<NEAR_END, FROM_START>(s, c, inEnd, limit, next);
}

}  // namespace

void ZipBuildFastTables(ZipInflateState* s) {
    s->fastReady = 0;
    s->fastPaired = 0;
    // A code that is not complete is read from its list's table, which the
    // block then has.
    if (!s->literalList || (!s->literalComplete && !s->literalList->cells)) return;
    if (s->blockType != BLOCK_TYPE_DYNAMIC) {
        static_assert(sizeof FIXED_FAST_TABLES.literal <= sizeof s->fastLiteral, "the fixed tables fit");
        std::memcpy(s->fastLiteral, FIXED_FAST_TABLES.literal, sizeof FIXED_FAST_TABLES.literal);
        std::memcpy(s->fastDistance, FIXED_FAST_TABLES.distance, sizeof FIXED_FAST_TABLES.distance);
        s->fastReady = 1;
        s->fastPaired = 1;  // nothing to pair
        return;
    }
    if (!s->distanceList || (!s->distanceComplete && !s->distanceList->cells)) return;
    uint8_t examined[PRIMARY_SIZE];
    if (s->literalComplete) {
        // As wide as the longest code needs, then repeated to the whole index.
        const int32_t bits = IndexBits(s->literalList, PRIMARY_BITS);
        FillFromCodes(EntriesOf(s->literalList), s->fastLiteral, nullptr, bits, LiteralEntry);
        Repeat(s->fastLiteral, bits, PRIMARY_BITS);
        AddSubtablesFromCodes(s->literalList, s->fastLiteral);
    } else {
        uint32_t joinable[PRIMARY_SIZE];
        BuildFromList(s->literalList, TableFill{s->fastLiteral, examined, PRIMARY_BITS, LiteralEntry});
        JoinableFromTable(s->fastLiteral, examined, joinable);
        CombineLiterals(s->fastLiteral, joinable);
        AddSubtables(s->literalList, s->fastLiteral);
        s->fastPaired = 1;
    }
    if (s->distanceComplete) {
        const int32_t bits = IndexBits(s->distanceList, ZIP_FAST_DISTANCE_BITS);
        FillFromCodes(EntriesOf(s->distanceList), s->fastDistance, nullptr, bits, DistanceEntry);
        Repeat(s->fastDistance, bits, ZIP_FAST_DISTANCE_BITS);
        AddDistanceSubtables(s->distanceList, s->fastDistance);
    } else {
        BuildFromList(s->distanceList, TableFill{s->fastDistance, examined, ZIP_FAST_DISTANCE_BITS, DistanceEntry});
    }
    s->fastReady = 1;
}

void ZipPairFastLiterals(ZipInflateState* s) {
    if (!s->fastReady || s->fastPaired) return;
    // The primary entries are single literals of a complete code, each
    // settled by its own bits.
    uint32_t joinable[PRIMARY_SIZE];
    for (uint32_t index = 0; index < PRIMARY_SIZE; index++) {
        const uint32_t entry = s->fastLiteral[index];
        joinable[index] = Joinable(entry, Consumed(entry));
    }
    CombineFromCodes(EntriesOf(s->literalList), s->fastLiteral, joinable);
    s->fastPaired = 1;
}

namespace {

// Length symbols by base length, so that a table entry names its symbol.
struct LengthSymbols {
    uint8_t rowOfBase[ZIP_MAX_MATCH + 1] = {};
};
constexpr LengthSymbols MakeLengthSymbols() {
    LengthSymbols t;
    for (int32_t row = 0; row < ZIP_LENGTH_SYMBOLS; row++) t.rowOfBase[ZIP_LENGTH_BASE[row]] = uint8_t(row);
    return t;
}
constexpr LengthSymbols LENGTH_SYMBOLS = MakeLengthSymbols();

uint32_t DistanceCodeOfBase(uint32_t base) {
    uint32_t low = 0, high = uint32_t(ZIP_DISTANCE_CODES) - 1;
    while (low < high) {
        const uint32_t mid = (low + high + 1) / 2;
        if (ZIP_DISTANCE_BASE[mid] <= base) low = mid;
        else high = mid - 1;
    }
    return low;
}

}  // namespace

ZipTableSymbol ZipFastLiteralAt(const ZipInflateState* s) {
    uint32_t entry = s->fastLiteral[s->bitBuffer & PRIMARY_MASK];
    if (!IsLiteral(entry) && Kind(entry) == KIND_SUBTABLE)
        entry = s->fastLiteral[Value(entry) + ((s->bitBuffer >> PRIMARY_BITS) & (SUB_SIZE - 1))];
    if (IsLiteral(entry)) return {entry >> 8 & 0xFF, int32_t(entry >> 24 & 0xF)};
    const int32_t length = int32_t(CodeLength(entry));
    switch (Kind(entry)) {
        case KIND_END: return {ZIP_END_OF_BLOCK, length};
        case KIND_VALUE: return {ZIP_FIRST_LENGTH_SYMBOL + LENGTH_SYMBOLS.rowOfBase[Value(entry)], length};
        case KIND_SLOW: return {ZIP_LAST_LENGTH_SYMBOL + 1, entry == SLOW_ENTRY ? 0 : length};
        default: return {0, 0};
    }
}

ZipTableSymbol ZipFastDistanceAt(const ZipInflateState* s) {
    uint32_t entry = s->fastDistance[s->bitBuffer & ((1u << ZIP_FAST_DISTANCE_BITS) - 1)];
    if (Kind(entry) == KIND_SUBTABLE)
        entry = s->fastDistance[Value(entry) + ((s->bitBuffer >> ZIP_FAST_DISTANCE_BITS) & DISTANCE_SUB_MASK)];
    const int32_t length = int32_t(CodeLength(entry));
    switch (Kind(entry)) {
        case KIND_VALUE: return {DistanceCodeOfBase(Value(entry)), length};
        case KIND_SLOW: return {uint32_t(ZIP_DISTANCE_CODES), entry == SLOW_ENTRY ? 0 : length};
        default: return {0, 0};
    }
}

void ZipInflateFast(ZipInflateState* s) {
    // A narrow buffer cannot take a refill with all 32 bits held (the steps
    // read ahead that far at times): the next symbol then goes step by step.
    if (NARROW_BITS && s->bitCount > 31) return;
    // Too little input for one turn of the loop: nothing to do here.
    if (s->inputCount < INPUT_MARGIN) return;
    // The tables are built when the loop first runs in a block, so that a
    // block the steps decode whole builds none; literals are paired once a
    // call brings input enough to repay it.
    if (!s->fastReady) {
        ZipBuildFastTables(s);
        if (!s->fastReady) return;
    }
    if (!s->fastPaired && s->inputCount >= PAIRING_INPUT) ZipPairFastLiterals(s);
    const uint8_t* const inEnd = s->inputPos + s->inputCount;
    const uint32_t outputRoom = uint32_t(s->outputFree);
    const uint32_t limit = outputRoom < s->flushThreshold ? outputRoom : s->flushThreshold;
    FastCursor c{s->inputPos, s->bitBuffer, s->bitCount, s->windowWrite, s->pending};
    const bool sse2 = VEK_BUILD_I686 && PlatformHasSse2();
    InflateStep next = InflateStep::Literal;

    for (;;) {
        LoopExit exit;
        if (c.write > ROOM_LIMIT)
            exit = DecodeLoopBest<true, false>(sse2, s, c, inEnd, limit, next);
        else if (s->windowWrapped)
            exit = DecodeLoopBest<false, false>(sse2, s, c, inEnd, limit, next);
        else
            exit = DecodeLoopBest<false, true>(sse2, s, c, inEnd, limit, next);
        if (exit == LoopExit::Done) break;
    }
    // A literal or copy that brought the queue to the limit goes on to the
    // flush step, as it does step by step.
    if (next == InflateStep::Literal && c.pending >= limit) next = InflateStep::Flush;

    // Keep at most 32 bits; the rest goes back to the input, whole bytes.
    uint32_t bitCount = c.bitCount;
    const uint8_t* in = c.in;
    if (bitCount > 32) {
        const uint32_t back = (bitCount - 32 + 7) >> 3;
        in -= back;
        bitCount -= back * 8;
    }
    const uint64_t bitBuffer = c.bitBuffer & ((uint64_t(1) << bitCount) - 1);
    s->bitBuffer = uint32_t(bitBuffer);
    s->bitCount = uint8_t(bitCount);
    s->inputCount = int32_t(inEnd - in);
    s->inputPos = in;
    s->windowWrite = uint16_t(c.write);
    s->pending = uint16_t(c.pending);
    s->step = next;
}

}  // namespace vek
