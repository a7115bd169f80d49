// Page open, the reader's record with the header read that turns IHDR, PLTE
// and pHYs into page tags, and the small page entry points (tags, reset,
// get data).
//
// A page sits at the front of the instance's page list from the end of
// PngMakeReadTags (reading) or of page open (writing) until it is released;
// every failure after the page record exists releases it again, so the list
// is as it was.
#include <cstring>
#include <initializer_list>
#include <new>

#include "io/io_table.h"
#include "memory/blocks.h"
#include "platform/system_memory.h"
#include "png/chunks.h"
#include "png/page_reader.h"
#include "png/page_writer.h"
#include "png/sample_convert.h"
#include "vekpng/vekpng.h"

namespace vek {

namespace {

// The largest PLTE the PNG format allows: 256 entries.
constexpr uint32_t PNG_MAX_PALETTE_BYTES = 256 * 3;

// What the header read keeps of the chunks before the first IDAT for the
// page's tags: the last PLTE and the resolution of the last pHYs.
struct PngHeaderChunks {
    bool paletteSeen = false;
    int32_t paletteEntries = 0;
    uint8_t palette[PNG_MAX_PALETTE_BYTES] = {};
    uint16_t xRes = 0;
    uint16_t yRes = 0;
};

// Palette states: only a palette of exactly two entries, black and white,
// can end in one of the two gray forms.
enum class PaletteState { Start, White, Black, WhiteBlack, BlackWhite, Mixed };

PaletteState AdvancePalette(PaletteState state, uint8_t r, uint8_t g, uint8_t b) {
    const bool white = r == 0xFF && g == 0xFF && b == 0xFF;
    const bool black = r == 0 && g == 0 && b == 0;
    switch (state) {
        case PaletteState::Start:
            return white ? PaletteState::White : black ? PaletteState::Black : PaletteState::Mixed;
        case PaletteState::White:
            return black ? PaletteState::WhiteBlack : PaletteState::Mixed;
        case PaletteState::Black:
            return white ? PaletteState::BlackWhite : PaletteState::Mixed;
        default:
            return PaletteState::Mixed;
    }
}

// The CRC of a chunk read whole: 0 when its 4 stored bytes match, or when
// checksums are not verified (the bytes are read and discarded either way).
int32_t CheckChunkCrc(const PngReader* reader, uint32_t type, const uint8_t* data, uint32_t length,
                      const uint8_t* stored) {
    if (!reader->verify) return 0;
    uint8_t typeBytes[4];
    PngPut32(typeBytes, type);
    const uint32_t crc = PngCrcUpdate(PngCrcUpdate(0xFFFFFFFFu, typeBytes, 4), data, length);
    return PngGet32(stored) == ~crc ? 0 : VEK_E_CHECKSUM;
}

// A chunk the reader does not use: skipped with one seek, or, when
// checksums are verified, read through for its CRC.
int32_t PassChunk(PngInstance* instance, const PngReader* reader, uint32_t type, uint32_t length) {
    if (!reader->verify) return PngSkipChunk(instance, length);
    if (length > PNG_MAX_CHUNK_LENGTH) return VEK_E_UNSUPPORTED;
    uint8_t piece[4096];
    uint8_t typeBytes[4];
    PngPut32(typeBytes, type);
    uint32_t crc = PngCrcUpdate(0xFFFFFFFFu, typeBytes, 4);
    for (uint32_t left = length; left > 0;) {
        const uint16_t n = static_cast<uint16_t>(left < sizeof piece ? left : sizeof piece);
        if (PngReadBytes(instance, piece, n) != 0) return VEK_E_SHORT_READ;
        crc = PngCrcUpdate(crc, piece, n);
        left -= n;
    }
    uint8_t stored[4];
    if (PngReadBytes(instance, stored, 4) != 0) return VEK_E_SHORT_READ;
    return PngGet32(stored) == ~crc ? 0 : VEK_E_CHECKSUM;
}

// A PLTE chunk, data and CRC in one read, staged in the page: the last one
// wins, and the host gets it once, when the header read ends.
int32_t ReadPlte(PngInstance* instance, const PngReader* reader, PngHeaderChunks* found, uint32_t length) {
    if (length % 3 != 0 || length > PNG_MAX_PALETTE_BYTES) return VEK_E_UNSUPPORTED;
    uint8_t data[PNG_MAX_PALETTE_BYTES + 4];
    if (PngReadBytes(instance, data, static_cast<uint16_t>(length + 4)) != 0) return VEK_E_SHORT_READ;
    if (int32_t rc = CheckChunkCrc(reader, PNG_CHUNK_PLTE, data, length, data + length)) return rc;
    std::memcpy(found->palette, data, length);
    found->paletteEntries = static_cast<int32_t>(length / 3);
    found->paletteSeen = true;
    return 0;
}

PaletteState PaletteStateOf(const PngHeaderChunks& found) {
    PaletteState state = PaletteState::Start;
    for (int32_t k = 0; k < found.paletteEntries; ++k) {
        const uint8_t* rgb = found.palette + 3 * k;
        state = AdvancePalette(state, rgb[0], rgb[1], rgb[2]);
    }
    return state;
}

// The staged palette as the ColorMap tag: red of entry k at value k, green
// at n + k, blue at 2n + k, each byte b as b * 257.
int32_t HandOverColorMap(VektTagList tags, const PngHeaderChunks& found) {
    VektTag colorMap = nullptr;
    int32_t rc = PngFindOrAddTag(tags, VEKT_COLOR_MAP, VEKT_SHORT, &colorMap);
    if (rc != 0) return rc;
    const int32_t n = found.paletteEntries;
    rc = VektTagSetCount(colorMap, 3 * n);
    if (rc != 0) return rc;
    if (n == 0) return 0;
    uint16_t values[PNG_MAX_PALETTE_BYTES];
    for (int32_t k = 0; k < n; ++k)
        for (int32_t c = 0; c < 3; ++c) values[c * n + k] = static_cast<uint16_t>(found.palette[3 * k + c] * 257);
    VektTagSetValues(colorMap, 0, VEKT_SHORT, 3 * n, values);
    return 0;
}

// Bit depths the reader takes: 1, 4 and 8 for any colour type as always, 2
// for gray and palette, 16 for every type but palette (what the PNG format
// allows). Anything else is a damaged depth.
bool ReadableDepth(uint8_t depth, uint8_t colorType) {
    if (depth == 1 || depth == 4 || depth == 8) return true;
    if (depth == 2) return colorType == 0 || colorType == 3;
    if (depth == 16) return colorType != 3;
    return false;
}

int32_t ReadPhys(PngInstance* instance, const PngReader* reader, PngHeaderChunks* found, uint32_t length) {
    if (length != 9) return VEK_E_UNSUPPORTED;
    uint8_t data[9];
    if (PngReadBytes(instance, data, 4) != 0 || PngReadBytes(instance, data + 4, 4) != 0 ||
        PngReadBytes(instance, data + 8, 1) != 0)
        return VEK_E_SHORT_READ;
    uint8_t crc[4];
    if (PngReadBytes(instance, crc, 4) != 0) return VEK_E_SHORT_READ;
    if (int32_t rc = CheckChunkCrc(reader, PNG_CHUNK_PHYS, data, 9, crc)) return rc;
    const uint32_t x = PngGet32(data);
    const uint32_t y = PngGet32(data + 4);
    if (data[8] != 0) {
        // Pixels per metre to pixels per inch, rounded.
        found->xRes = static_cast<uint16_t>((x * 100u + 1967u) / 3937u);
        found->yRes = static_cast<uint16_t>((y * 100u + 1967u) / 3937u);
    } else {
        found->xRes = static_cast<uint16_t>(x);
        found->yRes = static_cast<uint16_t>(y);
    }
    return 0;
}

// Clears bit 0x4 of every tag's flag word, from the last tag to the first.
void ClearChangedFlags(VektTagList list) {
    for (int32_t i = VektTagListCount(list) - 1; i >= 0; --i) {
        VektTag tag = VektTagListGetAt(list, i);
        uint32_t flags = 0;
        if (!tag || VektTagGetFlags(tag, &flags) != 0) continue;
        VektTagSetFlags(tag, flags & ~static_cast<uint32_t>(VEKT_FLAG_CHANGED));
    }
}

// Whether the document's OpenFlags ask for checksums to be verified.
bool VerifyRequested(const PngInstance* instance) {
    VektTag tag = instance->docTags ? VektTagListFind(instance->docTags, VEKT_OPEN_FLAGS) : nullptr;
    int32_t flags = 0;
    return tag && VektTagGetValue(tag, &flags) == 0 && (flags & VEKPNG_OPEN_VERIFY) != 0;
}

// Walks the chunks from IHDR to the first IDAT, filling the instance's image
// header, the reader's facts of the file, the ColorMap tag and `found`.
int32_t PngReadHeader(PngInstance* instance, PngPage* page, PngHeaderChunks* found) {
    PngReader& reader = *page->reader;
    PngImageHeader& header = instance->header;
    header.invertedGray = 0;
    if (PngSeekTo(instance, 8) != 0) return VEK_E_SEEK_FAILED;

    uint32_t length = 0;
    uint32_t type = 0;
    if (PngReadChunkHeader(instance, &length, &type) != 0) return VEK_E_SHORT_READ;
    if (length != 13 || type != PNG_CHUNK_IHDR) return VEK_E_UNSUPPORTED;
    uint8_t ihdr[13];
    if (PngReadBytes(instance, ihdr, 13) != 0) return VEK_E_SHORT_READ;
    header.width = PngGet32(ihdr);
    header.height = PngGet32(ihdr + 4);
    const uint8_t bitDepth = ihdr[8];
    const uint8_t colorType = ihdr[9];
    if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8 && bitDepth != 16) return VEK_E_BIT_DEPTH;
    if (colorType != 0 && colorType != 2 && colorType != 3 && colorType != 4 && colorType != 6)
        return VEK_E_UNSUPPORTED;
    if (!ReadableDepth(bitDepth, colorType)) return VEK_E_BIT_DEPTH;
    // The tags describe what the host receives: 2-bit rows come as 4-bit, 16-bit as 8-bit.
    reader.fileBitDepth = bitDepth;
    header.bitDepth = PngDeliveredDepth(bitDepth);
    header.colorType = colorType;
    if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] > 1) return VEK_E_UNSUPPORTED;
    // The PNG format bounds both sizes by 2^31 - 1, and the tags carry them
    // as signed values: a larger one would reach the host as a negative size.
    if (header.width > PNG_MAX_DIMENSION || header.height > PNG_MAX_DIMENSION) return VEK_E_UNSUPPORTED;
    reader.interlaced = ihdr[12] != 0;
    uint8_t crc[4];
    if (PngReadBytes(instance, crc, 4) != 0) return VEK_E_SHORT_READ;
    if (int32_t rc = CheckChunkCrc(&reader, PNG_CHUNK_IHDR, ihdr, 13, crc)) return rc;

    for (;;) {
        if (PngReadChunkHeader(instance, &length, &type) != 0) return VEK_E_SHORT_READ;
        int32_t rc = 0;
        switch (type) {
            case PNG_CHUNK_IDAT:
                if (length > PNG_MAX_CHUNK_LENGTH) return VEK_E_UNSUPPORTED;
                instance->dataOffset = instance->position;
                reader.dataStart = instance->position;
                reader.firstIdatLength = static_cast<int32_t>(length);
                if (found->paletteSeen && (rc = HandOverColorMap(page->tags, *found)) != 0) return rc;
                if (header.bitDepth == 1 && header.colorType == 3) {
                    const PaletteState palette = PaletteStateOf(*found);
                    if (palette == PaletteState::BlackWhite) {
                        header.colorType = 0;
                    } else if (palette == PaletteState::WhiteBlack) {
                        header.invertedGray = 1;
                        header.colorType = 0;
                    }
                }
                return 0;
            case PNG_CHUNK_PLTE:
                rc = ReadPlte(instance, &reader, found, length);
                break;
            case PNG_CHUNK_PHYS:
                rc = ReadPhys(instance, &reader, found, length);
                break;
            default:
                rc = PassChunk(instance, &reader, type, length);
                break;
        }
        if (rc != 0) return rc;
    }
}

