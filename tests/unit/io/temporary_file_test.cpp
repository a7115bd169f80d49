// Private temporary files: each a file of its own, read back as written,
// reachable by no name while it is open (POSIX) or gone with its handle
// (Windows).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/temporary_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace vek {
namespace {

// Writes a different text to each of two files while both are open, then rewinds, reads back and
// closes them one at a time. Since both are written before either is read, two handles onto one
// shared file would give back the wrong text.
TEST(TemporaryFiles, EachHoldsWhatWasWrittenToItAndHasNoName) {
    PlatformFile files[2] = {PlatformTemporaryFile(), PlatformTemporaryFile()};
    const std::string texts[2] = {"the first file's bytes", "the second's"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(files[i], PLATFORM_NO_FILE);
        uint32_t done = 0;
        ASSERT_TRUE(PlatformFileWrite(files[i], texts[i].data(), uint32_t(texts[i].size()), &done));
        EXPECT_EQ(done, texts[i].size());
    }
    for (int i = 0; i < 2; ++i) {
        // position starts at 1, so the 0 expected below has to come from the seek itself.
        uint32_t position = 1, done = 0;
        ASSERT_TRUE(PlatformFileSeek(files[i], 0, PLATFORM_SEEK_BEGIN, &position));
        EXPECT_EQ(position, 0u);
        char back[64] = {};
        ASSERT_TRUE(PlatformFileRead(files[i], back, sizeof back, &done));
        EXPECT_EQ(std::string(back, done), texts[i]);
#ifdef _WIN32
        wchar_t name[MAX_PATH + 1] = {};
        const DWORD units = GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(files[i]), name, MAX_PATH, 0);
        ASSERT_GT(units, 0u);
        // A buffer that is too small makes the call answer the size it needs, which would exceed
        // MAX_PATH.
        ASSERT_LE(units, DWORD(MAX_PATH));
        EXPECT_TRUE(PlatformFileClose(files[i]));
        EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES) << "the file outlived its handle";
#else
        struct stat info{};
        ASSERT_EQ(fstat(int(files[i]), &info), 0);
        EXPECT_EQ(info.st_nlink, 0u) << "the file has a name";
        // No permission bit may be set for the group or for others.
        EXPECT_EQ(info.st_mode & 0077, 0u);
        EXPECT_TRUE(PlatformFileClose(files[i]));
#endif
    }
}

}  // namespace
}  // namespace vek
