// The fast loop of the literal step.
//
// Most of a stream's time goes into literal/length symbols, distances and
// copies. While at least 8 input bytes remain and the window has room for a
// copy plus a word of overrun, this loop decodes them with a 64-bit bit
// buffer refilled by one unaligned load per symbol, single-lookup primary
// tables, and copies a word at a time.
//
// Equivalence with the step-by-step decoding is kept by construction:
// - The primary tables are derived from the list's own multi-level table by
//   walking it, so incomplete and odd codes resolve exactly as HuffDecode
//   does; patterns the primary table cannot settle go to HuffDecode itself.
// - The queue rules are the same (a literal or copy that brings `pending` to
//   the caller's room or the flush threshold ends the loop at the flush
//   step), so delivery happens at the same points with the same amounts.
// - Anything unusual (no code, symbols 286/287, distance codes 30/31) rolls
//   the bits back to the start of the symbol and leaves it to the steps,
//   which then report exactly what they report without the loop.
// - On exit, whole bytes beyond 32 buffered bits go back to the input; they
//   were all read by this call from the current input area.
#include <cstring>

#include "zip/inflate_state.h"
#include "zip/inflate_tables.h"
#include "zip/zip.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the fast loop loads the bit stream as little-endian words"
#endif

namespace vek {

namespace {

// ---------------------------------------------------------------------------
// Primary table entries: value << 16 | kind << 12 | extra bits << 8 | code length
// ---------------------------------------------------------------------------

constexpr uint32_t KIND_LITERAL = 0;   // value: the byte
constexpr uint32_t KIND_LENGTH = 1;    // value: base length; also used for distances (base distance)
constexpr uint32_t KIND_END = 2;       // end of block
constexpr uint32_t KIND_SLOW = 3;      // not settled by this table

constexpr uint32_t MakeEntry(uint32_t kind, uint32_t codeLength, uint32_t extra, uint32_t value) {
    return value << 16 | kind << 12 | extra << 8 | codeLength;
}
constexpr uint32_t SLOW_ENTRY = MakeEntry(KIND_SLOW, 0, 0, 0);

uint32_t EntryKind(uint32_t entry) { return (entry >> 12) & 0xF; }
uint32_t EntryCodeLength(uint32_t entry) { return entry & 0xFF; }
uint32_t EntryExtra(uint32_t entry) { return (entry >> 8) & 0xF; }
uint32_t EntryValue(uint32_t entry) { return entry >> 16; }

uint32_t LiteralEntry(uint32_t symbol, uint32_t codeLength) {
    if (symbol < ZIP_END_OF_BLOCK) return MakeEntry(KIND_LITERAL, codeLength, 0, symbol);
    if (symbol == ZIP_END_OF_BLOCK) return MakeEntry(KIND_END, codeLength, 0, 0);
    if (symbol > ZIP_LAST_LENGTH_SYMBOL) return SLOW_ENTRY;
    const uint32_t row = symbol - 257;
    return MakeEntry(KIND_LENGTH, codeLength, ZIP_LENGTH_EXTRA[row], ZIP_LENGTH_BASE[row]);
}

uint32_t DistanceEntry(uint32_t code, uint32_t codeLength) {
    if (code >= uint32_t(ZIP_DISTANCE_CODES)) return SLOW_ENTRY;
    return MakeEntry(KIND_LENGTH, codeLength, ZIP_DISTANCE_EXTRA[code], ZIP_DISTANCE_BASE[code]);
}

using EntryMaker = uint32_t (*)(uint32_t symbol, uint32_t codeLength);

void FillStride(uint32_t* table, int32_t tableBits, uint32_t first, int32_t strideBits, uint32_t entry) {
    for (uint32_t v = first; v < (1u << tableBits); v += 1u << strideBits) table[v] = entry;
}

// Resolves every tableBits-bit pattern whose low `examined` bits equal
// `prefix` through the list table at `base`, indexed by the next k bits.
void WalkCells(const HuffCodeList* list, uint32_t* table, int32_t tableBits, EntryMaker make, uint32_t base,
               int32_t k, uint32_t prefix, int32_t examined) {
    if (examined + k > tableBits) {
        FillStride(table, tableBits, prefix, examined, SLOW_ENTRY);
        return;
    }
    for (uint32_t index = 0; index < (1u << k); index++) {
        const HuffCell& cell = list->cells[base + index];
        const uint32_t pattern = prefix | index << examined;
        const int32_t reached = examined + k;
        if (cell.base != 0) {
            WalkCells(list, table, tableBits, make, cell.base, cell.bits, pattern, reached);
        } else if (cell.bits < 0 || cell.bits > tableBits) {
            FillStride(table, tableBits, pattern, reached, SLOW_ENTRY);
        } else {
            FillStride(table, tableBits, pattern, reached, make(cell.symbol, uint32_t(cell.bits)));
        }
    }
}

void BuildFromList(const HuffCodeList* list, uint32_t* table, int32_t tableBits, EntryMaker make) {
    const HuffCell& root = list->cells[list->rootIndex];
    WalkCells(list, table, tableBits, make, root.base, root.bits, 0, 0);
}

uint64_t LoadWord(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

void ZipBuildFastTables(ZipInflateState* s) {
    s->fastReady = 0;
    if (!s->literalList || !s->literalList->cells) return;
    BuildFromList(s->literalList, s->fastLiteral, ZIP_FAST_LITERAL_BITS, LiteralEntry);
    if (s->blockType == 2) {
        if (!s->distanceList || !s->distanceList->cells) return;
        s->fastDistanceBits = uint8_t(ZIP_FAST_DISTANCE_BITS);
        BuildFromList(s->distanceList, s->fastDistance, ZIP_FAST_DISTANCE_BITS, DistanceEntry);
    } else {
        // Fixed distance codes are 5 raw bits, most significant first.
        s->fastDistanceBits = 5;
        for (uint32_t raw = 0; raw < 32; raw++) {
            const uint32_t code =
                ((raw & 1) << 4) | ((raw & 2) << 2) | (raw & 4) | ((raw & 8) >> 2) | ((raw & 16) >> 4);
            s->fastDistance[raw] = DistanceEntry(code, 5);
        }
    }
    s->fastReady = 1;
}

void ZipInflateFast(ZipInflateState* s) {
    constexpr uint32_t WINDOW = uint32_t(ZIP_WINDOW_SIZE);
    // Room for the longest copy and its overrun, both ahead of the write
    // position (no wrap inside the loop) and ahead of the oldest pending byte.
    constexpr uint32_t ROOM_LIMIT = WINDOW - uint32_t(ZIP_MAX_MATCH) - uint32_t(ZIP_COPY_OVERRUN);

    const uint8_t* in = s->inputPos;
    const uint8_t* const inEnd = in + s->inputCount;
    uint64_t bitBuffer = s->bitBuffer;
    uint32_t bitCount = s->bitCount;
    uint8_t* const window = s->window;
    uint32_t write = s->windowWrite;
    uint32_t pending = s->pending;
    const uint32_t outputRoom = uint32_t(s->outputFree);
    const uint32_t limit = outputRoom < uint32_t(ZIP_FLUSH_THRESHOLD) ? outputRoom : uint32_t(ZIP_FLUSH_THRESHOLD);
    const uint32_t* const literalTable = s->fastLiteral;
    const uint32_t* const distanceTable = s->fastDistance;
    const uint64_t literalMask = (uint64_t(1) << ZIP_FAST_LITERAL_BITS) - 1;
    const uint64_t distanceMask = (uint64_t(1) << s->fastDistanceBits) - 1;
    const bool dynamic = s->blockType == 2;
    InflateStep next = InflateStep::Literal;

    while (inEnd - in >= 8 && write <= ROOM_LIMIT && pending <= ROOM_LIMIT && pending < limit) {
        // Refill to 56..63 bits; bits above the count hold the next input
        // bytes, which the next refill ORs in again unchanged.
        bitBuffer |= LoadWord(in) << bitCount;
        in += (63 - bitCount) >> 3;
        bitCount |= 56;
        const uint64_t symbolBuffer = bitBuffer;
        const uint32_t symbolCount = bitCount;

        uint32_t entry = literalTable[bitBuffer & literalMask];
        if (EntryKind(entry) == KIND_SLOW) {
            uint32_t symbol = 0;
            int32_t codeLength = 0;
            if (HuffDecode(s->literalList, uint32_t(bitBuffer), 32, &symbol, &codeLength) != 0) break;
            entry = LiteralEntry(symbol, uint32_t(codeLength));
            if (EntryKind(entry) == KIND_SLOW) break;
        }
        bitBuffer >>= EntryCodeLength(entry);
        bitCount -= EntryCodeLength(entry);

        if (EntryKind(entry) == KIND_LITERAL) {
            window[write++] = uint8_t(EntryValue(entry));
            pending++;
            if (pending >= limit) {
                next = InflateStep::Flush;
                continue;
            }
            // A second literal needs no refill: at least 41 bits are left,
            // and a primary entry takes at most ZIP_FAST_LITERAL_BITS.
            entry = literalTable[bitBuffer & literalMask];
            if (EntryKind(entry) == KIND_LITERAL) {
                bitBuffer >>= EntryCodeLength(entry);
                bitCount -= EntryCodeLength(entry);
                window[write++] = uint8_t(EntryValue(entry));
                pending++;
                if (pending >= limit) next = InflateStep::Flush;
            }
            continue;
        }
        if (EntryKind(entry) == KIND_END) {
            next = InflateStep::EndOfBlock;
            break;
        }

        uint32_t extra = EntryExtra(entry);
        const uint32_t length = EntryValue(entry) + uint32_t(bitBuffer & ZIP_BIT_MASKS[extra]);
        bitBuffer >>= extra;
        bitCount -= extra;

        uint32_t distanceEntry = distanceTable[bitBuffer & distanceMask];
        if (EntryKind(distanceEntry) == KIND_SLOW) {
            uint32_t code = 0;
            int32_t codeLength = 0;
            if (dynamic && HuffDecode(s->distanceList, uint32_t(bitBuffer), 32, &code, &codeLength) == 0)
                distanceEntry = DistanceEntry(code, uint32_t(codeLength));
            if (EntryKind(distanceEntry) == KIND_SLOW) {
                bitBuffer = symbolBuffer;
                bitCount = symbolCount;
                break;
            }
        }
        bitBuffer >>= EntryCodeLength(distanceEntry);
        bitCount -= EntryCodeLength(distanceEntry);
        extra = EntryExtra(distanceEntry);
        const uint32_t distance = EntryValue(distanceEntry) + uint32_t(bitBuffer & ZIP_BIT_MASKS[extra]);
        bitBuffer >>= extra;
        bitCount -= extra;

        uint8_t* dst = window + write;
        if (distance <= write) {
            const uint8_t* src = dst - distance;
            if (distance >= uint32_t(ZIP_COPY_OVERRUN)) {
                // Each word is read after the words before it were written,
                // so overlapping copies repeat the pattern as they should.
                uint8_t* const end = dst + length;
                do {
                    std::memcpy(dst, src, 8);
                    dst += 8;
                    src += 8;
                } while (dst < end);
            } else if (distance == 1) {
                std::memset(dst, *src, length);
            } else {
                for (uint32_t k = 0; k < length; k++) dst[k] = src[k];
            }
        } else {
            // The source wraps to the window's end (or, early on, reaches its
            // initial zeros).
            uint32_t from = write + WINDOW - distance;
            for (uint32_t k = 0; k < length; k++) {
                dst[k] = window[from];
                if (++from == WINDOW) from = 0;
            }
        }
        write += length;
        pending += length;
        if (pending >= limit) next = InflateStep::Flush;
    }

    // Keep at most 32 bits; the rest goes back to the input, whole bytes.
    if (bitCount > 32) {
        const uint32_t back = (bitCount - 32 + 7) >> 3;
        in -= back;
        bitCount -= back * 8;
    }
    bitBuffer &= (uint64_t(1) << bitCount) - 1;
    s->bitBuffer = uint32_t(bitBuffer);
    s->bitCount = uint8_t(bitCount);
    s->inputCount = int32_t(inEnd - in);
    s->inputPos = in;
    s->windowWrite = uint16_t(write);
    s->pending = uint16_t(pending);
    s->step = int32_t(next);
}

}  // namespace vek