// Builds the remaining page tags from the header and links the page at the
// front of the instance's page list.
int32_t PngMakeReadTags(PngInstance* instance, PngPage* page, const PngHeaderChunks& found) {
    const PngImageHeader& header = instance->header;
    VektTag samplesPerPixel = nullptr;
    int32_t rc = 0;
    VektTag colorMapSize = nullptr;
    VektTag photometricTag = nullptr;
    VektTag bitsPerSample = nullptr;
    if ((rc = PngFindOrAddTag(page->tags, VEKT_COLOR_MAP_SIZE, VEKT_LONG, &colorMapSize)) != 0 ||
        (rc = PngFindOrAddTag(page->tags, VEKT_PHOTOMETRIC, VEKT_LONG, &photometricTag)) != 0 ||
        (rc = PngFindOrAddTag(page->tags, VEKT_BITS_PER_SAMPLE, VEKT_LONG, &bitsPerSample)) != 0 ||
        (rc = PngFindOrAddTag(page->tags, VEKT_SAMPLES_PER_PIXEL, VEKT_LONG, &samplesPerPixel)) != 0)
        return rc;
    VektTagSetValue(colorMapSize, PngColorMapSize(found.paletteEntries));

    int32_t photometric = 0;
    int32_t samples = 1;
    switch (header.colorType) {
        case 0:
        case 4:
            photometric = header.invertedGray ? 0 : 1;
            break;
        case 2:
        case 6:
            photometric = 2;
            samples = 3;
            break;
        case 3:
            photometric = 3;
            break;
        default:
            return VEK_E_UNSUPPORTED;
    }
    VektTagSetValue(photometricTag, photometric);
    VektTagSetValue(bitsPerSample, header.bitDepth);
    VektTagSetValue(samplesPerPixel, samples);

    VektTag imageWidth = nullptr;
    VektTag imageLength = nullptr;
    VektTag compression = nullptr;
    VektTag orientation = nullptr;
    if ((rc = PngFindOrAddTag(page->tags, VEKT_IMAGE_WIDTH, VEKT_LONG, &imageWidth)) != 0 ||
        (rc = PngFindOrAddTag(page->tags, VEKT_IMAGE_LENGTH, VEKT_LONG, &imageLength)) != 0 ||
        (rc = PngFindOrAddTag(page->tags, VEKT_COMPRESSION, VEKT_LONG, &compression)) != 0 ||
        (rc = PngFindOrAddTag(page->tags, VEKT_ORIENTATION, VEKT_SHORT, &orientation)) != 0)
        return rc;
    VektTagSetValue(imageWidth, static_cast<int32_t>(header.width));
    VektTagSetValue(imageLength, static_cast<int32_t>(header.height));
    VektTagSetValue(compression, 1);
    VektTagSetValue(orientation, 1);

    if (found.xRes != 0 && found.yRes != 0) {
        VektTag xResolution = nullptr;
        VektTag yResolution = nullptr;
        if ((rc = PngFindOrAddTag(page->tags, VEKT_X_RESOLUTION, VEKT_RATIONAL, &xResolution)) != 0 ||
            (rc = PngFindOrAddTag(page->tags, VEKT_Y_RESOLUTION, VEKT_RATIONAL, &yResolution)) != 0)
            return rc;
        const uint32_t x[2] = {found.xRes, 1};
        const uint32_t y[2] = {found.yRes, 1};
        VektTagSetValues(xResolution, 0, VEKT_RATIONAL, 1, x);
        VektTagSetValues(yResolution, 0, VEKT_RATIONAL, 1, y);
    }

    PngLinkAtFront(&instance->pages, page);
    return 0;
}

