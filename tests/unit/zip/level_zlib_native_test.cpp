// The level compressor's streams against zlib: every level's stream of
// synthetic data and of the corpus rows inflates (Adler-32 included) to its
// input, and the fast path writes the reference bytes on the rows.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "deflate_support.h"
#include "zip/zip.h"
#include "zlib_support_native.h"

namespace vek {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes CompressAt(const Bytes& input, int32_t level, bool reference, const std::vector<size_t>& pieces = {}) {
    deflate_test::CompressOptions options;
    options.level = level;
    options.reference = reference;
    options.pieces = pieces;
    auto out = deflate_test::CompressWith(input, options);
    EXPECT_EQ(out.result, ZIP_STREAM_END) << out.failure;
    return out.bytes;
}

TEST(LevelZlib, EveryLevelInflates) {
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"empty", Bytes{}},
        {"abc", Bytes{'a', 'b', 'c'}},
        {"random", deflate_test::RandomBytes(200000, 2)},
        {"small alphabet", deflate_test::RandomBytes(100000, 3, 2)},
        {"repetitive", deflate_test::RepetitiveBytes(700000, 4)},
        {"one value", Bytes(1 << 20, 0x55)},
        {"rows", deflate_test::ImageRows(1024, 256, 3, 5)},
    };
    for (const auto& input : inputs) {
        for (int32_t level = 0; level <= 12; level++) {
            zlib_test::ZlibResult r = zlib_test::ZlibInflate(CompressAt(input.second, level, false, {1001}));
            EXPECT_EQ(r.status, Z_STREAM_END) << input.first << " level " << level;
            EXPECT_TRUE(r.data == input.second) << input.first << " level " << level;
        }
    }
}

// The rows of every sixteenth file of the generated corpus (its small images
// cover every layout), and of the benchmark images when they are there.
TEST(LevelZlib, CorpusRowsInflateAndMatchTheReferencePath) {
    std::vector<std::string> generated = zlib_test::PngFiles(VEK_GENERATED_CORPUS_DIR);
    ASSERT_FALSE(generated.empty()) << "no generated corpus at " << VEK_GENERATED_CORPUS_DIR;
    std::sort(generated.begin(), generated.end());
    std::vector<std::string> files = zlib_test::PngFiles(std::string(VEK_CORPUS_DIR) + "/bench");
    for (size_t i = 0; i < generated.size(); i += 16) files.push_back(generated[i]);
    for (const auto& file : files) {
        std::vector<Bytes> rows;
        if (!zlib_test::ReadRows(file, &rows) || rows.empty()) continue;
        Bytes input;
        std::vector<size_t> pieces;
        for (const auto& row : rows) {
            input.insert(input.end(), row.begin(), row.end());
            pieces.push_back(row.size());
            if (input.size() > (1u << 18)) break;  // a quarter megabyte of each image
        }
        for (int32_t level : {1, 4, 6, 9, 12}) {
            const Bytes fast = CompressAt(input, level, false, pieces);
            zlib_test::ZlibResult r = zlib_test::ZlibInflate(fast);
            EXPECT_EQ(r.status, Z_STREAM_END) << file << " level " << level;
            EXPECT_TRUE(r.data == input) << file << " level " << level;
            EXPECT_TRUE(fast == CompressAt(input, level, true)) << file << " level " << level;
        }
    }
}

}  // namespace
}  // namespace vek
