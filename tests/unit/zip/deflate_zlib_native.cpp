// Streams of the compressor against zlib: every stream inflates (Adler-32
// included) to its input with the expected block count, and on the corpus
// rows the fast path writes exactly the reference bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

#include "deflate_support.h"
#include "support/libpng_rows.h"
#include "zip/zip.h"

namespace vek {
namespace {

using Bytes = std::vector<uint8_t>;

struct ZlibResult {
    int status = Z_OK;
    int blocks = 0;
    Bytes data;
};

// Inflates block by block (Z_BLOCK) to count blocks; Z_STREAM_END comes only
// with a matching Adler-32.
ZlibResult ZlibInflate(const Bytes& stream) {
    ZlibResult r;
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    std::vector<uint8_t> area(1 << 16);
    for (;;) {
        z.next_out = area.data();
        z.avail_out = uInt(area.size());
        int status = inflate(&z, Z_BLOCK);
        r.data.insert(r.data.end(), area.data(), z.next_out);
        if ((z.data_type & 128) && !(z.data_type & 64)) r.blocks++;  // stopped at the end of a block
        if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR)) {
            r.status = status;
            break;
        }
        if (status == Z_BUF_ERROR && z.avail_in == 0) {
            r.status = status;
            break;
        }
    }
    inflateEnd(&z);
    return r;
}

Bytes Compress(const Bytes& input, bool reference, std::vector<size_t> pieces = {}) {
    deflate_test::CompressOptions options;
    options.reference = reference;
    options.pieces = std::move(pieces);
    auto out = deflate_test::CompressWith(input, options);
    EXPECT_EQ(out.result, ZIP_STREAM_END) << out.failure;
    return out.bytes;
}

TEST(DeflateZlib, StreamsInflateWithTheExpectedBlocks) {
    struct Case {
        std::string name;
        Bytes input;
        int blocks;
    };
    const std::vector<Case> cases = {
        {"abc", Bytes{'a', 'b', 'c'}, 1},
        {"one block", deflate_test::RepetitiveBytes(32768, 1), 1},
        {"one byte more", deflate_test::RepetitiveBytes(32769, 1), 2},
        {"random", deflate_test::RandomBytes(400000, 2), 13},
        {"small alphabet", deflate_test::RandomBytes(100000, 3, 2), 4},
        {"repetitive", deflate_test::RepetitiveBytes(3000000, 4), 92},
        {"one value", Bytes(1 << 20, 0x55), 32},
        {"rows", deflate_test::ImageRows(1024, 256, 3, 5), 25},
    };
    for (const auto& c : cases) {
        ZlibResult r = ZlibInflate(Compress(c.input, false, {1001}));
        EXPECT_EQ(r.status, Z_STREAM_END) << c.name;
        EXPECT_EQ(r.blocks, c.blocks) << c.name;
        EXPECT_TRUE(r.data == c.input) << c.name;
    }
}

// Rows of a PNG as the driver delivers them (alpha stripped, no expansion),
// each behind a filter byte 0; false when libpng cannot read the file.
bool ReadRows(const std::string& path, std::vector<Bytes>* rows) {
    Bytes file;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) file.insert(file.end(), buffer, buffer + n);
        std::fclose(f);
    }
    vek_test_support::LibpngImage image;
    if (file.empty() || !vek_test_support::ReadWithLibpng(file, {}, image).empty()) return false;
    rows->assign(image.height, Bytes(image.rowBytes + 1, 0));
    for (size_t y = 0; y < image.height; y++)
        std::copy_n(image.rows.data() + y * image.rowBytes, image.rowBytes, (*rows)[y].data() + 1);
    return true;
}

std::vector<std::string> PngFiles(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".png") files.push_back(dir + "/" + name);
        }
        closedir(d);
    }
    return files;
}

TEST(DeflateZlib, CorpusRowsMatchTheReferencePathAndInflate) {
    std::vector<std::string> files = PngFiles(std::string(VEK_CORPUS_DIR) + "/pngsuite");
    for (auto& f : PngFiles(std::string(VEK_CORPUS_DIR) + "/bench")) files.push_back(f);
    if (files.empty()) GTEST_SKIP() << "no corpus at " << VEK_CORPUS_DIR;
    int checked = 0;
    for (const auto& file : files) {
        std::vector<Bytes> rows;
        if (!ReadRows(file, &rows) || rows.empty()) continue;  // pngsuite's broken files
        Bytes input;
        std::vector<size_t> pieces;
        for (const auto& row : rows) {
            input.insert(input.end(), row.begin(), row.end());
            pieces.push_back(row.size());
            if (input.size() > (1u << 20)) break;  // a megabyte of each large image is plenty
        }
        const Bytes fast = Compress(input, false, pieces);
        ZlibResult r = ZlibInflate(fast);
        EXPECT_EQ(r.status, Z_STREAM_END) << file;
        EXPECT_TRUE(r.data == input) << file;
        EXPECT_TRUE(fast == Compress(input, true, pieces)) << file;
        checked++;
    }
    EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace vek
