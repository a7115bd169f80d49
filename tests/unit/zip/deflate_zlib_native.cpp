// Streams of the compressor against zlib: every stream inflates (Adler-32
// included) to its input with the expected block count, and on the corpus
// rows the fast path writes exactly the reference bytes.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

#include "deflate_support.h"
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
// each behind a filter byte 0; empty when libpng cannot read the file.
bool ReadRows(const std::string& path, std::vector<Bytes>* rows) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    // Declared before setjmp: a read error jumps back past anything made after it.
    std::vector<Bytes> image;
    std::vector<png_bytep> pointers;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        png_set_strip_alpha(png);
        if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        image.assign(height, Bytes(rowBytes + 1, 0));
        for (auto& row : image) pointers.push_back(row.data() + 1);
        png_read_image(png, pointers.data());
        *rows = std::move(image);
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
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
