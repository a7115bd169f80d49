// Fuzz target for the page writer, driven through the entry table as a host
// drives it: a new document in an in-memory stream, page 1 opened for
// writing, its tags filled from the input (sound values, raw 32-bit values,
// values of other field types, or counts without values), then rows given in
// pieces of random sizes, and the page closed.
//
// When every call reports success and exactly ImageLength rows were given,
// the file must be a PNG that says what the tags said and holds the rows:
//   - its chunks are well formed, with correct CRCs, in the order written;
//   - libpng reads it back to the same header, palette, resolution and rows
//     (native build only: the Windows build has no libpng);
//   - our own reader gives the same rows where it reads the format (gray
//     and RGB at depths 1, 4 and 8).
// A header the format has no meaning for must be refused instead, and so
// must a write option (compression level, row filter) out of its range or
// with more than one value; flag bit 3 of the input adds the options, each
// left out, in range, any 32-bit value, a SHORT value, empty or doubled. Every call
// that answers -1 leaves a code in lastError, and the compressed bytes the
// writes report are all in the IDAT chunk.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/memory_stream.h"
#include "common/page_session.h"
#include "fuzz_support.h"

#ifdef VEK_FUZZ_LIBPNG
#include "support/libpng_rows.h"
#endif

namespace {

using fuzzing::Check;
using vekhost::DriverHost;
using vekhost::Entry;

constexpr char kName[] = "fuzz-write.png";
// Rows the target gives in full (every image of sound tags fits); larger
// images get only a start.
constexpr uint64_t kMaxImageBytes = 1u << 19;
// A sound header with a longer row is not written: it would allocate the row.
constexpr uint64_t kMaxRowBytes = 16u << 20;

// The write tags in the order the input fills them.
enum WriteTag { kWidth, kHeight, kBits, kSamples, kPhotometric, kXResolution, kYResolution, kColorMap, kTagCount };
constexpr int32_t kTagIds[kTagCount] = {VEKT_IMAGE_WIDTH,    VEKT_IMAGE_LENGTH,  VEKT_BITS_PER_SAMPLE,
                                        VEKT_SAMPLES_PER_PIXEL, VEKT_PHOTOMETRIC, VEKT_X_RESOLUTION,
                                        VEKT_Y_RESOLUTION,   VEKT_COLOR_MAP};

// A value a real host would set, chosen by one byte.
void SetSound(VektTag tag, WriteTag which, fuzzing::Decisions& in) {
    const uint8_t b = in.Byte();
    switch (which) {
        case kWidth:
            VektTagSetValue(tag, 1 + b + 256 * (in.Byte() % 4));
            break;
        case kHeight:
            VektTagSetValue(tag, 1 + b % 64);
            break;
        case kBits: {
            static const int32_t depths[] = {1, 2, 4, 8, 16};
            VektTagSetValue(tag, depths[b % 5]);
            break;
        }
        case kSamples:
            VektTagSetValue(tag, b % 2 ? 3 : 1);
            break;
        case kPhotometric:
            VektTagSetValue(tag, b % 4);
            break;
        case kXResolution:
        case kYResolution: {
            const uint32_t rational[2] = {uint32_t(b) * 3, uint32_t(in.Byte() % 4)};
            VektTagSetValues(tag, 0, VEKT_RATIONAL, 1, rational);
            break;
        }
        case kColorMap: {
            // Every entry of an 8-bit palette, from a small generator.
            std::vector<uint16_t> values(3 * 256);
            uint32_t state = b * 2654435761u + 1;
            for (uint16_t& v : values) v = uint16_t((state = state * 1103515245u + 12345u) >> 16);
            VektTagSetValues(tag, 0, VEKT_SHORT, int32_t(values.size()), values.data());
            break;
        }
        default:
            break;
    }
}

void FillTag(VektTag tag, WriteTag which, fuzzing::Decisions& in) {
    switch (in.Byte() % 5) {
        case 0:  // left empty
            break;
        case 1:
            SetSound(tag, which, in);
            break;
        case 2:
            VektTagSetValue(tag, int32_t(in.U32()));
            break;
        case 3: {
            const int32_t type = fuzzing::kFieldTypes[in.Byte() % 5];
            const int32_t count = 1 + in.Byte() % 3;
            uint32_t values[6];
            for (uint32_t& v : values) v = in.U32();
            VektTagSetValues(tag, 0, type, count, values);
            break;
        }
        default:
            VektTagSetCount(tag, in.Byte());
            break;
    }
}

// One write option as the input chooses it; false when the writer must
// refuse it.
bool AddOption(VektTagList list, int32_t id, int32_t most, fuzzing::Decisions& in) {
    const uint8_t mode = in.Byte() % 6;
    if (mode == 0) return true;
    const int32_t type = mode == 3 ? VEKT_SHORT : VEKT_LONG;
    VektTag tag = VektTagCreate(id, type, 0);
    Check(tag && VektTagListAdd(list, tag) == 0, "an option tag is added");
    switch (mode) {
        case 1:
            VektTagSetValue(tag, in.Byte() % (most + 1));
            return true;
        case 2: {
            const int32_t value = int32_t(in.U32());
            VektTagSetValue(tag, value);
            return value >= 0 && value <= most;
        }
        case 3: {
            const uint16_t value = in.Byte();
            VektTagSetValues(tag, 0, VEKT_SHORT, 1, &value);
            return value <= most;
        }
        case 4:  // no value: as if left out
            return true;
        default: {
            const int32_t values[2] = {in.Byte() % (most + 1), in.Byte() % (most + 1)};
            VektTagSetValues(tag, 0, VEKT_LONG, 2, values);
            return false;
        }
    }
}

// What the writer reads from the tags, read the same way through the host.
struct Expected {
    bool readable = false;  // every tag the header needs could be read
    int32_t width = 0, height = 0, bits = 0, samples = 1, photometric = 0;
    uint8_t depth = 0, colorType = 0;
    uint64_t rowBytes = 0;
    bool hasPalette = false;  // PhotometricInterpretation 3 writes PLTE, for RGB too
    std::vector<std::array<uint8_t, 3>> palette;
    bool hasPhys = false;
    uint32_t physX = 0, physY = 0;
};

bool ReadOptional(VektTag tag, int32_t fallback, int32_t* value) {
    *value = fallback;
    int32_t count = 0;
    if (VektTagGetCount(tag, &count) == 0 && count <= 0) return true;
    return VektTagGetValue(tag, value) == 0;
}

// Resolution as the writer stores it: whole dots per inch as pixels per metre.
bool ReadPerMetre(VektTag tag, uint32_t* perMetre) {
    uint32_t r[2] = {0, 0};
    if (VektTagGetValues(tag, 0, VEKT_RATIONAL, 1, r) != 0) return false;
    const int64_t denominator = int32_t(r[1]) == 0 ? 72 : int32_t(r[1]);
    *perMetre = uint32_t(int64_t(int32_t(r[0])) / denominator) * 3937u / 100u;
    return true;
}

bool DepthAllowed(uint8_t depth, uint8_t colorType) {
    const bool lowDepth = depth == 1 || depth == 2 || depth == 4 || depth == 8;
    if (colorType == 0) return lowDepth || depth == 16;
    if (colorType == 2) return depth == 8 || depth == 16;
    return lowDepth;  // palette
}

Expected ReadExpected(VektTag const tags[kTagCount]) {
    Expected e;
    if (VektTagGetValue(tags[kWidth], &e.width) != 0 || VektTagGetValue(tags[kHeight], &e.height) != 0 ||
        VektTagGetValue(tags[kBits], &e.bits) != 0 || !ReadOptional(tags[kSamples], 1, &e.samples) ||
        !ReadOptional(tags[kPhotometric], 0, &e.photometric))
        return e;
    e.depth = uint8_t(e.bits);
    e.colorType = e.samples == 3 ? 2 : e.photometric == 3 ? 3 : 0;
    if (e.samples == 1 || e.samples == 3)
        e.rowBytes = (uint64_t(e.depth) * uint32_t(e.width) * uint32_t(e.samples) + 7) / 8;
    e.hasPalette = e.photometric == 3;
    if (e.hasPalette && e.depth >= 1 && e.depth <= 8) {
        const int32_t n = 1 << e.depth;
        e.palette.resize(size_t(n));
        for (int32_t i = 0; i < n; i++)
            for (int32_t c = 0; c < 3; c++) {
                uint16_t v = 0;
                if (VektTagGetValues(tags[kColorMap], c * n + i, VEKT_SHORT, 1, &v) != 0) return e;
                e.palette[size_t(i)][size_t(c)] = uint8_t(v >> 8);
            }
    }
    e.hasPhys = ReadPerMetre(tags[kXResolution], &e.physX) && ReadPerMetre(tags[kYResolution], &e.physY);
    e.readable = true;
    return e;
}

// A header that the PNG format gives a meaning to.
bool Sound(const Expected& e) {
    return e.readable && e.width > 0 && e.height > 0 && (e.samples == 1 || e.samples == 3) &&
           DepthAllowed(e.depth, e.colorType) && (!e.hasPalette || e.depth <= 8) && e.rowBytes > 0 && e.rowBytes < uint64_t(INT32_MAX);
}

uint32_t Crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Signature, then IHDR [PLTE] [pHYs] IDAT IEND, each with its CRC, nothing
// after. Returns the length of the IDAT data.
uint32_t CheckChunks(const std::vector<uint8_t>& file, const Expected& e) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Check(file.size() >= 8 && std::memcmp(file.data(), signature, 8) == 0, "the file starts with the signature");
    std::vector<std::string> order;
    uint32_t idatLength = 0;
    size_t pos = 8;
    while (pos < file.size()) {
        Check(file.size() - pos >= 12, "a chunk is not cut short");
        const uint32_t length = Get32(&file[pos]);
        Check(length <= file.size() - pos - 12, "a chunk's length fits the file");
        Check(Get32(&file[pos + 8 + length]) == Crc32(&file[pos + 4], 4 + size_t(length)), "every chunk CRC matches");
        order.emplace_back(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        if (order.back() == "IDAT") idatLength = length;
        pos += 12 + size_t(length);
    }
    std::vector<std::string> want = {"IHDR"};
    if (e.hasPalette) want.push_back("PLTE");
    if (e.hasPhys) want.push_back("pHYs");
    want.push_back("IDAT");
    want.push_back("IEND");
    Check(order == want, "the chunks are the ones written, in order");
    return idatLength;
}

#ifdef VEK_FUZZ_LIBPNG
// The bits that fill a row's last byte carry no samples; libpng gives them as
// 0, whatever the file holds.
void ClearPadding(std::vector<uint8_t>& rows, const Expected& e) {
    const uint32_t used = uint32_t((uint64_t(e.depth) * uint32_t(e.width) * uint32_t(e.samples)) % 8);
    if (used == 0) return;
    const uint8_t keep = uint8_t(0xFF00u >> used);
    for (size_t end = size_t(e.rowBytes); end <= rows.size(); end += size_t(e.rowBytes)) rows[end - 1] &= keep;
}

// libpng's default limits on width and height, below the format's own.
constexpr int32_t kLibpngMaxSide = 1000000;

void CheckWithLibpng(const std::vector<uint8_t>& file, const Expected& e, const std::vector<uint8_t>& rows) {
    if (e.width > kLibpngMaxSide || e.height > kLibpngMaxSide) return;
    // Rows exactly as written: no conversions, and every check libpng makes.
    vek_test_support::LibpngImage image;
    const std::string error = vek_test_support::ReadWithLibpng(file, vek_test_support::LibpngOptions(), image);
    // What both sides saw, said before the first broken property.
    auto check = [&](bool holds, const char* what) {
        if (holds) return;
        std::fprintf(stderr, "tags: %d x %d, depth %d, colour type %d; libpng: %u x %u, depth %d, colour type %d %s\n",
                     e.width, e.height, e.depth, e.colorType, image.width, image.height, image.bitDepth,
                     image.colorType, error.c_str());
        fuzzing::Broken(what);
    };
    check(error.empty(), "libpng reads what the writer accepted");
    check(image.width == uint32_t(e.width) && image.height == uint32_t(e.height), "libpng sees the tags' size");
    check(image.bitDepth == e.depth && image.colorType == e.colorType, "libpng sees the tags' depth and colour");
    check(image.interlace == 0, "the file is not interlaced");
    check(image.palette == e.palette, "libpng sees the ColorMap's high bytes");
    check(image.hasPhys == e.hasPhys, "pHYs is there exactly when both resolutions are");
    check(!e.hasPhys || (image.physX == e.physX && image.physY == e.physY && image.physUnit == 1),
          "pHYs holds the resolution");
    check(image.rows == rows, "libpng reads back the rows given");
}
#endif

// Our reader knows gray and RGB at depths 1, 4 and 8 (palettes it may turn
// into gray, so they are left to libpng).
void CheckWithOurReader(const IOFns& table, const Expected& e, const std::vector<uint8_t>& rows) {
    if (e.colorType == 3 || !(e.depth == 1 || e.depth == 4 || e.depth == 8)) return;
    vekhost::PageSession session;
    Check(vekhost::OpenPageForReading(fuzzing::LinkedDriver(), kName, &table, session) == 0,
          "our reader opens what the writer wrote");
    std::vector<uint8_t> got(rows.size());
    const int32_t rc = vekhost::ReadRows(session, got.data(), uint32_t(got.size()));
    vekhost::CloseSession(session);
    Check(rc == 0 && got == rows, "our reader reads back the rows given");
}

// A page call that answers -1 leaves its code in lastError.
bool Succeeded(const DriverHost& driver, PngInstance* instance, int32_t result) {
    if (result == VEK_E_GENERAL)
        Check(Entry<VekPngInstanceFn>(driver, VEKIF_ERROR)(instance) < 0, "a call that answers -1 keeps a code");
    return result >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const DriverHost& driver = fuzzing::LinkedDriver();
    fuzzing::Decisions in{bytes, size};
    const IOFns table = vekhost::MemoryStreamTable(4);

    PngInstance* instance = nullptr;
    Check(Entry<VekPngNewFn>(driver, VEKIF_NEW)(&instance) == 0 && instance, "an instance is made");
    // Before anything else: the driver's own table would reach real files.
    Check(Entry<VekPngSetIOFnsFn>(driver, VEKIF_SET_IOFNS)(instance, &table) == 0, "the memory table is taken");
    VektTagList docTags = Entry<VekPngDocTagsFn>(driver, VEKIF_DOC_TAGS)(instance);
    vekhost::SetTextTag(docTags, VEKT_FILE_NAME, kName);
    vekhost::SetLongTag(docTags, VEKT_FILE_FORMAT, VEKT_LONG, VEKPNG_FORMAT_CODE);
    vekhost::SetLongTag(docTags, VEKT_OPEN_ARGUMENT, VEKT_LONG, 0);
    vekhost::SetLongTag(docTags, VEKT_BASE_URL, VEKT_LONG, 0);
    vekhost::SetLongTag(docTags, VEKT_OPEN_FLAGS, VEKT_LONG, VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING);
    Check(Entry<VekPngInstanceFn>(driver, VEKIF_DOC_OPEN)(instance) == 0, "a new document is created");
    PngPage* page = nullptr;
    Check(Entry<VekPngPageOpenFn>(driver, VEKIF_PAGE_OPEN)(instance, &page, 1, 1) == 0 && page,
          "a page opens for writing");

    VektTagList pageTags = Entry<VekPngPageTagsFn>(driver, VEKIF_PAGE_TAGS)(page);
    VektTag tags[kTagCount];
    for (int t = 0; t < kTagCount; t++) {
        tags[t] = VektTagListFind(pageTags, kTagIds[t]);
        Check(tags[t] != nullptr, "page open for writing gives every write tag");
        FillTag(tags[t], WriteTag(t), in);
    }
    const Expected expected = ReadExpected(tags);

    fuzzing::Sizes pieces{in.Byte() * 2654435761u + 1};
    const uint8_t flags = in.Byte();
    bool optionsSound = true;
    if (flags & 8) {
        optionsSound &= AddOption(pageTags, VEKPNG_TAG_COMPRESSION_LEVEL, 12, in);
        optionsSound &= AddOption(pageTags, VEKPNG_TAG_ROW_FILTER, VEKPNG_FILTER_ADAPTIVE, in);
    }
    const bool sound = Sound(expected) && optionsSound;
    const uint64_t imageBytes = expected.rowBytes * uint64_t(expected.height > 0 ? expected.height : 0);
    const bool complete = sound && imageBytes <= kMaxImageBytes && !(flags & 4);
    // The rows: the rest of the input over and over, all of them for an image
    // that fits, else a few rows' worth; sometimes a last partial row, which
    // the writer drops.
    std::vector<uint8_t> rows;
    size_t given = complete ? size_t(imageBytes) : size_t(std::min<uint64_t>(expected.rowBytes * 3, 1u << 16));
    if (!sound && given == 0) given = 1 + flags % 64;
    if (flags & 2) given += size_t(std::min<uint64_t>(expected.rowBytes - 1, flags));
    rows.resize(given);
    for (size_t i = 0; i < given; i++) rows[i] = in.size ? in.data[i % in.size] : uint8_t(i * 31);

    auto write = Entry<VekPngPageWriteFn>(driver, VEKIF_PAGE_WRITE);
    bool ok = true;
    uint64_t reported = 0;  // compressed bytes the writes say reached IDAT
    auto give = [&](const uint8_t* piece, size_t n) {
        const int32_t result = write(page, piece, int32_t(n));
        ok = Succeeded(driver, instance, result);
        if (ok) reported += uint32_t(result);
    };
    // A sound header with a huge row would allocate that row: not of
    // interest here. An unsound one must be refused before any allocation.
    if (!(sound && expected.rowBytes > kMaxRowBytes)) {
        if (flags & 1) give(rows.data(), 0);
        for (size_t done = 0; ok && done < rows.size();) {
            const size_t n = pieces.Next(uint32_t(rows.size() - done));
            give(rows.data() + done, n);
            done += n;
        }
    } else {
        ok = false;
    }
    const int32_t closed = Entry<VekPngPageFn>(driver, VEKIF_PAGE_CLOSE)(page);
    ok = Succeeded(driver, instance, closed) && ok && closed == 0;
    Entry<VekPngInstanceFn>(driver, VEKIF_DOC_CLOSE)(instance);
    Entry<VekPngInstanceFn>(driver, VEKIF_FREE)(instance);
    Check(vekhost::MemoryStreamOpenHandles() == 0, "no stream stays open");

    if (ok && !sound) fuzzing::Broken("a header the PNG format does not allow, or a bad option, is refused");
    if (ok && complete) {
        const std::vector<uint8_t> file = vekhost::MemoryStreamBytes(kName);
        rows.resize(size_t(imageBytes));  // the partial row is dropped
        Check(reported <= CheckChunks(file, expected), "what the writes report is in the IDAT chunk");
        CheckWithOurReader(table, expected, rows);
#ifdef VEK_FUZZ_LIBPNG
        ClearPadding(rows, expected);
        CheckWithLibpng(file, expected, rows);
#endif
    }
    vekhost::MemoryStreamReset();
    return 0;
}
