// Shared pieces of the conformance suite: the driver loaded as a host loads
// it, the corpus on disk, PNG chunk walking with CRC checks, and decoding a
// whole page through the driver.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/driver_host.h"
#include "common/page_session.h"

namespace conformance {

// The driver module, loaded once for the whole suite; fails the test that
// first needs it when it cannot be loaded.
const vekhost::DriverHost* Driver();

// The PngSuite directory, or "" when the corpus is absent.
std::string PngSuiteDir();
// File names (no directory) of every .png in the PngSuite directory, sorted.
std::vector<std::string> PngSuiteFiles();

#define VEK_REQUIRE_CORPUS()                                                                   \
    do {                                                                                       \
        if (conformance::PngSuiteDir().empty())                                                \
            GTEST_SKIP() << "PNG corpus not found at " VEK_CORPUS_DIR "; skipping corpus tests"; \
    } while (0)

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out);

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
    uint32_t storedCrc = 0;
    uint32_t computedCrc = 0;  // over type and data
};

// Walks the chunks after the signature; false (with *why) when the file is
// not framed as PNG (bad signature, a chunk running past the end, bytes
// after IEND).
bool ParseChunks(const std::vector<uint8_t>& file, std::vector<Chunk>& chunks, std::string* why);

uint32_t BigEndian32(const uint8_t* p);

// A whole page through the driver: tags and every row, read one row at a
// time. Returns 0 or the code of the step that failed; `rows` holds the rows
// delivered complete before it. When `checkEnd` is set, a read past the last
// row must come back empty and then fail with -4522 (any other result is -1).
int32_t DecodeWithDriver(const std::string& name, const IOFns* io, vekhost::PageFormat& format,
                         std::vector<uint8_t>& rows, bool checkEnd = true);

// A file name in the test's temporary directory, unique to this process.
std::string TempPath(const std::string& leaf);

}  // namespace conformance
