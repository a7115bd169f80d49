// Shared by the page tests: PNG files built byte by byte (chunks with real
// CRCs, zlib streams of stored blocks, so that the expected pixels are plain
// to see), a document on a named in-memory stream opened through the real
// document code, and small readers for tags, chunks and rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/memory_stream.h"
#include "png/chunks.h"
#include "png/instance.h"
#include "png/page.h"
#include "vekpng/vekpng.h"
#include "zip/zip.h"

namespace pagetest {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

inline void Put32(Bytes& to, uint32_t v) {
    to.push_back(uint8_t(v >> 24));
    to.push_back(uint8_t(v >> 16));
    to.push_back(uint8_t(v >> 8));
    to.push_back(uint8_t(v));
}

inline uint32_t Get32(const Bytes& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

inline uint32_t TypeCode(const char* type) {
    return (uint32_t(uint8_t(type[0])) << 24) | (uint32_t(uint8_t(type[1])) << 16) |
           (uint32_t(uint8_t(type[2])) << 8) | uint8_t(type[3]);
}

// One chunk with a correct CRC; `length` overrides the length field.
inline Bytes Chunk(const char* type, const Bytes& data, int64_t length = -1) {
    Bytes out;
    Put32(out, length < 0 ? uint32_t(data.size()) : uint32_t(length));
    Bytes typed(type, type + 4);
    Append(typed, data);
    Append(out, typed);
    Put32(out, vek::PngCrc(typed.data(), typed.size()));
    return out;
}

inline Bytes IhdrData(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0,
                      uint8_t compression = 0, uint8_t filter = 0) {
    Bytes d;
    Put32(d, width);
    Put32(d, height);
    d.push_back(depth);
    d.push_back(colorType);
    d.push_back(compression);
    d.push_back(filter);
    d.push_back(interlace);
    return d;
}

inline Bytes PhysData(uint32_t x, uint32_t y, uint8_t unit) {
    Bytes d;
    Put32(d, x);
    Put32(d, y);
    d.push_back(unit);
    return d;
}

// The zlib stream's checksum of `raw`.
inline uint32_t Adler32(const Bytes& raw) {
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// A zlib stream of stored blocks of at most `block` bytes.
inline Bytes ZlibStored(const Bytes& raw, size_t block = 65535) {
    Bytes z = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min(block, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
    } while (at < raw.size());
    Put32(z, Adler32(raw));
    return z;
}

inline Bytes Signature() { return Bytes(vek::PNG_SIGNATURE, vek::PNG_SIGNATURE + 8); }

// Signature, IHDR, the given chunks, the zlib data in IDAT chunks of at most
// `idatPiece` bytes (0: one chunk), IEND.
inline Bytes MakePng(const Bytes& ihdr, const std::vector<Bytes>& before, const Bytes& zlib, size_t idatPiece = 0) {
    Bytes f = Signature();
    Append(f, Chunk("IHDR", ihdr));
    for (const Bytes& c : before) Append(f, c);
    const size_t piece = idatPiece ? idatPiece : std::max<size_t>(zlib.size(), 1);
    for (size_t at = 0; at < zlib.size(); at += piece)
        Append(f, Chunk("IDAT", Bytes(zlib.begin() + long(at), zlib.begin() + long(std::min(zlib.size(), at + piece)))));
    Append(f, Chunk("IEND", {}));
    return f;
}

// Filtered rows (each row behind its filter byte) as a whole PNG.
inline Bytes SimplePng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, const Bytes& filtered,
                       const std::vector<Bytes>& before = {}, size_t idatPiece = 0) {
    return MakePng(IhdrData(width, height, depth, colorType), before, ZlibStored(filtered), idatPiece);
}

// Rows behind filter byte 0.
inline Bytes Unfiltered(const std::vector<Bytes>& rows) {
    Bytes out;
    for (const Bytes& r : rows) {
        out.push_back(0);
        Append(out, r);
    }
    return out;
}

// Where a chunk's data starts (offset of its first data byte) and its
// length; npos when the file has none.
struct ChunkAt {
    size_t data = std::string::npos;
    uint32_t length = 0;
};

inline ChunkAt FindChunk(const Bytes& file, const char* type, int nth = 0) {
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = Get32(file, at);
        if (Get32(file, at + 4) == TypeCode(type) && nth-- == 0) return {at + 8, length};
        at += 12 + size_t(length);
    }
    return {};
}

inline std::vector<std::string> ChunkTypes(const Bytes& file) {
    std::vector<std::string> types;
    for (size_t at = 8; at + 12 <= file.size();) {
        types.emplace_back(reinterpret_cast<const char*>(&file[at + 4]), 4);
        at += 12 + size_t(Get32(file, at));
    }
    return types;
}

// The whole output of the driver's own decoder over a zlib stream.
inline Bytes InflateAll(const Bytes& zlib, int32_t* result = nullptr) {
    Bytes out;
    vek::ZipStream* stream = vek::ZipStreamCreate(vek::ZipStreamKind::Inflate, 0);
    if (!stream) return out;
    uint8_t buffer[4096];
    vek::ZipSetInput(stream, zlib.data(), int32_t(zlib.size()));
    vek::ZipSetOutput(stream, buffer, sizeof buffer);
    int32_t rc = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        rc = vek::ZipInflateStream(stream);
        if (rc == vek::ZIP_OUTPUT_FULL || rc == vek::ZIP_STREAM_END) {
            out.insert(out.end(), buffer, buffer + vek::ZipOutputUsed(stream));
            vek::ZipSetOutput(stream, buffer, sizeof buffer);
        }
        if (rc != vek::ZIP_OUTPUT_FULL) break;
    }
    if (result) *result = rc;
    vek::ZipStreamFree(stream);
    return out;
}