// Reads the header, makes the tags and allocates what reading needs; the
// steps of the read branch that can fail once the page record exists.
int32_t OpenForReading(PngInstance* instance, PngPage* page) {
    page->reader = PngReaderCreate();
    if (!page->reader) return VEK_E_NO_MEMORY;
    PngReader& reader = *page->reader;
    reader.verify = VerifyRequested(instance);
    int32_t rc = VektTagListCreate(&page->tags);
    if (rc != 0) {
        page->tags = nullptr;
        return rc;
    }
    PngHeaderChunks found;
    if ((rc = PngReadHeader(instance, page, &found)) != 0) return rc;
    // Refuse a row that does not fit before any buffer is allocated for it.
    const PngImageHeader& header = instance->header;
    rc = PngComputeRowBytes(header.width, reader.fileBitDepth, PngChannelsForColorType(header.colorType),
                            &reader.rowBytes);
    if (rc != 0) return rc;
    if (reader.rowBytes > PNG_MAX_READ_ROW_BYTES) return VEK_E_UNSUPPORTED;
    // An interlaced image is held whole: refused here when it would not fit the bound.
    if (reader.interlaced && uint64_t(reader.rowBytes) * header.height > PNG_MAX_INTERLACED_IMAGE_BYTES)
        return VEK_E_UNSUPPORTED;
    reader.deliveredRowBytes =
        PngDepthNeedsConversion(reader.fileBitDepth)
            ? static_cast<int32_t>(PngConvertedRowBytes(header.width, reader.fileBitDepth, header.colorType))
            : reader.rowBytes;
    if ((rc = PngMakeReadTags(instance, page, found)) != 0) return rc;
    reader.dataStart = instance->dataOffset;
    if (PngSeekTo(instance, reader.dataStart) != 0) return VEK_E_SEEK_FAILED;
    ClearChangedFlags(page->tags);

    // Not cleared: the reader reads back only what was read into inBuf, and
    // only what the decoder wrote into outBuf.
    reader.inBuf = static_cast<uint8_t*>(VekMemAlloc(PNG_BUFFER_SIZE, 0));
    reader.outBuf = static_cast<uint8_t*>(VekMemAlloc(PNG_BUFFER_SIZE, 0));
    if (!reader.inBuf || !reader.outBuf) return VEK_E_NO_MEMORY;
    reader.channels = PngChannelsForColorType(header.colorType);
    const size_t size = static_cast<size_t>(reader.rowBytes);
    reader.previousRow = static_cast<uint8_t*>(VekMemAlloc(size, VEK_MEM_ZERO));
    reader.row = static_cast<uint8_t*>(VekMemAlloc(size, 0));
    if (!reader.previousRow || !reader.row) return VEK_E_NO_MEMORY;
    if (PngDepthNeedsConversion(reader.fileBitDepth)) {
        reader.rowOut = static_cast<uint8_t*>(VekMemAlloc(static_cast<size_t>(reader.deliveredRowBytes), VEK_MEM_ZERO));
        if (!reader.rowOut) return VEK_E_NO_MEMORY;
    }
    // A whole pixel: 16-bit samples take two bytes each.
    reader.filterDistance = reader.channels * (reader.fileBitDepth == 16 ? 2 : 1);
    reader.unfilter = PngUnfilterKernelsFor(reader.filterDistance, false);
    // Without a decoder the page still opens; its first read fails.
    PngReaderRestart(page);
    return 0;
}

}  // namespace

