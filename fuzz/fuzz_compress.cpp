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
#include <vector>

#include "compress_driver.h"

namespace {

// Four blocks: enough for every block boundary and the longest distances,
// and one input stays at a few milliseconds on both paths.
constexpr size_t kMaxData = 4u << 15;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzzing::Decisions in{bytes, size};
    const uint8_t pieceSeed = in.Byte();
    const uint8_t areaSeed = in.Byte();
    const uint8_t repeat = in.Byte();
    const uint8_t areaBits = in.Byte();

    const std::vector<uint8_t> data = fuzzing::RepeatedData(in, repeat, kMaxData);

    const uint32_t maxArea = 1u << (1 + areaBits % 16);
    const fuzzing::Schedule fast{{pieceSeed * 2654435761u + 1}, {areaSeed * 2246822519u + 7}, maxArea};
    // The reference run cuts differently: the bytes may not depend on the cuts.
    const fuzzing::Schedule reference{{areaSeed * 2654435761u + 3}, {pieceSeed * 2246822519u + 5}, 1u << 16};
    const std::vector<uint8_t> streamFast = fuzzing::Compress(data, fast, false, -1);
    const std::vector<uint8_t> streamReference = fuzzing::Compress(data, reference, true, -1);
    fuzzing::Check(streamFast == streamReference, "fast and reference paths give the same bytes");
    if (data.empty()) return 0;
    fuzzing::CheckInflatesBack(streamFast, data);
#ifdef VEK_FUZZ_ZLIB
    fuzzing::CheckZlibInflatesBack(streamFast, data);
#endif
    return 0;
}
