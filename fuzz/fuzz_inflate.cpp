// libFuzzer target for the decoder. The first two bytes choose how the
// rest, a zlib stream, is cut into input pieces and how large each output
// area is; the stream is then decoded twice, with the fast loop and step by
// step, and the two must agree on every call's result, every call's output
// and the final result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "zip/inflate_state.h"
#include "zip/zip.h"

namespace {

struct Call {
    int32_t result;
    int32_t delivered;
};

struct Run {
    std::vector<uint8_t> output;
    std::vector<Call> calls;
};

Run Decode(const uint8_t* data, size_t size, uint8_t pieceSeed, uint8_t areaSeed, bool stepwise) {
    constexpr size_t OUTPUT_LIMIT = 4 << 20;  // keeps expanding inputs fast
    Run run;
    vek::ZipInflateState* s = vek::ZipInflateCreate();
    if (!s) std::abort();
    fuzzing::Sizes pieces{pieceSeed * 2654435761u + 1};
    fuzzing::Sizes areas{areaSeed * 2246822519u + 7};
    // Fresh allocations for every piece and area, so that reading back into
    // an old piece or past an area shows under the sanitizers.
    std::unique_ptr<uint8_t[]> piece;
    uint32_t areaSize = areas.Next(65536);
    std::unique_ptr<uint8_t[]> area(new uint8_t[areaSize]);
    s->outputPos = area.get();
    s->outputFree = int32_t(areaSize);
    size_t pos = 0;
    while (run.output.size() < OUTPUT_LIMIT) {
        uint8_t* before = s->outputPos;
        const int32_t r = stepwise ? vek::ZipInflateStepwise(s) : vek::ZipInflate(s);
        run.output.insert(run.output.end(), before, s->outputPos);
        run.calls.push_back({r, int32_t(s->outputPos - before)});
        if (r == vek::ZIP_NEED_INPUT) {
            if (pos == size) break;
            const size_t n = pieces.Next(uint32_t(size - pos));
            piece.reset(new uint8_t[n]);
            std::memcpy(piece.get(), data + pos, n);
            pos += n;
            s->inputPos = piece.get();
            s->inputCount = int32_t(n);
        } else if (r == vek::ZIP_OUTPUT_FULL) {
            areaSize = areas.Next(65536);
            area.reset(new uint8_t[areaSize]);
            s->outputPos = area.get();
            s->outputFree = int32_t(areaSize);
        } else {
            break;
        }
    }
    vek::ZipInflateFree(s);
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const Run fast = Decode(data + 2, size - 2, data[0], data[1], false);
    const Run slow = Decode(data + 2, size - 2, data[0], data[1], true);
    if (fast.calls.size() != slow.calls.size() || fast.output != slow.output) std::abort();
    for (size_t i = 0; i < fast.calls.size(); i++)
        if (fast.calls[i].result != slow.calls[i].result || fast.calls[i].delivered != slow.calls[i].delivered)
            std::abort();
    return 0;
}
