// A scratch directory per test, and plain file helpers that do not go
// through the code under test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace vektest {

namespace fs = std::filesystem;

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / ("vekio-" + std::to_string(stamp) + "-" + std::to_string(++serial));
        ASSERT_TRUE(fs::create_directories(dir_));
    }
    void TearDown() override {
        std::error_code ignored;
        // Read-only marks would stop the clean-up on Windows.
        for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored)) {
            vek::PlatformFileSetReadOnly(entry.path().u16string().c_str(), false);
        }
        fs::remove_all(dir_, ignored);
    }

    // Whether the system refuses writes to a file marked read-only. Wine run
    // by root does not: it keeps the mark in the file mode, which root may
    // ignore.
    bool ReadOnlyMarksAreEnforced() const {
        const fs::path probe = dir_ / "read-only-probe";
        Put(probe, "p");
        vek::PlatformFileSetReadOnly(probe.u16string().c_str(), true);
        vek::PlatformFile file = vek::PlatformFileOpen(probe.u16string().c_str(), vek::PLATFORM_GENERIC_WRITE, 3);
        if (file != vek::PLATFORM_NO_FILE) vek::PlatformFileClose(file);
        vek::PlatformFileSetReadOnly(probe.u16string().c_str(), false);
        std::error_code ignored;
        fs::remove(probe, ignored);
        return file == vek::PLATFORM_NO_FILE;
    }

    fs::path Path(const std::string& leaf) const { return dir_ / leaf; }
    std::u16string Wide(const std::string& leaf) const { return Path(leaf).u16string(); }

    static void Put(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << path;
    }
    static std::string Get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir_;
};

}  // namespace vektest
