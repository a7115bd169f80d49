// The compressor as the page writer drives it, for the compress targets:
// the data cut into pieces and the output into areas by a schedule, every
// call checked against the protocol, and the checks that the stream gives
// the data back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "zip/deflate_state.h"
#include "zip/inflate_state.h"
#include "zip/level_state.h"
#include "zip/zip.h"

#ifdef VEK_FUZZ_ZLIB
#include <zlib.h>
#endif

namespace fuzzing {

// No stream needs more calls than this; more means the compressor is stuck.
constexpr size_t kMaxCompressCalls = 1u << 22;

struct Schedule {
    Sizes pieces;
    Sizes areas;
    uint32_t maxArea;  // 1 .. 64K
};

// level -1: the default compressor, whose finish request never ends a
// stream that got no byte; 0..12: the level compressor, which ends it.
inline std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, Schedule schedule, bool reference,
                                     int32_t level) {
    vek::ZipDeflateState* s = vek::ZipDeflateCreate();
    Check(s != nullptr, "compressor state allocated");
    s->referencePath = reference ? 1 : 0;
    if (level >= 0) Check(vek::ZipDeflateStateSetLevel(s, level) == 0, "the level is set");

    std::vector<uint8_t> out;
    // Fresh allocations for every piece and area, so that a read of an old
    // piece or a write past an area shows under the sanitizers.
    std::unique_ptr<uint8_t[]> area;
    uint32_t areaSize = 0;
    auto newArea = [&] {
        areaSize = schedule.areas.Next(schedule.maxArea);
        area.reset(new uint8_t[areaSize]);
        s->outputPos = area.get();
        s->outputFree = int32_t(areaSize);
        s->outputSize = int32_t(areaSize);
    };
    newArea();
    std::unique_ptr<uint8_t[]> piece;
    size_t pos = 0;
    bool finishing = data.empty();
    auto nextPiece = [&] {
        const size_t n = schedule.pieces.Next(uint32_t(data.size() - pos));
        piece.reset(new uint8_t[n]);
        std::memcpy(piece.get(), data.data() + pos, n);
        pos += n;
        s->inputPos = piece.get();
        s->inputCount = int32_t(n);
    };
    // A level stream takes a call without input as the finish request, so
    // its first call carries the first piece; the default compressor's
    // first call goes without.
    if (level >= 0 && !finishing) nextPiece();
    size_t calls = 0;
    for (;;) {
        Check(++calls < kMaxCompressCalls, "the compressor makes progress");
        uint8_t* before = s->outputPos;
        const int32_t r = vek::ZipCompress(s);
        Check(s->outputPos >= before && s->outputPos <= area.get() + areaSize, "output stays in its area");
        out.insert(out.end(), before, s->outputPos);
        if (r == vek::ZIP_OUTPUT_FULL) {
            // The page writer writes the whole area on 2, so all of it must be written.
            Check(s->outputFree == 0 && s->outputPos == area.get() + areaSize, "2 means the area is full");
            newArea();
        } else if (r == vek::ZIP_NEED_INPUT) {
            Check(s->inputCount == 0, "1 means every input byte was taken");
            if (finishing) {
                // Only a default stream that never got a byte may end this way.
                Check(data.empty() && level < 0, "the finish request ends the stream");
                break;
            }
            if (pos == data.size()) {
                finishing = true;
                s->inputPos = nullptr;
                s->inputCount = 0;
                continue;
            }
            nextPiece();
        } else {
            Check(r == vek::ZIP_STREAM_END, "the compressor does not fail on memory it has");
            Check(finishing, "the stream ends only after the finish request");
            Check(vek::ZipCompress(s) == vek::ZIP_STREAM_END, "a finished stream stays finished");
            break;
        }
    }
    vek::ZipDeflateFree(s);
    return out;
}

// Our inflater over the whole stream: the data, or a failure.
inline void CheckInflatesBack(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& data) {
    vek::ZipInflateState* s = vek::ZipInflateCreate();
    Check(s != nullptr, "inflater state allocated");
    std::vector<uint8_t> out(data.size() + 1);
    s->inputPos = stream.data();
    s->inputCount = int32_t(stream.size());
    s->outputPos = out.data();
    s->outputFree = int32_t(out.size());
    const int32_t r = vek::ZipInflate(s);
    const size_t got = size_t(s->outputPos - out.data());
    vek::ZipInflateFree(s);
    Check(r == vek::ZIP_STREAM_END, "our inflater reads the stream to its end");
    Check(got == data.size() && (got == 0 || std::memcmp(out.data(), data.data(), got) == 0),
          "our inflater gives the data back");
}

#ifdef VEK_FUZZ_ZLIB
inline void CheckZlibInflatesBack(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(data.size() + 1);
    uLongf got = uLongf(out.size());
    const int r = uncompress(out.data(), &got, stream.data(), uLong(stream.size()));
    Check(r == Z_OK, "zlib reads the stream");
    Check(got == data.size() && (got == 0 || std::memcmp(out.data(), data.data(), got) == 0),
          "zlib gives the data back");
}
#endif

// The data of a compress target's input: the bytes after the decisions,
// repeated up to maxData, every copy but the first with one byte changed
// so that copies stop at different places.
inline std::vector<uint8_t> RepeatedData(const Decisions& in, uint8_t repeat, size_t maxData) {
    std::vector<uint8_t> data;
    const size_t copies = 1 + repeat % 16;
    for (size_t c = 0; c < copies && (c == 0 || data.size() + in.size <= maxData); c++) {
        const size_t start = data.size();
        data.insert(data.end(), in.data, in.data + in.size);
        if (c > 0 && in.size > 0) data[start + (c * 7919) % in.size] ^= uint8_t(c);
    }
    return data;
}

}  // namespace fuzzing
