// Pieces of the compressor tests that need the native peers: zlib's
// inflate, block by block, and the corpus rows as libpng reads them.
#pragma once

#include <dirent.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/libpng_rows.h"

namespace vek {
namespace zlib_test {

using Bytes = std::vector<uint8_t>;

struct ZlibResult {
    int status = Z_OK;
    int blocks = 0;
    Bytes data;
};

// Inflates block by block (Z_BLOCK) to count blocks; Z_STREAM_END comes only
// with a matching Adler-32.
inline ZlibResult ZlibInflate(const Bytes& stream) {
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

// Rows of a PNG as the driver delivers them (alpha stripped, no expansion),
// each behind a filter byte 0; false when libpng cannot read the file.
inline bool ReadRows(const std::string& path, std::vector<Bytes>* rows) {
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

inline std::vector<std::string> PngFiles(const std::string& dir) {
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

}  // namespace zlib_test
}  // namespace vek
