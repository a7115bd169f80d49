// Shared pieces of the compressor tests: the page writer's calling protocol,
// input generators, and a reader for block header fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zip/deflate_state.h"
#include "zip/level_state.h"
#include "zip/zip.h"

namespace vek {
namespace deflate_test {

struct CompressOptions {
    std::vector<size_t> pieces;  // sizes of the data pieces in order; the last one repeats; empty: one piece
    int32_t outputArea = 8192;
    bool reference = false;
    int32_t level = -1;  // 0..12: the level compressor (ZipDeflateSetLevel); -1: the default one
};

struct Compressed {
    int32_t result = 0;       // ZIP_STREAM_END, or the first unexpected result
    std::string failure;      // what went wrong, for messages
    std::vector<uint8_t> bytes;
};

// Drives ZipCompress as the page writer does: every data piece until 1,
// draining on every 2; then the finish request until 3. A 3 during data, or
// any other result, ends the run.
inline Compressed CompressWith(const std::vector<uint8_t>& input, const CompressOptions& options) {
    Compressed out;
    ZipDeflateState* state = ZipDeflateCreate();
    if (!state) {
        out.result = ZIP_E_NO_MEMORY;
        out.failure = "no state";
        return out;
    }
    state->referencePath = options.reference ? 1 : 0;
    if (options.level >= 0) {
        out.result = ZipDeflateStateSetLevel(state, options.level);
        if (out.result != 0) {
            out.failure = "level not set";
            ZipDeflateFree(state);
            return out;
        }
    }
    std::vector<uint8_t> area(size_t(options.outputArea));
    auto resetArea = [&] {
        state->outputPos = area.data();
        state->outputFree = options.outputArea;
        state->outputSize = options.outputArea;
    };
    resetArea();
    auto drain = [&](size_t count) { out.bytes.insert(out.bytes.end(), area.begin(), area.begin() + long(count)); };

    size_t offset = 0, pieceIndex = 0;
    while (offset < input.size()) {
        size_t piece = input.size() - offset;
        if (!options.pieces.empty()) {
            piece = options.pieces[pieceIndex < options.pieces.size() ? pieceIndex : options.pieces.size() - 1];
            if (piece > input.size() - offset) piece = input.size() - offset;
        }
        pieceIndex++;
        state->inputPos = input.data() + offset;
        state->inputCount = int32_t(piece);
        offset += piece;
        for (;;) {
            int32_t r = ZipCompress(state);
            if (r == ZIP_NEED_INPUT) break;
            if (r == ZIP_OUTPUT_FULL) {
                drain(area.size());
                resetArea();
                continue;
            }
            out.result = r;
            out.failure = r == ZIP_STREAM_END ? "stream ended while data was being given" : "data call failed";
            ZipDeflateFree(state);
            return out;
        }
    }
    state->inputCount = 0;
    for (;;) {
        int32_t r = ZipCompress(state);
        if (r == ZIP_OUTPUT_FULL) {
            drain(area.size());
            resetArea();
            continue;
        }
        if (r == ZIP_STREAM_END) drain(size_t(state->outputPos - area.data()));
        out.result = r;
        if (r != ZIP_STREAM_END) out.failure = "finish failed";
        break;
    }
    ZipDeflateFree(state);
    return out;
}

inline Compressed CompressWith(const std::string& text, const CompressOptions& options) {
    return CompressWith(std::vector<uint8_t>(text.begin(), text.end()), options);
}

// Decodes a whole stream as the page reader does: through the engine's
// stream, in 8192-byte areas.
inline bool InflateAll(ZipStream* stream, const std::vector<uint8_t>& compressed, std::vector<uint8_t>* out) {
    uint8_t area[8192];
    ZipSetOutput(stream, area, sizeof(area));
    ZipSetInput(stream, compressed.data(), int32_t(compressed.size()));
    for (int32_t guard = 0; guard < 100000; guard++) {
        const ZipResult r = ZipInflateStream(stream);
        if (r != ZIP_OUTPUT_FULL && r != ZIP_STREAM_END) return false;  // input ran out early, or a data error
        out->insert(out->end(), area, area + ZipOutputUsed(stream));
        ZipSetOutput(stream, area, sizeof(area));
        if (r == ZIP_STREAM_END) return true;
    }
    return false;
}

inline bool InflateAll(const std::vector<uint8_t>& compressed, std::vector<uint8_t>* out) {
    ZipStream* stream = ZipStreamCreate(ZipStreamKind::Inflate, 0);
    if (!stream) return false;
    const bool ok = InflateAll(stream, compressed, out);
    ZipStreamFree(stream);
    return ok;
}

// Deterministic generators.
struct Lcg {
    uint64_t s;
    explicit Lcg(uint64_t seed) : s(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    uint32_t Next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 33);
    }
};

inline std::vector<uint8_t> RandomBytes(size_t n, uint64_t seed, uint32_t alphabet = 256) {
    Lcg g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(g.Next() % alphabet);
    return v;
}

// Runs and repeated phrases with occasional noise: long matches, overlaps,
// 258-byte caps and the 256-byte early stop.
inline std::vector<uint8_t> RepetitiveBytes(size_t n, uint64_t seed) {
    Lcg g(seed);
    std::vector<uint8_t> v;
    v.reserve(n);
    while (v.size() < n) {
        uint32_t kind = g.Next() % 4;
        size_t len = 1 + g.Next() % 600;
        if (kind == 0) {
            v.insert(v.end(), len, uint8_t(g.Next()));
        } else if (kind == 1 && v.size() > 8) {
            size_t distance = 1 + g.Next() % (v.size() < 40000 ? v.size() : 40000);
            size_t from = v.size() - distance;
            for (size_t k = 0; k < len; k++) v.push_back(v[from + k]);
        } else if (kind == 2) {
            for (size_t k = 0; k < len; k++) v.push_back(uint8_t("0123456789"[k % (1 + g.Next() % 10)]));
        } else {
            for (size_t k = 0; k < len / 8 + 1; k++) v.push_back(uint8_t(g.Next()));
        }
    }
    v.resize(n);
    return v;
}

// Rows as the page writer gives them: a filter byte 0, then samples of a
// smooth picture with a little noise (like a scanned photo or a diagram).
inline std::vector<uint8_t> ImageRows(int32_t width, int32_t height, int32_t channels, uint64_t seed) {
    Lcg g(seed);
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < height; y++) {
        v.push_back(0);
        for (int32_t x = 0; x < width; x++)
            for (int32_t c = 0; c < channels; c++) {
                int32_t value = (x * (c + 1) + y * 2) / 3 + int32_t(g.Next() % 5);
                if ((x / 16 + y / 16) % 7 == 0) value = 255;  // flat areas
                v.push_back(uint8_t(value));
            }
    }
    return v;
}

