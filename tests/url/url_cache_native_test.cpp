// The stand-in's cache trusts only what is the user's own: its directory must
// be a directory of the user's that nobody else may write to, each entry a
// regular file of the user's, and the setting a full path; the default is a
// directory of the user's own. A cache that fails is not used at all: the
// resource is downloaded each time and served all the same.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "io/file_backend.h"
#include "io/io_handle.h"
#include "url/loopback.h"
#include "vekpng/codes.h"

namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> kBytes = urltest::Pattern(5000);

std::vector<uint8_t> ReadWhole(const std::string& url) {
    const std::u16string wide = urltest::Wide(url);
    const int32_t handle = vek::VekFileOpen(wide.c_str(), 0, 0, nullptr, 0);
    std::vector<uint8_t> bytes;
    if (handle <= 0) return bytes;
    uint8_t buffer[4096];
    for (int32_t n; (n = vek::VekFileRead(handle, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    vek::VekFileClose(handle);
    return bytes;
}

std::string Entry() {
    for (const std::string& name : urltest::CacheFiles())
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".entry") == 0)
            return urltest::CacheDirectory() + "/" + name;
    return std::string();
}

class UrlCache : public ::testing::Test {
protected:
    void SetUp() override {
        VEK_REQUIRE_SERVERS();
        urltest::FreshCache();
    }
    void TearDown() override {
        if (!xdgBefore.empty()) setenv("XDG_CACHE_HOME", xdgBefore.c_str(), 1);
        else unsetenv("XDG_CACHE_HOME");
    }
    std::string xdgBefore = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
};

// A first open makes a true entry; someone then replaces its bytes, and
// changes the directory or the entry so that it is no longer the user's own
// alone. The next open must not serve the planted bytes.
TEST_F(UrlCache, EntriesAreServedOnlyFromADirectoryAndFilesOfTheUsersOwn) {
    const bool root = geteuid() == 0;
    const struct {
        const char* what;
        bool needsRoot;
        std::function<bool(const std::string& directory, const std::string& entry)> change;
    } cases[] = {
        {"the directory is writable by others", false,
         [](const std::string& d, const std::string&) { return chmod(d.c_str(), 0777) == 0; }},
        {"the directory is writable by its group", false,
         [](const std::string& d, const std::string&) { return chmod(d.c_str(), 0770) == 0; }},
        {"the directory belongs to another user", true,
         [](const std::string& d, const std::string&) { return chown(d.c_str(), 65534, 65534) == 0; }},
        {"the entry belongs to another user", true,
         [](const std::string&, const std::string& e) { return chown(e.c_str(), 65534, 65534) == 0; }},
        {"the entry is a symbolic link", false,
         [](const std::string& d, const std::string& e) {
             const std::string moved = d + "/../moved-entry";
             return std::rename(e.c_str(), moved.c_str()) == 0 && symlink(moved.c_str(), e.c_str()) == 0;
         }},
    };
    int served = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) continue;  // only root can give a file to another user
        urltest::FreshCache();
        const std::string path = "data/planted-" + std::to_string(++served) + ".bin";
        urltest::Serve(path, kBytes);
        ASSERT_EQ(ReadWhole(urltest::HttpUrl(path)), kBytes);
        const std::string entry = Entry();
        ASSERT_FALSE(entry.empty());
        {
            std::fstream planted(entry, std::ios::in | std::ios::out | std::ios::binary);
            planted.seekp(-7, std::ios::end);
            planted << "PLANTED";
        }
        ASSERT_TRUE(c.change(urltest::CacheDirectory(), entry));
        const std::vector<std::string> before = urltest::CacheFiles();
        EXPECT_EQ(ReadWhole(urltest::HttpUrl(path)), kBytes);
        EXPECT_EQ(urltest::Requests("/" + path), 2);
        if (std::string(c.what).find("directory") != std::string::npos) {
            EXPECT_EQ(urltest::CacheFiles(), before) << "something was written to the refused directory";
        }
    }
    if (!root) std::printf("[ NOTE ] the cases of another user's directory and entry need root\n");
}

TEST_F(UrlCache, ARelativeSettingIsNotUsedAndTheDefaultIsTheUsersOwn) {
    urltest::Serve("data/where.bin", kBytes);
    const std::string url = urltest::HttpUrl("data/where.bin");
    // Relative: not made anywhere, nothing cached, every open downloads.
    const fs::path before = fs::current_path();
    fs::current_path(fs::u8path(urltest::StatePath("")));
    urltest::SetCacheSetting("relative-cache");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ReadWhole(url), kBytes);
    EXPECT_EQ(ReadWhole(url), kBytes);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(urltest::Requests("/data/where.bin"), 2);
    // Said at most once a process (an earlier case may have said it already).
    EXPECT_EQ(said.find("vekwininet:", 1), std::string::npos) << said;
    EXPECT_FALSE(fs::exists("relative-cache"));
    fs::current_path(before);

    // No setting: a directory of the user's own under $XDG_CACHE_HOME, made
    // for the owner alone, where the resource is cached.
    urltest::SetCacheSetting("");
    const std::string xdg = urltest::StatePath("xdg");
    setenv("XDG_CACHE_HOME", xdg.c_str(), 1);
    EXPECT_EQ(ReadWhole(url), kBytes);
    EXPECT_EQ(ReadWhole(url), kBytes);
    EXPECT_EQ(urltest::Requests("/data/where.bin"), 3);
    struct stat info{};
    ASSERT_EQ(stat((xdg + "/vekpng").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());
    urltest::SetCacheSetting(xdg + "/vekpng");  // to look inside
    EXPECT_FALSE(Entry().empty());
}

}  // namespace
