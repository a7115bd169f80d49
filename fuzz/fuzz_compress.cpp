// Fuzz target for the compressor. The first bytes choose how the data is cut
// into input pieces, how large each output area is, and how often the data
// is repeated (so that streams reach past one 32 KB block and long
// distances); the rest is the data. It is compressed as the page writer
// drives the compressor, once on the fast path and once on the reference
// path with other pieces and areas, and:
//   - every call keeps to the protocol (all input taken on 1, the area full
//     on 2, the end only after the finish request);
//   - both runs give the same bytes;
//   - our inflater, and zlib where the build has it, give the data back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "zip/deflate_state.h"
#include "zip/inflate_state.h"
#include "zip/zip.h"

#ifdef VEK_FUZZ_ZLIB
#include <zlib.h>
#endif

namespace {

using fuzzing::Check;

// Four blocks: enough for every block boundary and the longest distances,
// and one input stays at a few milliseconds on both paths.
constexpr size_t kMaxData = 4u << 15;
// No stream needs more calls than this; more means the compressor is stuck.
constexpr size_t kMaxCalls = 1u << 22;

struct Schedule {
    fuzzing::Sizes pieces;
    fuzzing::Sizes areas;
    uint32_t maxArea;  // 1 .. 64K
};

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, Schedule schedule, bool reference) {
    vek::ZipDeflateState* s = vek::ZipDeflateCreate();
    Check(s != nullptr, "compressor state allocated");
    s->referencePath = reference ? 1 : 0;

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
    size_t calls = 0;
    for (;;) {
        Check(++calls < kMaxCalls, "the compressor makes progress");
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
                // Only a stream that never got a byte may end this way.
                Check(data.empty(), "the finish request ends the stream");
                break;
            }
            if (pos == data.size()) {
                finishing = true;
                s->inputPos = nullptr;
                s->inputCount = 0;
                continue;
            }
            const size_t n = schedule.pieces.Next(uint32_t(data.size() - pos));
            piece.reset(new uint8_t[n]);
            std::memcpy(piece.get(), data.data() + pos, n);
            pos += n;
            s->inputPos = piece.get();
            s->inputCount = int32_t(n);
        } else {
            Check(r == vek::ZIP_STREAM_END, "the compressor does not fail on memory it has");
            Check(finishing, "the stream ends only after the finish request");
            break;
        }
    }
    vek::ZipDeflateFree(s);
    return out;
}

// Our inflater over the whole stream: the data, or a failure.
void CheckInflatesBack(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& data) {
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
    Check(got == data.size() && std::memcmp(out.data(), data.data(), got) == 0, "our inflater gives the data back");
}

#ifdef VEK_FUZZ_ZLIB
void CheckZlibInflatesBack(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(data.size() + 1);
    uLongf got = uLongf(out.size());
    const int r = uncompress(out.data(), &got, stream.data(), uLong(stream.size()));
    Check(r == Z_OK, "zlib reads the stream");
    Check(got == data.size() && std::memcmp(out.data(), data.data(), got) == 0, "zlib gives the data back");
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzzing::Decisions in{bytes, size};
    const uint8_t pieceSeed = in.Byte();
    const uint8_t areaSeed = in.Byte();
    const uint8_t repeat = in.Byte();
    const uint8_t areaBits = in.Byte();

    // The data is the rest, repeated; every copy but the first has one byte
    // changed, so that matches stop at different places.
    std::vector<uint8_t> data;
    const size_t copies = 1 + repeat % 16;
    for (size_t c = 0; c < copies && (c == 0 || data.size() + in.size <= kMaxData); c++) {
        const size_t start = data.size();
        data.insert(data.end(), in.data, in.data + in.size);
        if (c > 0 && in.size > 0) data[start + (c * 7919) % in.size] ^= uint8_t(c);
    }

    const uint32_t maxArea = 1u << (1 + areaBits % 16);
    const Schedule fast{{pieceSeed * 2654435761u + 1}, {areaSeed * 2246822519u + 7}, maxArea};
    // The reference run cuts differently: the bytes may not depend on the cuts.
    const Schedule reference{{areaSeed * 2654435761u + 3}, {pieceSeed * 2246822519u + 5}, 1u << 16};
    const std::vector<uint8_t> streamFast = Compress(data, fast, false);
    const std::vector<uint8_t> streamReference = Compress(data, reference, true);
    Check(streamFast == streamReference, "fast and reference paths give the same bytes");
    if (data.empty()) return 0;
    CheckInflatesBack(streamFast, data);
#ifdef VEK_FUZZ_ZLIB
    CheckZlibInflatesBack(streamFast, data);
#endif
    return 0;
}
