// Whole documents in memory streams: every corpus file put into a "mem:"
// stream reads through the driver exactly as it reads from disk, and a page
// the driver writes to a "mem:" stream is the file it writes to disk, byte
// for byte. The driver reaches the streams through its own table, loading
// the memory-stream module beside it; the test fills and empties them with
// the module's own functions.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "conformance/conformance_support.h"
#include "conformance/write_cases.h"
#include "integration/ram_module.h"

namespace conformance {
namespace {

struct CorpusFile {
    std::string path;
    std::string leaf;
};

// The .png files of a directory, sorted, their leaves behind `prefix`.
void AddFiles(const std::string& dir, const std::string& prefix, std::vector<CorpusFile>& files) {
    std::error_code ec;
    std::vector<std::string> leaves;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().extension() == ".png") leaves.push_back(entry.path().filename().string());
    }
    std::sort(leaves.begin(), leaves.end());
    for (const std::string& leaf : leaves) files.push_back({dir + "/" + leaf, prefix + leaf});
}

// Every .png of the generated corpus, and of PngSuite and the benchmark
// images when they are there.
std::vector<CorpusFile> CorpusFiles() {
    std::vector<CorpusFile> files;
    AddFiles(VEK_GENERATED_CORPUS_DIR, "generated-", files);
    AddFiles(std::string(VEK_CORPUS_DIR) + "/pngsuite", "", files);
    AddFiles(std::string(VEK_CORPUS_DIR) + "/bench", "bench-", files);
    return files;
}

TEST(MemoryStreamCorpus, EveryFileReadsFromMemoryAsFromDisk) {
    ASSERT_TRUE(ramtest::Ram().ok()) << ramtest::Ram().error;
    const std::vector<CorpusFile> files = CorpusFiles();
    ASSERT_GT(files.size(), 100u);
    for (const CorpusFile& file : files) {
        SCOPED_TRACE(file.leaf);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadFileBytes(file.path, bytes));
        const std::string name = "mem:corpus/" + file.leaf;
        ASSERT_EQ(ramtest::Put(name, bytes), 0);

        vekhost::PageFormat fromDisk, fromMemory;
        std::vector<uint8_t> diskRows, memoryRows;
        const int32_t diskCode = DecodeWithDriver(file.path, nullptr, fromDisk, diskRows);
        const int32_t memoryCode = DecodeWithDriver(name, nullptr, fromMemory, memoryRows);
        EXPECT_EQ(memoryCode, diskCode);
        EXPECT_EQ(fromMemory.width, fromDisk.width);
        EXPECT_EQ(fromMemory.height, fromDisk.height);
        EXPECT_EQ(fromMemory.bitsPerSample, fromDisk.bitsPerSample);
        EXPECT_EQ(fromMemory.samplesPerPixel, fromDisk.samplesPerPixel);
        EXPECT_EQ(fromMemory.photometric, fromDisk.photometric);
        EXPECT_EQ(fromMemory.palette, fromDisk.palette);
        EXPECT_EQ(fromMemory.hasResolution, fromDisk.hasResolution);
        EXPECT_TRUE(memoryRows == diskRows) << "rows differ";
        // Reading left the stream as it was.
        EXPECT_TRUE(ramtest::Get(name) == bytes);
        EXPECT_EQ(ramtest::Ram().table->deleteFn(ramtest::Wide(name).c_str(), 0), 0);
    }
}

TEST(MemoryStreamCorpus, PageWrittenToMemoryIsTheFileWrittenToDisk) {
    ASSERT_TRUE(ramtest::Ram().ok()) << ramtest::Ram().error;
    const vekhost::DriverHost* driver = Driver();
    ASSERT_NE(driver, nullptr);
    for (const WriteCase& c : AllWriteCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath(c.name + "-mem.png");
        const std::string name = "mem:written/" + c.name;
        std::remove(path.c_str());
        ASSERT_EQ(vekhost::WritePage(*driver, path, nullptr, c.format, c.rows.data(), c.rows.size()), 0);
        ASSERT_EQ(vekhost::WritePage(*driver, name, nullptr, c.format, c.rows.data(), c.rows.size()), 0);
        std::vector<uint8_t> onDisk;
        ASSERT_TRUE(ReadFileBytes(path, onDisk));
        std::remove(path.c_str());
        const std::vector<uint8_t> inMemory = ramtest::Get(name);
        EXPECT_FALSE(inMemory.empty());
        EXPECT_TRUE(inMemory == onDisk) << inMemory.size() << " bytes in memory, " << onDisk.size() << " on disk";
        // And it reads back from memory as the case's own rows.
        vekhost::PageFormat back;
        std::vector<uint8_t> rows;
        EXPECT_EQ(DecodeWithDriver(name, nullptr, back, rows), 0);
        EXPECT_TRUE(rows == c.rows);
        EXPECT_EQ(ramtest::Ram().table->deleteFn(ramtest::Wide(name).c_str(), 0), 0);
    }
}

// A stream that reaches the module's bound fails the page write with the
// codec's write code, and a second page to the same name, after the bound
// is lifted, is whole.
TEST(MemoryStreamCorpus, PagePastTheBoundFailsAsAFullDisk) {
    ASSERT_TRUE(ramtest::Ram().ok()) << ramtest::Ram().error;
    const vekhost::DriverHost* driver = Driver();
    ASSERT_NE(driver, nullptr);
    const WriteCase c = AllWriteCases().back();
    const std::string name = "mem:bounded";
    ramtest::Ram().setLimit(ramtest::Ram().total() + 64);
    const int32_t status = vekhost::WritePage(*driver, name, nullptr, c.format, c.rows.data(), c.rows.size());
    ramtest::Ram().setLimit(VEK_RAM_DEFAULT_LIMIT);
    EXPECT_LT(status, 0);
    EXPECT_LE(ramtest::Get(name).size(), 64u);
    ASSERT_EQ(vekhost::WritePage(*driver, name, nullptr, c.format, c.rows.data(), c.rows.size()), 0);
    vekhost::PageFormat back;
    std::vector<uint8_t> rows;
    EXPECT_EQ(DecodeWithDriver(name, nullptr, back, rows), 0);
    EXPECT_TRUE(rows == c.rows);
    EXPECT_EQ(ramtest::Ram().table->deleteFn(ramtest::Wide(name).c_str(), 0), 0);
}

}  // namespace
}  // namespace conformance
