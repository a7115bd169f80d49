// Canonical prefix code lists and their multi-level decoding tables.
//
// A list keeps its entries sorted by (length, symbol), the order in which
// canonical codes increase, so code assignment is one walk over the entries.
// The decoding table is built in two walks that share one cursor: a counting
// pass that sizes every table and a filling pass that writes them. Each table
// is filled in canonical order (index bits read most significant first) and
// then permuted by bit reversal, because the decoder indexes it with the
// stream's next bits, least significant first.
//
// Length sets that do not form a prefix code are refused before any cell is
// written: an over-subscribed set would need more cells than the counting
// pass provides.
#include "zip/huffman.h"

#include <cstring>

#include "memory/blocks.h"
#include "zip/deflate_format.h"

namespace vek {

namespace {

// Symbols up to this bound get a direct index for HuffLookup.
constexpr uint32_t SYMBOL_INDEX_LIMIT = 1024;

constexpr uint32_t MAX_CELLS = 0xFFFF;  // rootIndex and every base are 16-bit

// Shared by both passes: the cursor over the sorted entries and, for the
// filling pass, the next free cell.
struct TableWalk {
    const HuffCode* entries;
    int32_t count;
    int32_t cursor;
    uint32_t nextFree;
    HuffCell* cells;
    uint32_t cellCount;
};

constexpr bool AgreeInBits(const HuffCode& first, const HuffCode& second, int32_t bits) {
    return ((first.code ^ second.code) & ZIP_BIT_MASKS[bits]) == 0;
}

// Cells needed by the table indexed by code bits a..b-1 for the group whose
// low a bits equal `prefix`, together with all its sub-tables.
constexpr uint32_t CountCells(TableWalk& walk, int32_t a, int32_t b, uint32_t mask, uint32_t prefix) {
    uint32_t cells = 1u << (b - a);
    while (walk.cursor < walk.count - 1) {
        const HuffCode& entry = walk.entries[walk.cursor];
        if ((entry.code & mask) != prefix) break;
        if (AgreeInBits(entry, walk.entries[walk.cursor + 1], b)) {
            if (entry.length <= b) return MAX_CELLS + 1;  // one code is a prefix of the next
            cells += CountCells(walk, b, entry.length, ZIP_BIT_MASKS[b], entry.code & ZIP_BIT_MASKS[b]);
            if (cells > MAX_CELLS) return cells;  // already too big; the caller refuses it
        } else {
            walk.cursor++;
        }
    }
    return cells;
}

// Writes the table counted by CountCells with the same arguments. False when
// a cell would fall outside the counted area (never for a length set that
// passed the checks; kept so that no input can write past the table).
constexpr bool FillCells(TableWalk& walk, int32_t a, int32_t b, uint32_t mask, uint32_t prefix) {
    const uint32_t size = 1u << (b - a);
    const uint32_t start = walk.nextFree;
    if (start + size > walk.cellCount) return false;
    walk.nextFree += size;
    for (uint32_t k = 0; k < size; k++) {
        HuffCell& cell = walk.cells[start + k];
        cell.base = 0;
        cell.bits = -1;
        cell.swapped = 0;
        cell.symbol = 0;
    }
    uint32_t p = start;
    while (walk.cursor < walk.count - 1 && (walk.entries[walk.cursor].code & mask) == prefix) {
        if (p >= start + size) return false;
        const HuffCode& entry = walk.entries[walk.cursor];
        HuffCell& cell = walk.cells[p];
        if (AgreeInBits(entry, walk.entries[walk.cursor + 1], b)) {
            if (entry.length <= b) return false;
            cell.base = uint16_t(walk.nextFree);
            cell.bits = int8_t(entry.length - b);
            if (!FillCells(walk, b, entry.length, ZIP_BIT_MASKS[b], entry.code & ZIP_BIT_MASKS[b])) return false;
        } else {
            cell.base = 0;
            cell.bits = int8_t(entry.length);
            cell.symbol = entry.symbol;
            walk.cursor++;
        }
        p++;
    }
    // The last entry never starts a sub-table; it takes the next free cell of
    // every table it ends in (an incomplete code leaves such room).
    if (walk.count > 0 && walk.cursor == walk.count - 1 && p < start + size) {
        const HuffCode& last = walk.entries[walk.cursor];
        walk.cells[p].base = 0;
        walk.cells[p].bits = int8_t(last.length);
        walk.cells[p].symbol = last.symbol;
    }
    const int32_t indexBits = b - a;
    for (uint32_t k = 0; k < size; k++) {
        if (walk.cells[start + k].swapped) continue;
        const uint32_t r = ZipReverseBits(k, indexBits);
        if (r == k) continue;
        HuffCell held = walk.cells[start + k];
        walk.cells[start + k] = walk.cells[start + r];
        walk.cells[start + r] = held;
        walk.cells[start + k].swapped = 1;
        walk.cells[start + r].swapped = 1;
    }
    return true;
}

// The cells of all tables of sorted entries with their codes assigned; more
// than MAX_CELLS for a set that forms no prefix code or does not fit.
constexpr uint32_t TableCells(const HuffCode* entries, int32_t count) {
    TableWalk walk{entries, count, 0, 0, nullptr, 0};
    return CountCells(walk, 0, count > 0 ? entries[0].length : 0, 0, 0);
}

// Fills `total` cells (TableCells) and the root cell after them.
constexpr bool FillTable(const HuffCode* entries, int32_t count, HuffCell* cells, uint32_t total) {
    TableWalk walk{entries, count, 0, 0, cells, total};
    const int32_t firstLength = count > 0 ? entries[0].length : 0;
    if (!FillCells(walk, 0, firstLength, 0, 0) || walk.nextFree != total) return false;
    cells[total].base = 0;
    cells[total].bits = int8_t(firstLength);
    cells[total].swapped = 0;
    cells[total].symbol = 0;
    return true;
}

// ---- the fixed literal/length code, built by the compiler ----

struct FixedLiteralEntries {
    HuffCode entries[HUFF_FIXED_LITERAL_SYMBOLS] = {};
};

constexpr FixedLiteralEntries MakeFixedLiteralEntries() {
    uint8_t lengths[HUFF_FIXED_LITERAL_SYMBOLS] = {};
    for (uint32_t s = 0; s < uint32_t(HUFF_FIXED_LITERAL_SYMBOLS); s++) lengths[s] = HuffFixedLiteralLength(s);
    FixedLiteralEntries fixed;
    HuffSortLengths(lengths, HUFF_FIXED_LITERAL_SYMBOLS, fixed.entries);
    HuffAssignCodes(fixed.entries, HUFF_FIXED_LITERAL_SYMBOLS);
    return fixed;
}

constexpr FixedLiteralEntries FIXED_LITERAL_ENTRIES = MakeFixedLiteralEntries();
constexpr uint32_t FIXED_LITERAL_CELLS = TableCells(FIXED_LITERAL_ENTRIES.entries, HUFF_FIXED_LITERAL_SYMBOLS);
static_assert(FIXED_LITERAL_CELLS <= MAX_CELLS, "the fixed code is a prefix code");

struct FixedLiteralCode {
    HuffCode entries[HUFF_FIXED_LITERAL_SYMBOLS] = {};
    HuffCell cells[FIXED_LITERAL_CELLS + 1] = {};
};

constexpr FixedLiteralCode MakeFixedLiteralCode() {
    FixedLiteralCode code;
    for (int32_t i = 0; i < HUFF_FIXED_LITERAL_SYMBOLS; i++) code.entries[i] = FIXED_LITERAL_ENTRIES.entries[i];
    FillTable(code.entries, HUFF_FIXED_LITERAL_SYMBOLS, code.cells, FIXED_LITERAL_CELLS);
    return code;
}

// Constants of the program: initialised by the compiler, never written.
// The list record names them through non-const pointers only because lists
// of the other kinds are built in place; nothing builds this one.
constexpr FixedLiteralCode FIXED_LITERAL_CODE = MakeFixedLiteralCode();
const HuffCodeList FIXED_LITERAL_LIST = {HUFF_FIXED_LITERAL_SYMBOLS,
                                         HUFF_FIXED_LITERAL_SYMBOLS,
                                         const_cast<HuffCode*>(FIXED_LITERAL_CODE.entries),
                                         const_cast<HuffCell*>(FIXED_LITERAL_CODE.cells),
                                         uint16_t(FIXED_LITERAL_CELLS),
                                         nullptr,
                                         0,
                                         nullptr,
                                         0};

void ReleaseTables(HuffCodeList* list) {
    if (list->cells && list->cells != list->cellArea) VekMemFree(list->cells);
    list->cells = nullptr;
    list->rootIndex = 0;
    if (list->symbolIndex) VekMemFree(list->symbolIndex);
    list->symbolIndex = nullptr;
    list->symbolIndexSize = 0;
}

// Optional: without it HuffLookup searches the entries.
void BuildSymbolIndex(HuffCodeList* list) {
    uint32_t maxSymbol = 0;
    for (int32_t i = 0; i < list->count; i++)
        if (list->entries[i].symbol > maxSymbol) maxSymbol = list->entries[i].symbol;
    if (list->count == 0 || maxSymbol >= SYMBOL_INDEX_LIMIT) return;
    const uint32_t size = maxSymbol + 1;
    auto* index = static_cast<uint16_t*>(VekMemAlloc(size * sizeof(uint16_t), VEK_MEM_ZERO));
    if (!index) return;
    // Backwards, so that a symbol stored twice finds its first entry, as the search would.
    for (int32_t i = list->count - 1; i >= 0; i--) index[list->entries[i].symbol] = uint16_t(i + 1);
    list->symbolIndex = index;
    list->symbolIndexSize = size;
}

}  // namespace

ZipResult HuffListCreate(int32_t capacity, HuffCodeList** slot) {
    if (!slot || capacity < 0 || capacity > HUFF_MAX_CAPACITY) return ZIP_E_INVALID;
    *slot = nullptr;
    auto* list = static_cast<HuffCodeList*>(VekMemAlloc(sizeof(HuffCodeList), VEK_MEM_ZERO));
    if (!list) return ZIP_E_NO_MEMORY;
    // At least one entry, so that entry 0 (read by an empty build) exists.
    const size_t entrySlots = capacity > 0 ? size_t(capacity) : 1;
    list->entries = static_cast<HuffCode*>(VekMemAlloc(entrySlots * sizeof(HuffCode), VEK_MEM_ZERO));
    if (!list->entries) {
        VekMemFree(list);
        return ZIP_E_NO_MEMORY;
    }
    list->capacity = capacity;
    *slot = list;
    return ZIP_OK;
}

ZipResult HuffListAdd(HuffCodeList* list, int32_t length, uint32_t symbol) {
    if (!list) return ZIP_E_INVALID;
    if (length == 0) return ZIP_OK;
    if (length < 0 || length > HUFF_MAX_LENGTH || list->count >= list->capacity) return ZIP_E_INVALID;
    // Insert before the first entry that sorts at or after (length, symbol).
    // Block headers add in the list's own order: then that is the end,
    // found without a search.
    int32_t low = 0;
    int32_t high = list->count;
    if (high > 0) {
        const HuffCode& last = list->entries[high - 1];
        if (last.length < length || (last.length == length && last.symbol < symbol)) low = high;
    }
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        const HuffCode& e = list->entries[mid];
        if (e.length < length || (e.length == length && e.symbol < symbol))
            low = mid + 1;
        else
            high = mid;
    }
    if (low < list->count)
        std::memmove(&list->entries[low + 1], &list->entries[low], size_t(list->count - low) * sizeof(HuffCode));
    list->entries[low].symbol = symbol;
    list->entries[low].code = 0;
    list->entries[low].length = uint8_t(length);
    list->count++;
    return ZIP_OK;
}

