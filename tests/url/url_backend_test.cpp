// The URL backend of the driver's own stream operations, against the stream
// layer itself, with the loopback servers behind the Internet library (our
// stand-in natively, wine's own under wine).
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "io/file_backend.h"
#include "io/io_handle.h"
#include "io/stream_backends.h"
#include "platform/modules.h"
#include "url/loopback.h"
#include "vekpng/codes.h"

namespace {

using urltest::FtpUrl;
using urltest::HttpUrl;
using urltest::kWine;
using urltest::Wide;

constexpr size_t kBlobSize = 20000;  // crosses two 8192-byte skip requests
const std::vector<uint8_t> kBlob = urltest::Pattern(kBlobSize);

class UrlBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (urltest::TheServers().present) urltest::Serve("data/blob.bin", kBlob);
    }
    void SetUp() override {
        handlesBefore = vek::IoHandleCount();
        VEK_REQUIRE_SERVERS();
        urltest::FreshCache();
    }
    void TearDown() override { EXPECT_EQ(vek::IoHandleCount(), handlesBefore) << "a handle was left open"; }
    size_t handlesBefore = 0;

    static int32_t Open(const std::string& name, const char16_t* base = nullptr) {
        const std::u16string wide = Wide(name);
        return vek::VekFileOpen(wide.c_str(), 0, 0, base, 0);
    }
    static vek::IoHandle* Record(int32_t handle) { return vek::IoHandleFind(handle); }
    static std::string NameOf(int32_t handle) {
        vek::IoHandle* record = Record(handle);
        if (!record) return "(no record)";
        std::u16string name(record->name);
        return std::string(name.begin(), name.end());
    }
    // Reads `count` bytes and expects them to be the blob's from `at`.
    static void ExpectBlobAt(int32_t handle, int64_t at, int32_t count) {
        std::vector<uint8_t> got(size_t(count) + 1);
        int32_t n = vek::VekFileRead(handle, got.data(), count);
        const int64_t expected = std::min<int64_t>(count, std::max<int64_t>(0, int64_t(kBlobSize) - at));
        ASSERT_EQ(n, expected) << "read at " << at;
        EXPECT_EQ(0, std::memcmp(got.data(), kBlob.data() + at, size_t(n))) << "bytes at " << at;
    }
};

// The process keeps one reference to the library: closing the last stream
// does not unload it. First in the suite: wine's library, once it has done
// some work, may keep itself loaded.
TEST_F(UrlBackend, TheInternetLibraryStaysLoadedWhenItsStreamsAreClosed) {
    for (int round = 0; round < 2; ++round) {
        const int32_t handle = Open(HttpUrl("data/blob.bin"));
        ASSERT_GT(handle, 0);
        ExpectBlobAt(handle, 0, 64);
        EXPECT_EQ(vek::VekFileClose(handle), 0);
        EXPECT_NE(vek::PlatformFindLoadedProc("wininet", "InternetOpenUrlW"), nullptr) << "round " << round;
    }
}

TEST_F(UrlBackend, PrefixesInAnyCaseOpenUrlsAndNameHoldsTheUrl) {
    const int http = urltest::TheServers().http, ftp = urltest::TheServers().ftp;
    for (const std::string scheme : {"http", "HTTP", "hTtP", "ftp", "FTP", "Ftp"}) {
        const bool isFtp = (scheme[0] | 0x20) == 'f';
        const std::string url = urltest::Url(scheme, isFtp ? ftp : http, "data/blob.bin");
        SCOPED_TRACE(url);
        int32_t handle = Open(url);
        ASSERT_GT(handle, 0);
        ASSERT_EQ(Record(handle)->ops, &vek::IO_URL_OPS);
        ASSERT_NE(Record(handle)->url.urlHandle, nullptr);
        EXPECT_EQ(Record(handle)->url.ftpMode, isFtp);
        EXPECT_EQ(NameOf(handle), url);
        ExpectBlobAt(handle, 0, 100);
        EXPECT_EQ(vek::VekFileWrite(handle, "x", 1), VEK_E_ACCESS_DENIED);
        ExpectBlobAt(handle, 100, 16);  // the refused write moved nothing
        EXPECT_EQ(vek::VekFileClose(handle), 0);
    }
}