int32_t PngChannelsForColorType(uint8_t colorType) {
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

int32_t PngComputeRowBytes(uint32_t width, uint32_t bitDepth, int32_t channels, int32_t* rowBytesOut) {
    if (channels < 1) return VEK_E_UNSUPPORTED;
    const uint64_t bits = uint64_t(bitDepth) * width * uint64_t(channels);
    const uint64_t bytes = (bits + 7) / 8;
    // A row of nothing would never finish; a row must also leave room for its filter byte.
    if (bytes == 0 || bytes > uint64_t(INT32_MAX) - 1) return VEK_E_UNSUPPORTED;
    *rowBytesOut = static_cast<int32_t>(bytes);
    return 0;
}

int32_t PngColorMapSize(int32_t entries) {
    if (entries >= 2 && entries <= 15) return 16;
    if (entries >= 17 && entries <= 255) return 256;
    return entries;
}

int32_t PngFindOrAddTag(VektTagList list, int32_t tagId, int32_t fieldType, VektTag* handleOut) {
    VektTag tag = VektTagListFind(list, tagId);
    if (!tag) {
        tag = VektTagCreate(tagId, fieldType, 0);
        if (!tag) return VEK_E_GENERAL;
        const int32_t rc = VektTagListAdd(list, tag);
        if (rc != 0) return rc;
    }
    if (handleOut) *handleOut = tag;
    return 0;
}

PngReader* PngReaderCreate() {
    void* memory = VekMemAllocLocal(sizeof(PngReader));
    return memory ? new (memory) PngReader() : nullptr;
}

void PngReaderFree(PngReader* reader) {
    if (!reader) return;
    for (uint8_t* buffer : {reader->inBuf, reader->outBuf, reader->previousRow, reader->row, reader->rowOut,
                            reader->image}) {
        if (buffer) VekMemFree(buffer);
    }
    ZipStreamFree(reader->decoder);
    VekMemFreeLocal(reader);
}

int32_t PngReaderRestart(PngPage* page) {
    PngReader& reader = *page->reader;
    reader.progress = PngReadProgress();
    reader.progress.idatRemaining = reader.firstIdatLength;
    PngStartIdatCrc(&reader.progress);
    page->instance->position = reader.dataStart;
    std::memset(reader.previousRow, 0, static_cast<size_t>(reader.rowBytes));
    if (reader.interlaced) PngInterlaceStart(page);
    if (reader.decoder) {
        ZipStreamReset(reader.decoder);
    } else {
        reader.decoder = ZipStreamCreate(ZipStreamKind::Inflate, reader.verify ? ZIP_CHECK_ADLER : 0);
        if (!reader.decoder) return VEK_E_NO_MEMORY;
    }
    ZipSetOutput(reader.decoder, reader.outBuf, PNG_BUFFER_SIZE);
    return 0;
}

void PngReleasePageContents(PngPage* page) {
    if (page->tags) {
        VektTagListDestroy(page->tags);
        page->tags = nullptr;
    }
    PngReaderFree(page->reader);
    page->reader = nullptr;
    PngWriterFree(page->writer);
    page->writer = nullptr;
}

int32_t PngFreePage(PngPage* page) {
    if (!page) return 0;
    PngUnlink(page);
    PngReleasePageContents(page);
    VekMemFreeLocal(page);
    return 0;
}

}  // namespace vek