namespace {

// The table of the codes assigned, in the list's own area when it fits.
ZipResult BuildTable(HuffCodeList* list) {
    const uint32_t total = TableCells(list->entries, list->count);
    if (total > MAX_CELLS) return ZIP_E_DATA;
    HuffCell* cells = list->cellArea;
    if (total + 1 > list->cellAreaSize) {
        cells = static_cast<HuffCell*>(VekMemAlloc((total + 1) * sizeof(HuffCell), VEK_MEM_ZERO));
        if (!cells) return ZIP_E_NO_MEMORY;
    }
    if (!FillTable(list->entries, list->count, cells, total)) {
        if (cells != list->cellArea) VekMemFree(cells);
        return ZIP_E_DATA;
    }
    list->cells = cells;
    list->rootIndex = uint16_t(total);
    return ZIP_OK;
}

ZipResult BuildList(HuffCodeList* list, bool indexSymbols) {
    if (!list) return ZIP_E_INVALID;
    ReleaseTables(list);
    if (!HuffAssignCodes(list->entries, list->count)) return ZIP_E_DATA;
    if (ZipResult r = BuildTable(list)) return r;
    if (indexSymbols) BuildSymbolIndex(list);
    return ZIP_OK;
}

}  // namespace

ZipResult HuffListBuild(HuffCodeList* list) { return BuildList(list, true); }