// ---- tags ----

inline VektTag Tag(VektTagList list, int32_t id) { return VektTagListFind(list, id); }

inline int32_t LongValue(VektTagList list, int32_t id) {
    int32_t v = -12345;
    VektTag t = Tag(list, id);
    if (!t || VektTagGetValue(t, &v) != 0) return -12345;
    return v;
}

inline std::vector<int32_t> TagIds(VektTagList list) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < VektTagListCount(list); ++i) {
        int32_t id = -1;
        VektTagGetId(VektTagListGetAt(list, i), &id);
        ids.push_back(id);
    }
    return ids;
}

inline void SetLong(VektTagList list, int32_t id, int32_t value) {
    VektTag t = Tag(list, id);
    ASSERT_NE(t, nullptr) << id;
    ASSERT_EQ(VektTagSetValue(t, value), 0);
}

// Adds a LONG tag the page does not make (the write options) with one value.
inline void AddLong(VektTagList list, int32_t id, int32_t value) {
    ASSERT_EQ(VektTagListAdd(list, VektTagCreate(id, VEKT_LONG, 0)), 0);
    ASSERT_EQ(VektTagSetValue(VektTagListFind(list, id), value), 0);
}

inline void SetRational(VektTagList list, int32_t id, uint32_t numerator, uint32_t denominator) {
    VektTag t = Tag(list, id);
    ASSERT_NE(t, nullptr) << id;
    const uint32_t r[2] = {numerator, denominator};
    ASSERT_EQ(VektTagSetValues(t, 0, VEKT_RATIONAL, 1, r), 0);
}

// ---- documents ----

// An instance whose document is a named in-memory stream, opened through the
// real document code. The page list and the streams are checked at the end.
class PageDoc {
public:
    PageDoc() {
        static int counter = 0;
        name = "page-doc-" + std::to_string(++counter);
        EXPECT_EQ(VekPngNew(&instance), 0);
        const IOFns table = vekhost::MemoryStreamTable(4);
        VekPngSetIOFns(instance, &table);
    }
    ~PageDoc() {
        if (page) VekPngPageClose(page);
        VekPngFree(instance);
    }
    PageDoc(const PageDoc&) = delete;
    PageDoc& operator=(const PageDoc&) = delete;

    int32_t OpenExisting(const Bytes& file, const vekhost::MemoryFaults& faults = {}, int32_t openFlags = 0) {
        vekhost::MemoryStreamPut(name, file);
        vekhost::MemoryStreamSetFaults(name, faults);
        SetDocTags(openFlags);
        return VekPngDocOpen(instance);
    }
    int32_t CreateNew(const vekhost::MemoryFaults& faults = {}) {
        vekhost::MemoryStreamSetFaults(name, faults);
        SetDocTags(VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING | VEK_OPEN_READ_WRITE);
        return VekPngDocOpen(instance);
    }
    int32_t OpenPage(int32_t mode = 0, int32_t number = 1) { return VekPngPageOpen(instance, &page, number, mode); }
    int32_t ClosePage() {
        const int32_t rc = VekPngPageClose(page);
        page = nullptr;
        return rc;
    }
    VektTagList Tags() const { return VekPngPageTags(page); }
    Bytes Stream() const { return vekhost::MemoryStreamBytes(name); }
    int32_t LastError() const { return VekPngError(instance); }
    bool PageListEmpty() const { return instance->pages.next == &instance->pages; }