// Reads fields least significant bit first, as the compressor writes them.
struct BitReader {
    const std::vector<uint8_t>& bytes;
    size_t bit = 0;
    explicit BitReader(const std::vector<uint8_t>& b, size_t startByte = 0) : bytes(b), bit(startByte * 8) {}
    uint32_t Read(int32_t n) {
        uint32_t v = 0;
        for (int32_t i = 0; i < n; i++, bit++) {
            if (bit / 8 >= bytes.size()) return v;
            v |= uint32_t((bytes[bit / 8] >> (bit % 8)) & 1) << i;
        }
        return v;
    }
};

struct BlockHeader {
    uint32_t header, hlit, hdist, hclen;
};

// The fields of the stream's first block header, just after 78 9C.
inline BlockHeader FirstBlockHeader(const std::vector<uint8_t>& stream) {
    BitReader r(stream, 2);
    BlockHeader h;
    h.header = r.Read(3);
    h.hlit = r.Read(5) + 257;
    h.hdist = r.Read(5) + 1;
    h.hclen = r.Read(4) + 4;
    return h;
}

inline uint32_t Adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (uint8_t c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// A compressor whose areas the test drives by hand.
struct ManualCompressor {
    ZipDeflateState* state = nullptr;
    std::vector<uint8_t> area;
    explicit ManualCompressor(int32_t areaSize, bool reference = false) : area(size_t(areaSize)) {
        state = ZipDeflateCreate();
        if (state) {
            state->referencePath = reference;
            Reset();
        }
    }
    ~ManualCompressor() { ZipDeflateFree(state); }
    void Reset() {
        state->outputPos = area.data();
        state->outputFree = int32_t(area.size());
        state->outputSize = int32_t(area.size());
    }
    size_t Used() const { return size_t(state->outputPos - area.data()); }
};

}  // namespace deflate_test
}  // namespace vek