ZipResult HuffListBuildForDecoding(HuffCodeList* list) { return BuildList(list, false); }

ZipResult HuffListAssign(HuffCodeList* list) {
    if (!list) return ZIP_E_INVALID;
    ReleaseTables(list);
    return HuffAssignCodes(list->entries, list->count) ? ZIP_OK : ZIP_E_DATA;
}

ZipResult HuffListBuildTable(HuffCodeList* list) {
    if (!list) return ZIP_E_INVALID;
    ReleaseTables(list);
    return BuildTable(list);
}

bool HuffListIsComplete(const HuffCodeList* list) {
    uint32_t room = 0;  // in units of 2^-15
    for (int32_t i = 0; i < list->count; i++) room += 1u << (HUFF_MAX_LENGTH - list->entries[i].length);
    return list->count > 0 && room == 1u << HUFF_MAX_LENGTH;
}

int32_t HuffDecode(const HuffCodeList* list, uint32_t bitBuffer, int32_t availableBits, uint32_t* symbolOut,
                   int32_t* lengthOut) {
    if (!list || !list->cells) return -1;
    const HuffCell& root = list->cells[list->rootIndex];
    if (root.bits > availableBits) return root.bits;
    uint32_t base = root.base;
    int32_t k = root.bits;
    int32_t total = k;
    uint32_t v = bitBuffer;
    for (;;) {
        const HuffCell& cell = list->cells[base + (v & ZIP_BIT_MASKS[k])];
        if (cell.base != 0) {
            v >>= k;
            k = cell.bits;
            total += k;
            if (total > availableBits) return total;
            base = cell.base;
            continue;
        }
        if (cell.bits < 0) return -1;
        if (cell.bits > availableBits) return cell.bits;
        if (symbolOut) *symbolOut = cell.symbol;
        if (lengthOut) *lengthOut = cell.bits;
        return 0;
    }
}

