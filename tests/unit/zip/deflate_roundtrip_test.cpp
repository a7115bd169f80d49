// Streams of the compressor decode with the engine's own inflate to the
// bytes that went in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deflate_support.h"
#include "zip/inflate_state.h"
#include "zip/zip.h"

namespace vek {
namespace {

using Bytes = std::vector<uint8_t>;

// Decodes a whole stream as the page reader would, in 8192-byte areas.
bool InflateAll(const Bytes& stream, Bytes* out) {
    ZipStream handle{};
    ZipInflateState* state = ZipInflateCreate();
    if (!state) return false;
    handle.state = state;
    uint8_t area[8192];
    state->outputPos = area;
    state->outputFree = sizeof(area);
    state->inputPos = stream.data();
    state->inputCount = int32_t(stream.size());
    bool ok = false;
    for (int32_t guard = 0; guard < 100000; guard++) {
        int32_t r = ZipInflate(state);
        if (r == ZIP_OUTPUT_FULL || r == ZIP_STREAM_END) {
            out->insert(out->end(), area, state->outputPos);
            state->outputPos = area;
            state->outputFree = sizeof(area);
            if (r == ZIP_STREAM_END) {
                ok = true;
                break;
            }
            continue;
        }
        break;  // input ran out before the end, or a data error
    }
    ZipInflateFree(&handle);
    return ok;
}

TEST(DeflateRoundTrip, OwnInflateRestoresTheInput) {
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"one byte", Bytes{42}},
        {"abc", Bytes{'a', 'b', 'c'}},
        {"block", deflate_test::RandomBytes(32768, 1, 7)},
        {"block plus one", deflate_test::RepetitiveBytes(32769, 2)},
        {"random", deflate_test::RandomBytes(300000, 3)},
        {"repetitive", deflate_test::RepetitiveBytes(3000000, 4)},
        {"one value", Bytes(500000, 0)},
        {"rgb rows", deflate_test::ImageRows(800, 300, 3, 5)},
    };
    for (const auto& input : inputs) {
        deflate_test::CompressOptions options;
        options.pieces = {4097};
        auto compressed = deflate_test::CompressWith(input.second, options);
        ASSERT_EQ(compressed.result, ZIP_STREAM_END) << input.first;
        Bytes decoded;
        ASSERT_TRUE(InflateAll(compressed.bytes, &decoded)) << input.first;
        EXPECT_TRUE(decoded == input.second) << input.first;
    }
}

}  // namespace
}  // namespace vek