TEST_F(UrlBackend, NamesWithoutAPrefixAndNoBaseNeverLoadTheLibrary) {
    const std::string local = urltest::StatePath("local-http.png");
    std::ofstream(std::filesystem::u8path(local), std::ios::binary) << "local bytes";
    const std::u16string name = Wide(local), withScheme = u"file://" + Wide(local);
    for (const char16_t* base : {static_cast<const char16_t*>(nullptr), u""}) {
        for (const std::u16string& n : {name, withScheme}) {
            int32_t handle = vek::VekFileOpen(n.c_str(), 0, 0, base, 0);
            ASSERT_GT(handle, 0);
            EXPECT_EQ(Record(handle)->ops, &vek::IO_FILE_OPS);  // no URL state at all
            char buffer[16] = {};
            EXPECT_EQ(vek::VekFileRead(handle, buffer, 11), 11);
            EXPECT_EQ(vek::VekFileClose(handle), 0);
        }
    }
}

TEST_F(UrlBackend, RelativeNameIsCombinedWithTheBaseUrl) {
    const std::u16string httpBase = Wide(HttpUrl("data/sub/"));
    int32_t handle = Open("../blob.bin", httpBase.c_str());
    ASSERT_GT(handle, 0);
    EXPECT_EQ(NameOf(handle), HttpUrl("data/blob.bin"));
    ExpectBlobAt(handle, 0, 64);
    EXPECT_EQ(vek::VekFileClose(handle), 0);

    // An ftp seek back reopens by `name`: only the combined URL finds the data.
    const std::u16string ftpBase = Wide(FtpUrl("data/"));
    handle = Open("blob.bin", ftpBase.c_str());
    ASSERT_GT(handle, 0);
    EXPECT_EQ(NameOf(handle), FtpUrl("data/blob.bin"));
    ExpectBlobAt(handle, 0, 300);
    EXPECT_EQ(vek::VekFileSeek(handle, 7, 0), 7);
    ExpectBlobAt(handle, 7, 16);
    EXPECT_EQ(vek::VekFileClose(handle), 0);

    // A base that turns a local-looking name into no URL leaves it a local name.
    handle = Open(urltest::StatePath("missing.png"), u"mailto:someone");
    EXPECT_EQ(handle, VEK_E_OPEN_FAILED);
}

TEST_F(UrlBackend, AResourceIsFetchedOnceAndThenServedFromTheCache) {
    urltest::Serve("data/once.bin", kBlob);
    const std::string url = HttpUrl("data/once.bin");
    for (int round = 0; round < 3; ++round) {
        int32_t handle = Open(url);
        ASSERT_GT(handle, 0) << "round " << round;
        ExpectBlobAt(handle, 0, int32_t(kBlobSize));
        EXPECT_EQ(vek::VekFileClose(handle), 0);
    }
    const int requests = urltest::Requests("/data/once.bin");
    if (kWine && requests > 1)
        GTEST_SKIP() << "wine's Internet library ignores INTERNET_FLAG_OFFLINE: its cache-only session went to the "
                        "network, " << requests << " requests for 3 opens";
    EXPECT_EQ(requests, 1);
    // One complete entry, no partial download left behind.
    const std::vector<std::string> files = urltest::CacheFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind(".entry"), files[0].size() - 6);
}

TEST_F(UrlBackend, HttpSeeksWorkOnTheCachedCopy) {
    int32_t handle = Open(HttpUrl("data/blob.bin"));
    ASSERT_GT(handle, 0);
    const int32_t end = vek::VekFileSeek(handle, 0, 2);
    if (kWine && end == VEK_E_GENERAL) {
        ExpectBlobAt(handle, 0, 256);  // reading works all the same
        EXPECT_EQ(vek::VekFileClose(handle), 0);
        GTEST_SKIP() << "wine's InternetSetFilePointer fails on every handle (ERROR_INTERNET_INVALID_OPERATION): "
                        "http streams cannot be seeked under wine";
    }
    EXPECT_EQ(end, int32_t(kBlobSize));
    ExpectBlobAt(handle, kBlobSize, 10);  // at the end: nothing
    const struct {
        int32_t distance, origin, position;
    } moves[] = {{100, 0, 100}, {-16, 2, int32_t(kBlobSize) - 16}, {0, 0, 0}, {9000, 1, 9016}, {5, 7, 5}};
    for (const auto& m : moves) {
        SCOPED_TRACE(std::to_string(m.distance) + " from " + std::to_string(m.origin));
        ASSERT_EQ(vek::VekFileSeek(handle, m.distance, m.origin), m.position);
        ExpectBlobAt(handle, m.position, 16);
    }
    EXPECT_EQ(vek::VekFileSeek(handle, -1, 0), VEK_E_GENERAL);
    EXPECT_EQ(vek::VekFileWrite(handle, "x", 1), VEK_E_ACCESS_DENIED);
    EXPECT_EQ(vek::VekFileClose(handle), 0);
}