int32_t HuffLookup(const HuffCodeList* list, uint32_t symbol, uint32_t* codeOut, int32_t* lengthOut) {
    if (lengthOut) *lengthOut = 0;
    if (!list) return -1;
    int32_t found = -1;
    if (list->symbolIndex) {
        if (symbol < list->symbolIndexSize) found = int32_t(list->symbolIndex[symbol]) - 1;
    } else {
        for (int32_t i = 0; i < list->count; i++) {
            if (list->entries[i].symbol == symbol) {
                found = i;
                break;
            }
        }
    }
    if (found < 0) return -1;
    if (codeOut) *codeOut = list->entries[found].code;
    if (lengthOut) *lengthOut = list->entries[found].length;
    return 0;
}

void HuffListFree(HuffCodeList** slot) {
    if (!slot || !*slot) return;
    HuffCodeList* list = *slot;
    ReleaseTables(list);
    if (list->entries) VekMemFree(list->entries);
    VekMemFree(list);
    *slot = nullptr;
}

void HuffListInPlace(HuffCodeList* list, HuffCode* entries, int32_t capacity, HuffCell* cellArea,
                     uint32_t cellAreaSize) {
    *list = HuffCodeList{0, capacity, entries, nullptr, 0, nullptr, 0, cellArea, cellAreaSize};
}

void HuffListClear(HuffCodeList* list) {
    ReleaseTables(list);
    list->count = 0;
}

ZipResult HuffListSetLengths(HuffCodeList* list, const uint8_t* lengths, int32_t symbols) {
    if (!list || symbols < 0 || symbols > HUFF_MAX_CAPACITY) return ZIP_E_INVALID;
    // A length above 15 has a bit above the low four set.
    uint32_t all = 0;
    int32_t zeros = 0;
    for (int32_t s = 0; s < symbols; s++) {
        all |= lengths[s];
        zeros += lengths[s] == 0;
    }
    if ((all & ~uint32_t(HUFF_MAX_LENGTH)) != 0 || symbols - zeros > list->capacity) return ZIP_E_INVALID;
    ReleaseTables(list);
    list->count = HuffSortLengths(lengths, symbols, list->entries);
    return ZIP_OK;
}

const HuffCodeList* HuffFixedLiteralList() { return &FIXED_LITERAL_LIST; }

}  // namespace vek
