#include "url/loopback.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace urltest {

namespace {

// An unset or non-numeric variable gives 0, which TheServers counts as a missing server.
int Port(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::atoi(value) : 0;
}

std::string cacheDirectory;

// An empty value removes the variable. Changing the environment can race with getenv in other
// threads, so call this before starting any.
void SetSetting(const char* name, const std::string& value) {
#ifndef _WIN32
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
#else
    (void)name;
    (void)value;
#endif
}

}  // namespace

const Servers& TheServers() {
    // Initialised on first use, once even with several threads; later changes to the variables go
    // unseen.
    static const Servers servers = [] {
        Servers s;
        const char* state = std::getenv("VEK_URL_STATE");
        if (!state || !*state) return s;
        s.state = std::string(kWine ? "Z:" : "") + state;  // wine maps / to drive Z:
        s.http = Port("VEK_URL_HTTP_PORT");
        s.https = Port("VEK_URL_HTTPS_PORT");
        s.ftp = Port("VEK_URL_FTP_PORT");
        s.stall = Port("VEK_URL_STALL_PORT");
        s.dead = Port("VEK_URL_DEAD_PORT");
        // One missing port marks the whole set absent.
        s.present = s.http > 0 && s.https > 0 && s.ftp > 0 && s.stall > 0 && s.dead > 0;
        return s;
    }();
    return servers;
}

// Adds the slash itself, so `path` comes without one, whereas Requests needs the leading slash.
std::string Url(const std::string& scheme, int port, const std::string& path) {
    return scheme + "://127.0.0.1:" + std::to_string(port) + "/" + path;
}
std::string HttpUrl(const std::string& path) { return Url("http", TheServers().http, path); }
std::string FtpUrl(const std::string& path) { return Url("ftp", TheServers().ftp, path); }

// Widens char by char without decoding UTF-8, so only ASCII survives.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string StatePath(const std::string& leaf) { return TheServers().state + "/" + leaf; }

// A failed ASSERT leaves only this function; the calling test runs on.
void Serve(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::path file = std::filesystem::u8path(StatePath("www/" + path));
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << file;
}

void Unserve(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::u8path(StatePath("www/" + path)), ignored);
}

int Requests(const std::string& path) {
    std::ifstream log(std::filesystem::u8path(StatePath("requests.log")));
    int count = 0;
    // Only whole lines count, and a log that cannot be opened gives 0.
    for (std::string line; std::getline(log, line);) count += line == path;
    return count;
}

std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // 251 is prime, so the pattern stays out of step with power-of-two blocks: offset 8192 holds
    // 160, offset 0 holds 0.
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i % 251);
    return bytes;
}

void FreshCache() {
    if (kWine) return;
    static int made = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The counter keeps names distinct within a run, even when a test repeats.
    cacheDirectory = StatePath("cache-" + std::to_string(++made) + "-" + (test ? test->name() : "suite"));
    SetSetting("VEKWININET_CACHE_DIR", cacheDirectory);
    SetSetting("VEKWININET_CA_FILE", "");
    SetSetting("VEKWININET_STALL_SECONDS", "");
}

void TrustCertificates(const std::string& pemPath) { SetSetting("VEKWININET_CA_FILE", pemPath); }

void SetStallSeconds(int seconds) { SetSetting("VEKWININET_STALL_SECONDS", std::to_string(seconds)); }

std::string CacheDirectory() { return cacheDirectory; }

void SetCacheSetting(const std::string& value) {
    cacheDirectory = value;
    SetSetting("VEKWININET_CACHE_DIR", value);
}

std::vector<std::string> CacheFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    if (kWine || cacheDirectory.empty()) return names;
    // With the error code, a directory that does not exist yet gives an empty list instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(cacheDirectory, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

void DropCachedCopies() {
    for (const std::string& name : CacheFiles()) {
        std::error_code ignored;
        std::filesystem::remove(cacheDirectory + "/" + name, ignored);
    }
}

}  // namespace urltest