using namespace vek;

extern "C" {

int32_t VEK_CALL VekPngPageOpen(PngInstance* instance, PngPage** pageOut, int32_t pageNumber, int32_t openMode) {
    if (!instance || !pageOut) return VEK_E_INVALID_PARAM;
    if (pageNumber > 1) return VEK_E_PAGE_NUMBER;
    const bool writing = PngIsWriteMode(openMode);
    if (!writing && pageNumber > VekPngDocPageCount(instance)) return VEK_E_PAGE_RANGE;

    if (instance->newDocument && instance->pageWritten) {
        // The page just written is read back as an existing file from now on.
        PngSeekTo(instance, 0);
        instance->newDocument = 0;
        const int32_t rc = PngCheckSignature(instance);
        if (rc != 0) return PngFailCode(instance, rc);
    }

    auto* page = static_cast<PngPage*>(VekMemAllocLocal(sizeof(PngPage)));
    if (!page) return PngFailCode(instance, VEK_E_NO_MEMORY);
    page->links.next = page->links.prev = &page->links;
    page->instance = instance;

    page->openMode = openMode;
    page->pageNumber = pageNumber;
    const int32_t rc = writing ? PngOpenForWriting(instance, page) : OpenForReading(instance, page);
    if (rc != 0) {
        PngFreePage(page);
        return PngFailCode(instance, rc);
    }
    // Listed, so that document close finishes it (read pages are by now).
    if (writing) PngLinkAtFront(&instance->pages, page);
    *pageOut = page;
    return 0;
}

VektTagList VEK_CALL VekPngPageTags(PngPage* page) { return page && !page->released ? page->tags : nullptr; }

int32_t VEK_CALL VekPngPageReset(PngPage* page) {
    if (!page || page->released) return VEK_E_INVALID_PARAM;
    // A written page cannot be rewound: its compressed stream and the IDAT
    // length counted so far must stay as they are.
    if (!page->reader) return 0;
    // Reading starts again from the first IDAT data byte, so the next read
    // delivers the first row.
    const int32_t rc = PngReaderRestart(page);
    return rc != 0 ? PngFailCode(page->instance, rc) : 0;
}

int32_t VEK_CALL VekPngPageGetData(PngPage*, VektTag tag, int32_t firstIndex, int32_t fieldType, int32_t count,
                                   void* buffer) {
    return VektTagGetValues(tag, firstIndex, fieldType, count, buffer);
}

}  // extern "C"