    // Reads pieces of `piece` bytes until the page fails; the failure's code in *code.
    Bytes ReadAll(uint32_t piece = 1 << 20, int32_t* code = nullptr, int maxCalls = 1 << 20) {
        Bytes out;
        Bytes buffer(piece);
        int32_t rc = 0;
        for (int calls = 0; calls < maxCalls; ++calls) {
            rc = VekPngPageRead(page, buffer.data(), piece);
            if (rc < 0) break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + rc);
        }
        if (code) *code = rc < 0 ? LastError() : 0;
        return out;
    }

    std::string name;
    PngInstance* instance = nullptr;
    PngPage* page = nullptr;

private:
    void SetDocTags(int32_t openFlags) {
        VektTagList tags = VekPngDocTags(instance);
        VektTag fileName = VektTagListFind(tags, VEKT_FILE_NAME);
        ASSERT_NE(fileName, nullptr);
        ASSERT_EQ(VektTagSetText(fileName, name.c_str()), 0);
        for (int32_t id : {VEKT_FILE_FORMAT, VEKT_OPEN_ARGUMENT, VEKT_BASE_URL}) {
            if (!VektTagListFind(tags, id)) {
                ASSERT_EQ(VektTagListAdd(tags, VektTagCreate(id, VEKT_LONG, 0)), 0);
            }
            VektTagSetValue(VektTagListFind(tags, id), id == VEKT_FILE_FORMAT ? VEKPNG_FORMAT_CODE : 0);
        }
        VektTagSetValue(VektTagListFind(tags, VEKT_OPEN_FLAGS), openFlags);
    }
};

// The tags a host fills before writing: every value given.
struct WriteFormat {
    int32_t width = 3;
    int32_t height = 2;
    int32_t bits = 8;
    int32_t samples = 1;
    int32_t photometric = 1;
    std::vector<uint16_t> colorMap;  // 3 * 2^bits values when photometric is 3
    bool resolution = false;
    uint32_t xRes[2] = {72, 1};
    uint32_t yRes[2] = {72, 1};
};

inline void FillWriteTags(VektTagList list, const WriteFormat& f) {
    SetLong(list, VEKT_IMAGE_WIDTH, f.width);
    SetLong(list, VEKT_IMAGE_LENGTH, f.height);
    SetLong(list, VEKT_BITS_PER_SAMPLE, f.bits);
    SetLong(list, VEKT_SAMPLES_PER_PIXEL, f.samples);
    SetLong(list, VEKT_PHOTOMETRIC, f.photometric);
    if (!f.colorMap.empty()) {
        ASSERT_EQ(VektTagSetValues(Tag(list, VEKT_COLOR_MAP), 0, VEKT_SHORT, int32_t(f.colorMap.size()),
                                   f.colorMap.data()),
                  0);
    }
    if (f.resolution) {
        SetRational(list, VEKT_X_RESOLUTION, f.xRes[0], f.xRes[1]);
        SetRational(list, VEKT_Y_RESOLUTION, f.yRes[0], f.yRes[1]);
    }
}

// Writes a whole page into a new document of `doc` in pieces of `piece` bytes
// and closes it; returns the stream. Each call's result must be >= 0.
inline Bytes WriteImage(PageDoc& doc, const WriteFormat& f, const Bytes& rows, size_t piece) {
    EXPECT_EQ(doc.CreateNew(), 0);
    EXPECT_EQ(doc.OpenPage(1), 0);
    if (!doc.page) return {};
    FillWriteTags(doc.Tags(), f);
    for (size_t at = 0; at < rows.size() || at == 0; at += piece) {
        const size_t n = std::min(piece, rows.size() - at);
        EXPECT_GE(VekPngPageWrite(doc.page, rows.data() + at, int32_t(n)), 0);
        if (rows.empty()) break;
    }
    EXPECT_EQ(doc.ClosePage(), 0);
    return doc.Stream();
}

}  // namespace pagetest