TEST_F(UrlBackend, FtpSeeksReadAndReopenAndReadsAddToThePosition) {
    int32_t handle = Open(FtpUrl("data/blob.bin"));
    ASSERT_GT(handle, 0);
    const int32_t size = int32_t(kBlobSize);
    // Each step: a seek, the position it must answer, then 16 bytes read there.
    const struct {
        int32_t distance, origin, position;
        const char* what;
    } steps[] = {
        {0, 2, size, "from the end: reads to the end and measures"},
        {0, 0, 0, "back to the start: reopens"},
        {9000, 0, 9000, "forward across skip requests"},
        {0, 1, 9016, "the read added to the position"},
        {-16, 1, 9016, "back from the current position"},
        {100, 1, 9132, "forward from the current position"},
        {-100, 2, size - 100, "from the end, now that the length is known"},
        {size + 5000, 0, size, "past the end: ends at the length"},
        {50, 1, size, "forward at the end: stays"},
        {3, 0, 3, "back again"},
        {19, 0, 19, "to where it stands"},
        {-1, 1, 34, "back by exactly one byte: reopens"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(vek::VekFileSeek(handle, s.distance, s.origin), s.position);
        ExpectBlobAt(handle, s.position, 16);
    }
    EXPECT_EQ(vek::VekFileWrite(handle, "x", 1), VEK_E_ACCESS_DENIED);
    EXPECT_EQ(vek::VekFileClose(handle), 0);
}

// A target before the start is refused with -1 and the stream stays where it was.
TEST_F(UrlBackend, FtpTargetBeforeTheStartIsRefusedWhereItStands) {
    int32_t handle = Open(FtpUrl("data/blob.bin"));
    ASSERT_GT(handle, 0);
    ASSERT_EQ(vek::VekFileSeek(handle, 100, 0), 100);
    EXPECT_EQ(vek::VekFileSeek(handle, -101, 1), VEK_E_GENERAL);
    EXPECT_EQ(vek::VekFileSeek(handle, -1, 0), VEK_E_GENERAL);
    EXPECT_EQ(vek::VekFileSeek(handle, 0, 1), 100);
    ExpectBlobAt(handle, 100, 16);
    // From the end: the length is measured first, and the stream stays at the end.
    EXPECT_EQ(vek::VekFileSeek(handle, -int32_t(kBlobSize) - 1, 2), VEK_E_GENERAL);
    EXPECT_EQ(vek::VekFileSeek(handle, 0, 1), int32_t(kBlobSize));
    EXPECT_EQ(vek::VekFileSeek(handle, INT32_MIN, 2), VEK_E_GENERAL);
    EXPECT_EQ(vek::VekFileSeek(handle, -10, 2), int32_t(kBlobSize) - 10);
    EXPECT_EQ(vek::VekFileClose(handle), 0);
}

// The resource disappears between the open and a seek back: the reopen fails,
// and the stream fails every read and seek after, never reaching the local
// file branches, until its close releases it.
TEST_F(UrlBackend, FtpStreamWhoseReopenFailedFailsAndClosesCleanly) {
    urltest::Serve("data/vanish.bin", kBlob);
    int32_t handle = Open(FtpUrl("data/vanish.bin"));
    ASSERT_GT(handle, 0);
    ExpectBlobAt(handle, 0, 500);
    urltest::Unserve("data/vanish.bin");  // wine reopens from the server
    urltest::DropCachedCopies();           // the stand-in from its cache
    EXPECT_EQ(vek::VekFileSeek(handle, 10, 0), VEK_E_GENERAL);
    ASSERT_NE(Record(handle), nullptr);
    EXPECT_EQ(Record(handle)->ops, &vek::IO_URL_OPS);
    EXPECT_EQ(Record(handle)->url.urlHandle, nullptr);
    EXPECT_EQ(Record(handle)->url.copy, vek::PLATFORM_NO_FILE);
    char buffer[16];
    EXPECT_EQ(vek::VekFileRead(handle, buffer, 16), VEK_E_GENERAL);
    EXPECT_EQ(vek::VekFileSeek(handle, 0, 2), VEK_E_GENERAL);
    EXPECT_EQ(vek::VekFileSeek(handle, 0, 0), VEK_E_GENERAL);
    EXPECT_EQ(vek::VekFileWrite(handle, "x", 1), VEK_E_ACCESS_DENIED);
    EXPECT_EQ(vek::VekFileClose(handle), 0);
    EXPECT_EQ(Record(handle), nullptr);
}

TEST_F(UrlBackend, UrlsThatCannotBeFetchedFailWith4515) {
    const urltest::Servers& s = urltest::TheServers();
    const struct {
        std::string url;
        bool wineToo;
        const char* what;
    } cases[] = {
        {urltest::Url("http", s.dead, "data/blob.bin"), true, "http server down"},
        {urltest::Url("ftp", s.dead, "data/blob.bin"), true, "ftp server down"},
        {FtpUrl("data/absent.bin"), true, "ftp: no such file"},
        {HttpUrl("data/absent.bin"), true, "http 404"},
        {HttpUrl("redirect/25/data/blob.bin"), false, "more redirects than the bound"},
        {HttpUrl("data/" + std::string(300, 'x') + ".png"), true, "a URL longer than the record's name"},
    };
    for (const auto& c : cases) {
        if (kWine && !c.wineToo) continue;
        SCOPED_TRACE(c.what);
        int32_t handle = Open(c.url);
        EXPECT_EQ(handle, VEK_E_OPEN_FAILED);
        if (handle > 0) vek::VekFileClose(handle);
    }
    // The long URL was never asked for: it is refused before any session.
    EXPECT_EQ(urltest::Requests("/data/" + std::string(300, 'x') + ".png"), 0);
    // A few redirects are followed.
    int32_t handle = Open(HttpUrl("redirect/3/data/blob.bin"));
    ASSERT_GT(handle, 0);
    ExpectBlobAt(handle, 0, 32);
    EXPECT_EQ(vek::VekFileClose(handle), 0);
}

TEST_F(UrlBackend, HttpsOpensOnlyWithACertificateTheLibraryTrusts) {
    const std::string url = urltest::Url("https", urltest::TheServers().https, "data/blob.bin");
    // Not trusted: the system's store (wine's too) and a certificate of another server.
    EXPECT_EQ(Open(url), VEK_E_OPEN_FAILED);
    if (kWine) GTEST_SKIP() << "wine's Internet library trusts only its own store; the test's certificate cannot be added";
    urltest::TrustCertificates(urltest::StatePath("other.pem"));
    EXPECT_EQ(Open(url), VEK_E_OPEN_FAILED);
    EXPECT_EQ(urltest::CacheFiles().size(), 0u) << "a refused transfer left something in the cache";
    urltest::TrustCertificates(urltest::StatePath("trusted.pem"));
    int32_t handle = Open(url);
    ASSERT_GT(handle, 0);
    ExpectBlobAt(handle, 0, int32_t(kBlobSize));
    EXPECT_EQ(vek::VekFileSeek(handle, 0, 2), int32_t(kBlobSize));
    EXPECT_EQ(vek::VekFileClose(handle), 0);
}

// The library hands over a handle for any response that arrives; only a
// status of 200 is the resource. The error page is the resource's own bytes
// here, so that nothing but the status can tell them apart, and whatever the
// cache kept of it is gone afterwards.
TEST_F(UrlBackend, ResponsesOtherThan200NeverOpenAndLeaveNothingCached) {
    for (const char* status : {"404", "500", "203", "410"}) {
        SCOPED_TRACE(status);
        const std::string path = std::string("status/") + status + "/data/blob.bin";
        EXPECT_EQ(Open(HttpUrl(path)), VEK_E_OPEN_FAILED);
        EXPECT_GE(urltest::Requests("/" + path), 1);
        EXPECT_TRUE(urltest::CacheFiles().empty()) << urltest::CacheFiles().front();
    }
}

// A download the cache does not keep (the response forbids it) is served from
// the driver's private copy of the bytes that arrived, and seeks there.
TEST_F(UrlBackend, ADownloadTheCacheDoesNotKeepIsServedFromAPrivateCopy) {
    const std::string url = HttpUrl("nostore/data/blob.bin");
    const int32_t handle = Open(url);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(NameOf(handle), url);
    ExpectBlobAt(handle, 0, int32_t(kBlobSize));
    if (!kWine) {  // wine's library reads it from the network, and cannot seek there
        EXPECT_NE(Record(handle)->url.copy, vek::PLATFORM_NO_FILE);
        EXPECT_EQ(vek::VekFileSeek(handle, 0, 2), int32_t(kBlobSize));
        EXPECT_EQ(vek::VekFileSeek(handle, 1234, 0), 1234);
        ExpectBlobAt(handle, 1234, 100);
        EXPECT_EQ(vek::VekFileSeek(handle, INT32_MAX, 1), VEK_E_GENERAL);
        ExpectBlobAt(handle, 1334, 10);  // the refused seek moved nothing
        EXPECT_TRUE(urltest::CacheFiles().empty()) << urltest::CacheFiles().front();
    }
    EXPECT_EQ(vek::VekFileWrite(handle, "x", 1), VEK_E_ACCESS_DENIED);
    EXPECT_EQ(vek::VekFileClose(handle), 0);
}

// Threads that open one URL not yet cached at the same moment take turns:
// the first downloads it, the others find it in the cache.
TEST_F(UrlBackend, ThreadsOpeningOneNewUrlAtOnceDownloadItOnce) {
    if (kWine)
        GTEST_SKIP() << "wine's Internet library ignores INTERNET_FLAG_OFFLINE: every cache-only open goes to the "
                        "network";
    constexpr int THREADS = 8;
    urltest::Serve("data/together.bin", kBlob);
    std::atomic<int> waiting{THREADS}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            const int32_t handle = Open(HttpUrl("data/together.bin"));
            std::vector<uint8_t> got(kBlobSize);
            bool ok = handle > 0 && vek::VekFileRead(handle, got.data(), int32_t(kBlobSize)) == int32_t(kBlobSize) &&
                      got == kBlob;
            if (handle > 0) ok = vek::VekFileClose(handle) == 0 && ok;
            if (!ok) ++failures;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(urltest::Requests("/data/together.bin"), 1);
}

// An https URL is followed to https only: what was asked for in confidence
// never goes to a connection without it. (A redirect to ftp is never
// followed, as the system library follows none that changes to it.)
TEST_F(UrlBackend, HttpsRedirectsOnlyToHttps) {
    if (kWine) GTEST_SKIP() << "wine's Internet library trusts only its own store; the test's certificate cannot be added";
    urltest::TrustCertificates(urltest::StatePath("trusted.pem"));
    urltest::Serve("data/redirected.bin", kBlob);
    const urltest::Servers& s = urltest::TheServers();
    const struct {
        std::string url;
        bool opens;
    } cases[] = {
        {urltest::Url("https", s.https, "to/http/data/redirected.bin"), false},
        {urltest::Url("https", s.https, "to/ftp/data/redirected.bin"), false},
        {urltest::Url("https", s.https, "to/https/data/redirected.bin"), true},
        {urltest::Url("http", s.http, "to/https/data/redirected.bin"), true},
        {urltest::Url("http", s.http, "to/ftp/data/redirected.bin"), false},
        {urltest::Url("http", s.http, "to/http/data/redirected.bin"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        urltest::FreshCache();
        urltest::TrustCertificates(urltest::StatePath("trusted.pem"));
        const int requests = urltest::Requests("/data/redirected.bin");
        const int32_t handle = Open(c.url);
        if (!c.opens) {
            EXPECT_EQ(handle, VEK_E_OPEN_FAILED);
            EXPECT_EQ(urltest::Requests("/data/redirected.bin"), requests) << "the redirect was followed";
            continue;
        }
        ASSERT_GT(handle, 0);
        ExpectBlobAt(handle, 0, int32_t(kBlobSize));
        EXPECT_EQ(vek::VekFileClose(handle), 0);
    }
}

// The user information of a URL (a password) is never written to the cache;
// the cache knows the resource by the URL without it.
TEST_F(UrlBackend, APasswordInTheUrlNeverReachesTheCache) {
    if (kWine) GTEST_SKIP() << "the cache is wine's own";
    urltest::Serve("data/private.bin", kBlob);
    const std::string withPassword =
        "http://someone:s3cret-word@127.0.0.1:" + std::to_string(urltest::TheServers().http) + "/data/private.bin";
    int32_t handle = Open(withPassword);
    ASSERT_GT(handle, 0);
    ExpectBlobAt(handle, 0, int32_t(kBlobSize));
    EXPECT_EQ(vek::VekFileClose(handle), 0);
    const std::vector<std::string> files = urltest::CacheFiles();
    ASSERT_EQ(files.size(), 1u);
    std::ifstream entry(std::filesystem::u8path(urltest::CacheDirectory() + "/" + files[0]), std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_EQ(stored.find("someone"), std::string::npos);
    handle = Open(HttpUrl("data/private.bin"));
    ASSERT_GT(handle, 0);
    EXPECT_EQ(vek::VekFileClose(handle), 0);
    EXPECT_EQ(urltest::Requests("/data/private.bin"), 1);
}

// A transfer that breaks off is not complete, so nothing of it is cached and
// the open fails; wine's library hands over what arrived as the resource.
TEST_F(UrlBackend, ABrokenOffDownloadIsNeverServed) {
    if (kWine) GTEST_SKIP() << "wine's Internet library serves a broken-off http transfer as the whole resource";
    EXPECT_EQ(Open(HttpUrl("truncated/data/blob.bin")), VEK_E_OPEN_FAILED);
    EXPECT_EQ(urltest::Requests("/truncated/data/blob.bin"), 1);
    EXPECT_TRUE(urltest::CacheFiles().empty()) << urltest::CacheFiles().front();
}

TEST_F(UrlBackend, AServerThatNeverAnswersIsAbandoned) {
    if (kWine)
        GTEST_SKIP() << "wine's Internet library keeps its own 30-second timeouts, which the test cannot shorten";
    urltest::SetStallSeconds(1);
    EXPECT_EQ(Open(urltest::Url("http", urltest::TheServers().stall, "data/blob.bin")), VEK_E_OPEN_FAILED);
}

// Each stream takes and gives back its own library reference; streams on
// several threads load, use and release the library side by side.
TEST_F(UrlBackend, StreamsOnSeveralThreadsAreIndependent) {
    std::atomic<int> failures{0};
    auto work = [&failures](const std::string& url, bool seek) {
        for (int round = 0; round < 8; ++round) {
            const int32_t handle = Open(url);
            std::vector<uint8_t> got(kBlobSize);
            bool ok = handle > 0 && vek::VekFileRead(handle, got.data(), int32_t(kBlobSize)) == int32_t(kBlobSize) &&
                      got == kBlob;
            if (seek)
                ok = ok && vek::VekFileSeek(handle, 1000, 0) == 1000 &&
                     vek::VekFileRead(handle, got.data(), 10) == 10 &&
                     std::memcmp(got.data(), kBlob.data() + 1000, 10) == 0;
            if (handle > 0) ok = vek::VekFileClose(handle) == 0 && ok;
            if (!ok) ++failures;
        }
    };
    std::vector<std::thread> threads;
    // wine's library neither seeks http streams nor serves ftp to several
    // threads at once (its transfers stall until ERROR_INTERNET_TIMEOUT):
    // there the threads only open and read http streams.
    for (int t = 0; t < 4; ++t) threads.emplace_back(work, HttpUrl("data/blob.bin"), !kWine);
    if (!kWine)
        for (int t = 0; t < 4; ++t) threads.emplace_back(work, FtpUrl("data/blob.bin"), true);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
