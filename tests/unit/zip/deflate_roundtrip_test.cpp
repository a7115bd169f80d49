// Streams of the compressor decode with the engine's own inflate to the
// bytes that went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deflate_support.h"
#include "zip/zip.h"

namespace vek {
namespace {

using Bytes = std::vector<uint8_t>;

// Decodes a whole stream as the page reader does: through the handle, in
// 8192-byte areas.
bool InflateAll(const Bytes& stream, Bytes* out) {
    ZipStream handle{};
    handle.state = ZipInflateCreate();
    if (!handle.state) return false;
    uint8_t area[8192];
    ZipSetOutput(&handle, area, sizeof(area));
    ZipSetInput(&handle, stream.data(), int32_t(stream.size()));
    bool ok = false;
    for (int32_t guard = 0; guard < 100000; guard++) {
        int32_t r = ZipInflateStream(&handle);
        if (r == ZIP_OUTPUT_FULL || r == ZIP_STREAM_END) {
            out->insert(out->end(), area, handle.outputPos);
            ZipSetOutput(&handle, area, sizeof(area));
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

// Compresses as the page writer does: through the handle, in pieces of
// `piece` bytes and output areas of `areaSize`.
Bytes CompressThroughHandle(const Bytes& input, size_t piece, int32_t areaSize) {
    ZipStream handle{};
    handle.state = ZipDeflateCreate();
    Bytes out;
    if (!handle.state) return out;
    Bytes area(static_cast<size_t>(areaSize));
    ZipSetOutput(&handle, area.data(), areaSize);
    auto run = [&](const uint8_t* bytes, size_t count) {
        ZipSetInput(&handle, bytes, int32_t(count));
        for (;;) {
            const int32_t r = ZipCompressStream(&handle);
            if (r != ZIP_OUTPUT_FULL) {
                if (r == ZIP_STREAM_END) out.insert(out.end(), area.data(), handle.outputPos);
                return r;
            }
            out.insert(out.end(), area.begin(), area.end());
            ZipSetOutput(&handle, area.data(), areaSize);
        }
    };
    for (size_t at = 0; at < input.size(); at += piece) {
        if (run(input.data() + at, std::min(piece, input.size() - at)) != ZIP_NEED_INPUT) return Bytes{};
    }
    if (run(nullptr, 0) != ZIP_STREAM_END) out.clear();
    ZipDeflateFree(&handle);
    return out;
}

TEST(DeflateRoundTrip, TheHandleCarriesAreasInAndPositionsOut) {
    const Bytes input = deflate_test::ImageRows(300, 200, 3, 9);
    deflate_test::CompressOptions options;
    options.pieces = {901};
    options.outputArea = 777;
    const auto direct = deflate_test::CompressWith(input, options);
    ASSERT_EQ(direct.result, ZIP_STREAM_END);
    EXPECT_TRUE(CompressThroughHandle(input, 901, 777) == direct.bytes);
    Bytes decoded;
    ASSERT_TRUE(InflateAll(direct.bytes, &decoded));
    EXPECT_TRUE(decoded == input);

    ZipStream empty{};
    EXPECT_EQ(ZipInflateStream(&empty), ZIP_E_INVALID);
    EXPECT_EQ(ZipCompressStream(&empty), ZIP_E_INVALID);
    EXPECT_EQ(ZipInflateStream(nullptr), ZIP_E_INVALID);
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
