// Whole documents by URL through the loaded driver, as a host opens them:
// every PngSuite file decodes over http and ftp exactly as from disk, and a
// name relative to the BaseUrl tag opens the combined URL.
#include <algorithm>
#include <filesystem>

#include "common/driver_host.h"
#include "common/page_session.h"
#include "url/loopback.h"

namespace {

using urltest::FtpUrl;
using urltest::HttpUrl;
using urltest::kWine;

const vekhost::DriverHost* Driver() {
    static vekhost::DriverHost* driver = [] {
        auto* d = new vekhost::DriverHost;
        std::string error;
        if (!vekhost::LoadDriver(*d, &error)) {
            ADD_FAILURE() << "cannot load the driver: " << error;
            delete d;
            return static_cast<vekhost::DriverHost*>(nullptr);
        }
        return d;
    }();
    return driver;
}

std::string SuiteDir() { return urltest::kCorpusDir; }

// The corpus's files, sorted; of the generated corpus, ten times the size of
// PngSuite, every eighth (each of its groups is still there), so that the
// URL fetches under wine stay within seconds.
std::vector<std::string> SuiteFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(SuiteDir()), ec))
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    if (VEK_HAVE_CORPUS) return names;
    std::vector<std::string> sample;
    for (size_t i = 0; i < names.size(); i += 8) sample.push_back(names[i]);
    return sample;
}

// What a host sees of a document: the open's and reads' codes, the page's
// format and every row.
struct Decoded {
    int32_t status = 0;
    vekhost::PageFormat format;
    std::vector<uint8_t> rows;
};

Decoded Decode(const std::string& name, const std::u16string* baseUrl = nullptr) {
    Decoded out;
    vekhost::PageSession session;
    out.status = vekhost::OpenPageForReading(*Driver(), name, nullptr, baseUrl, session);
    if (out.status == 0) out.status = vekhost::ReadPageFormat(session, out.format);
    const uint64_t bytes = vekhost::RowBytes(out.format) * out.format.height;
    if (out.status == 0 && bytes > 0 && bytes <= (uint64_t(64) << 20)) {
        out.rows.resize(size_t(bytes));
        out.status = vekhost::ReadRows(session, out.rows.data(), uint32_t(bytes));
    }
    vekhost::CloseSession(session);
    return out;
}

void ExpectSame(const Decoded& disk, const Decoded& url, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(url.status, disk.status);
    EXPECT_EQ(url.format.width, disk.format.width);
    EXPECT_EQ(url.format.height, disk.format.height);
    EXPECT_EQ(url.format.bitsPerSample, disk.format.bitsPerSample);
    EXPECT_EQ(url.format.samplesPerPixel, disk.format.samplesPerPixel);
    EXPECT_EQ(url.format.photometric, disk.format.photometric);
    EXPECT_EQ(url.format.palette, disk.format.palette);
    EXPECT_EQ(url.format.hasResolution, disk.format.hasResolution);
    EXPECT_TRUE(url.rows == disk.rows) << "rows differ";
}

class UrlDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        VEK_REQUIRE_SERVERS();
        ASSERT_FALSE(SuiteFiles().empty()) << "no PNG files at " << SuiteDir();
        ASSERT_NE(Driver(), nullptr);
        urltest::FreshCache();
    }
};

TEST_F(UrlDocuments, EveryCorpusFileDecodesOverHttpAndFtpAsFromDisk) {
    int read = 0;
    for (const std::string& name : SuiteFiles()) {
        const Decoded disk = Decode(SuiteDir() + "/" + name);
        read += disk.status == 0;
        ExpectSame(disk, Decode(FtpUrl("corpus/" + name)), "ftp " + name);
        // Under wine http documents cannot be seeked (see the backend suite), so
        // their open fails where it measures the stream.
        if (!kWine) ExpectSame(disk, Decode(HttpUrl("corpus/" + name)), "http " + name);
    }
    EXPECT_GT(read, 0) << "the driver read none of the files from disk";
    if (kWine) std::printf("[ NOTE ] http documents skipped: wine's InternetSetFilePointer always fails\n");
}

TEST_F(UrlDocuments, ANameRelativeToTheBaseUrlTagOpensTheCombinedUrl) {
    // wine can decode ftp documents only; the stand-in serves both.
    const std::string base = kWine ? FtpUrl("corpus/sub/") : HttpUrl("corpus/sub/");
    const std::u16string wideBase = urltest::Wide(base);
    const std::string sample = urltest::kSamples[0];
    const Decoded disk = Decode(SuiteDir() + "/" + sample);
    ASSERT_EQ(disk.status, 0);
    ExpectSame(disk, Decode("../" + sample, &wideBase), base + " ../" + sample);
    // An absolute name ignores the base.
    ExpectSame(disk, Decode(FtpUrl("corpus/" + sample), &wideBase), "absolute name");
}

}  // namespace
