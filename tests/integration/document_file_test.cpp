// Documents on local files through the driver's own I/O table, as a host
// that sets no table of its own uses them: open, create when allowed, and
// replace when existing files are excluded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "driver_fixture.h"

namespace drivertest {
namespace {

namespace fs = std::filesystem;

// Runs document open and close against real files in a temporary directory named after the running
// test. SetUp makes the instance and never calls SetIOFns, so the table the driver starts with
// does the work. A test puts a file in place if it needs one, calls Prepare to write name and
// parameters into the instance's tag list, then calls DocOpen, which reads them. Results are
// checked in three places: the return code, the instance's fields, and the file left on disk.
class DocumentFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TheDriver().error.empty()) << TheDriver().error;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / (std::string("vekpng-doc-") + info->name());
        std::error_code ec;
        // Clears what an aborted run may have left: create_directories returns false for a
        // directory that already exists, which would fail the assertion below.
        fs::remove_all(dir, ec);
        ASSERT_TRUE(fs::create_directories(dir));
        ASSERT_EQ(TheDriver().New(&instance), 0);  // the driver's own table
        tags = TheDriver().DocTags(instance);
    }
    void TearDown() override {
        // Free comes before the directory is removed, because a failed test may leave its file
        // open and Windows does not normally delete open files.
        if (instance) TheDriver().Free(instance);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Prepare(const fs::path& file, int32_t openFlags, int32_t fileFormat = VEKPNG_FORMAT_CODE) {
        SetNameW(tags, file.u16string());
        DocParams p;
        p.fileFormat = fileFormat;
        p.openFlags = openFlags;
        SetParams(tags, p);
    }
    static void WriteFile(const fs::path& file, const std::vector<uint8_t>& bytes) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    fs::path dir;
    PngInstance* instance = nullptr;
    VektTagList tags = nullptr;
};

TEST_F(DocumentFileTest, ExistingFileIsOpenedAndMeasured) {
    fs::path file = dir / "tiny.png";
    WriteFile(file, TinyPng());
    Prepare(file, 0);
    ASSERT_EQ(TheDriver().DocOpen(instance), 0);
    // The position stands just behind the 8 signature bytes, while endMark is the whole length, 20
    // for TinyPng.
    EXPECT_EQ(instance->position, 8);
    EXPECT_EQ(instance->endMark, int32_t(TinyPng().size()));
    EXPECT_EQ(TheDriver().DocClose(instance), 0);
}

TEST_F(DocumentFileTest, MissingFileFailsWithoutCreateFlag) {
    fs::path file = dir / "missing.png";
    Prepare(file, 0);
    int32_t result = TheDriver().DocOpen(instance);
    EXPECT_LT(result, 0);
    EXPECT_EQ(TheDriver().Error(instance), result);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(TheDriver().PageCount(instance), 1);
}

TEST_F(DocumentFileTest, MissingFileIsCreatedForThePngFormatOnly) {
    fs::path other = dir / "other.png";
    Prepare(other, VEKPNG_OPEN_CREATE, 0x120000);
    EXPECT_EQ(TheDriver().DocOpen(instance), VEK_E_UNSUPPORTED);
    EXPECT_FALSE(fs::exists(other));

    fs::path file = dir / "new.png";
    Prepare(file, VEKPNG_OPEN_CREATE);
    ASSERT_EQ(TheDriver().DocOpen(instance), 0);
    EXPECT_EQ(TheDriver().PageCount(instance), 0);
    ASSERT_EQ(TheDriver().DocClose(instance), 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(DocumentFileTest, ExcludingExistingFilesReplacesThem) {
    fs::path file = dir / "old.png";
    WriteFile(file, TinyPng());
    Prepare(file, VEKPNG_OPEN_NO_EXISTING);
    EXPECT_EQ(TheDriver().DocOpen(instance), VEK_E_OPEN_FAILED);
    EXPECT_EQ(fs::file_size(file), TinyPng().size());

    // The same instance is used again after the refused open. With both flags the 20-byte file is
    // replaced, and since neither open nor close writes anything, it ends at 0 bytes.
    Prepare(file, VEKPNG_OPEN_CREATE | VEKPNG_OPEN_NO_EXISTING);
    ASSERT_EQ(TheDriver().DocOpen(instance), 0);
    EXPECT_EQ(TheDriver().PageCount(instance), 0);
    ASSERT_EQ(TheDriver().DocClose(instance), 0);
    EXPECT_EQ(fs::file_size(file), 0u);
}

}  // namespace
}  // namespace drivertest
