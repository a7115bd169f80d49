// Fuzz target: document open, page open and page read of one PNG held in an
// in-memory stream, through the same calls a host makes. Read requests vary
// in size (taken from the input's last byte) and the page is reset once
// halfway, so row assembly, delivery and the restart all see odd boundaries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/memory_stream.h"
#include "vekpng/vekpng.h"

namespace {

constexpr char kName[] = "fuzz-page.png";

// The reader accepts any row up to 2 GB, more than a fuzzer's memory limit
// allows; such inputs are not interesting here, so they are skipped.
constexpr uint64_t kMaxRowBytes = 1u << 24;
// Decoded output is bounded too, so that a highly compressed stream cannot
// turn one input into minutes of copying.
constexpr uint64_t kMaxOutput = 1u << 24;

bool RowFits(const uint8_t* data, size_t size) {
    if (size < 8 + 8 + 13) return true;  // the header read fails before any row exists
    const uint8_t* ihdr = data + 16;
    const uint64_t width = (uint64_t(ihdr[0]) << 24) | (uint64_t(ihdr[1]) << 16) | (uint64_t(ihdr[2]) << 8) | ihdr[3];
    const uint64_t depth = ihdr[8];
    return (width * depth * 4 + 7) / 8 <= kMaxRowBytes;
}

void SetLong(VektTagList tags, int32_t id, int32_t value) {
    VektTag tag = VektTagListFind(tags, id);
    if (!tag) {
        tag = VektTagCreate(id, VEKT_LONG, 0);
        if (!tag || VektTagListAdd(tags, tag) != 0) return;
    }
    VektTagSetValue(tag, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!RowFits(data, size)) return 0;
    vekhost::MemoryStreamPut(kName, std::vector<uint8_t>(data, data + size));

    PngInstance* instance = nullptr;
    if (VekPngNew(&instance) != 0) return 0;
    const IOFns table = vekhost::MemoryStreamTable(4);
    VekPngSetIOFns(instance, &table);
    VektTagList tags = VekPngDocTags(instance);
    VektTagSetText(VektTagListFind(tags, VEKT_FILE_NAME), kName);
    SetLong(tags, VEKT_FILE_FORMAT, VEKPNG_FORMAT_CODE);
    SetLong(tags, VEKT_OPEN_ARGUMENT, 0);
    SetLong(tags, VEKT_BASE_URL, 0);
    SetLong(tags, VEKT_OPEN_FLAGS, 0);

    PngPage* page = nullptr;
    if (VekPngDocOpen(instance) == 0 && VekPngPageOpen(instance, &page, 1, 0) == 0) {
        const uint32_t piece = size ? 1u + data[size - 1] * 37u : 1u;
        std::vector<uint8_t> buffer(piece);
        uint64_t total = 0;
        bool reset = false;
        while (total < kMaxOutput) {
            const int32_t got = VekPngPageRead(page, buffer.data(), piece);
            if (got < 0) break;
            total += uint64_t(got);
            if (!reset && total > 0 && (data[size / 2] & 1)) {
                reset = true;
                VekPngPageReset(page);
            }
        }
        VekPngPageClose(page);
    }
    VekPngFree(instance);
    vekhost::MemoryStreamReset();
    return 0;
}
