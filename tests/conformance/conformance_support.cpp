/*
 * Gives the conformance tests their shared ground: one loaded driver, the corpus files, an
 * independent reading of PNG chunks, and a full decode through the driver. The chunk parser and
 * its CRC work on raw bytes without the driver, so a test can hold the driver's results against
 * them. The decode opens a page session on the shared driver, reads the format, then pulls rows
 * until the height is reached or a step fails.
 */
#include "conformance/conformance_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <process.h>
#define VEK_GETPID _getpid
#else
#include <unistd.h>
#define VEK_GETPID getpid
#endif

namespace conformance {

// The statics make the load happen once, on the first call. A failed load is kept, so each later
// call adds a test failure with the same text and returns null, which callers have to handle.
const vekhost::DriverHost* Driver() {
    static vekhost::DriverHost driver;
    static std::string error;
    static bool loaded = vekhost::LoadDriver(driver, &error);
    if (!loaded) {
        ADD_FAILURE() << "cannot load the driver module: " << error;
        return nullptr;
    }
    return &driver;
}

// Empty when the directory is absent; the error_code form keeps a missing corpus from throwing.
std::string PngSuiteDir() {
    std::string dir = std::string(VEK_CORPUS_DIR) + "/pngsuite";
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir : std::string();
}

std::vector<std::string> PngSuiteFiles() {
    std::vector<std::string> names;
    std::string dir = PngSuiteDir();
    if (dir.empty()) return names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
    }
    // Directory iteration has no specified order; sorting keeps runs comparable.
    std::sort(names.begin(), names.end());
    return names;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The complement on entry undoes the one on exit, so passing an earlier result as crc continues
// that checksum over the next bytes.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static uint32_t table[256];
    static bool built = false;
    if (!built) {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        built = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < size; i++) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool ParseChunks(const std::vector<uint8_t>& file, std::vector<Chunk>& chunks, std::string* why) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    chunks.clear();
    if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
        if (why) *why = "bad signature";
        return false;
    }
    size_t pos = 8;
    while (pos < file.size()) {
        if (file.size() - pos < 12) {
            if (why) *why = "truncated chunk at offset " + std::to_string(pos);
            return false;
        }
        uint32_t length = BigEndian32(&file[pos]);
        // At least 12 bytes remain here, so the subtraction cannot wrap. With exactly 12 left,
        // length 0 passes and length 1 is refused.
        if (length > file.size() - pos - 12) {
            if (why) *why = "chunk at offset " + std::to_string(pos) + " runs past the end";
            return false;
        }
        Chunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        chunk.data.assign(file.begin() + long(pos + 8), file.begin() + long(pos + 8 + length));
        chunk.storedCrc = BigEndian32(&file[pos + 8 + length]);
        // The CRC covers type and data but not the length field. A mismatch does not fail the
        // parse; both values are kept for the caller to compare.
        chunk.computedCrc = Crc32(&file[pos + 4], 4 + size_t(length));
        chunks.push_back(std::move(chunk));
        pos += 12 + size_t(length);
        if (chunks.back().type == "IEND" && pos != file.size()) {
            if (why) *why = "bytes after IEND";
            return false;
        }
    }
    return true;
}

int32_t DecodeWithDriver(const std::string& name, const IOFns* io, vekhost::PageFormat& format,
                         std::vector<uint8_t>& rows, bool checkEnd) {
    const vekhost::DriverHost* driver = Driver();
    rows.clear();
    if (!driver) return VEK_E_GENERAL;
    vekhost::PageSession session;
    int32_t status = vekhost::OpenPageForReading(*driver, name, io, session);
    if (status != 0) return status;
    status = vekhost::ReadPageFormat(session, format);
    const uint64_t rowBytes = vekhost::RowBytes(format);
    if (status == 0 && rowBytes > (1u << 26)) status = VEK_E_UNSUPPORTED;
    // Row by row, growing as rows come: a header may announce far more rows
    // than the file holds, and the test's bound is on what is delivered.
    const uint64_t bound = uint64_t(1) << 28;
    // Reserves 16 MiB at most. With 4000-byte rows and a height of 1000000, 67108 rows fit under
    // the bound and the next ends the loop as unsupported.
    if (status == 0) rows.reserve(size_t(std::min(rowBytes * format.height, uint64_t(1) << 24)));
    for (uint32_t y = 0; status == 0 && y < format.height; y++) {
        if (rows.size() + rowBytes > bound) {
            status = VEK_E_UNSUPPORTED;
            break;
        }
        rows.resize(rows.size() + size_t(rowBytes));
        status = vekhost::ReadRows(session, rows.data() + rows.size() - size_t(rowBytes), uint32_t(rowBytes));
        // Drops the row that failed, so rows holds only rows read successfully.
        if (status != 0) rows.resize(rows.size() - size_t(rowBytes));
    }
    if (status == 0 && checkEnd) {
        auto read = vekhost::Entry<VekPngPageReadFn>(*driver, VEKIF_PAGE_READ);
        uint8_t extra[16];
        int32_t n = read(session.page, extra, sizeof extra);
        // One zero-byte read is tolerated after the last row; the end must then show as -1 with
        // the no-more-data error.
        if (n == 0) n = read(session.page, extra, sizeof extra);
        if (n != -1 || vekhost::LastError(session) != VEK_E_NO_MORE_DATA) status = VEK_E_GENERAL;
    }
    vekhost::CloseSession(session);
    return status;
}

std::string TempPath(const std::string& leaf) {
    std::string dir = testing::TempDir();
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    // The process id keeps test processes running side by side off each other's files; within one
    // process the same leaf gives the same path.
    return dir + "vekpng-conformance-" + std::to_string(VEK_GETPID()) + "-" + leaf;
}

}  // namespace conformance
