// The reference host with URLs (native build): info and decode give the same
// output for a URL as for the file on disk, --base resolves the name, and a
// driver whose Internet library is missing still reads local files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/module_loader.h"
#include "url/loopback.h"

namespace {

namespace fs = std::filesystem;
using urltest::FtpUrl;
using urltest::HttpUrl;

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `setting` goes before the program: a change of directory, variables.
CliRun Cli(const std::string& args, const std::string& program = vekhost::ProgramDirectory() + "vekpng",
           const std::string& setting = "") {
    CliRun run;
    const std::string errPath = urltest::StatePath("cli-stderr.txt");
    const std::string command = setting + "'" + program + "' " + args + " 2>'" + errPath + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = ReadFile(errPath);
    return run;
}

const std::string kSuite = std::string(urltest::kCorpusDir) + "/";
const std::string kSample = urltest::kSamples[0];

class UrlCli : public ::testing::Test {
protected:
    void SetUp() override {
        VEK_REQUIRE_SERVERS();
        ASSERT_TRUE(fs::exists(kSuite + kSample)) << "no " << kSuite << kSample;
        urltest::FreshCache();
        urltest::TrustCertificates(urltest::StatePath("trusted.pem"));
    }
};

TEST_F(UrlCli, InfoAndDecodeOfAUrlMatchTheFileOnDisk) {
    const std::string https = urltest::Url("https", urltest::TheServers().https, "corpus/");
    for (const char* name : urltest::kSamples) {
        SCOPED_TRACE(name);
        const CliRun disk = Cli(std::string("info '") + kSuite + name + "'");
        ASSERT_EQ(disk.status, 0) << disk.err;
        const std::string diskPnm = urltest::StatePath("disk.pnm"), urlPnm = urltest::StatePath("url.pnm");
        ASSERT_EQ(Cli("decode '" + kSuite + name + "' '" + diskPnm + "'").status, 0);
        const std::string urls[] = {HttpUrl("corpus/") + name, FtpUrl("corpus/") + name, https + name};
        for (const std::string& url : urls) {
            SCOPED_TRACE(url);
            const CliRun info = Cli("info '" + url + "'");
            EXPECT_EQ(info.status, 0) << info.err;
            EXPECT_EQ(info.out, disk.out);
            const CliRun decode = Cli("decode '" + url + "' '" + urlPnm + "'");
            EXPECT_EQ(decode.status, 0) << decode.err;
            EXPECT_EQ(ReadFile(urlPnm), ReadFile(diskPnm));
            std::remove(urlPnm.c_str());
        }
        // --base before or after the name; the name is combined with it.
        const CliRun based = Cli("info --base '" + HttpUrl("corpus/sub/") + "' '../" + name + "'");
        EXPECT_EQ(based.status, 0) << based.err;
        EXPECT_EQ(based.out, disk.out);
        const CliRun decoded = Cli("decode '" + std::string(name) + "' '" + urlPnm + "' --base '" + FtpUrl("corpus/") + "'");
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_EQ(ReadFile(urlPnm), ReadFile(diskPnm));
    }
    // A failed file is status 1 and names its URL; a command line the tool
    // cannot use is status 2.
    const struct {
        std::string args, start;
        int status;
    } failures[] = {
        {"info --base", "vekpng: --base needs a URL", 2},
        {"info basn2c08.png --base a --base b", "vekpng: --base given twice", 2},
        {"info '" + HttpUrl("corpus/absent.png") + "'", "vekpng: " + HttpUrl("corpus/absent.png") + ": -4515: ", 1},
        {"info --base '" + HttpUrl("corpus/") + "'", "vekpng: usage: ", 2},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.args);
        const CliRun run = Cli(f.args);
        EXPECT_EQ(run.status, f.status);
        EXPECT_EQ(run.err.compare(0, f.start.size(), f.start), 0) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
}

// A cache setting that is not a full path is not used, and the library says
// so once; the document is read all the same.
TEST_F(UrlCli, ACacheThatIsNotUsedIsSaidOnceAndTheDocumentStillOpens) {
    const CliRun disk = Cli("info '" + kSuite + kSample + "'");
    const CliRun run = Cli("info '" + HttpUrl("corpus/") + kSample + "'", vekhost::ProgramDirectory() + "vekpng",
                           "cd '" + urltest::StatePath("") + "' && VEKWININET_CACHE_DIR=relative-cache ");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, disk.out);
    EXPECT_EQ(run.err,
              "vekwininet: the cache directory relative-cache is not used (not a full path); downloads go to "
              "private temporary files and are not cached\n");
    EXPECT_FALSE(fs::exists(urltest::StatePath("relative-cache")));
}

// Copies of the host and the driver in a directory of their own, beside the
// stand-in variant `library` as their Internet library (none when empty).
// Each run is a fresh process: the flag that the load failed is process-wide.
std::string LoneHost(const std::string& directory, const std::string& library) {
    const fs::path bin = vekhost::ProgramDirectory();
    const fs::path alone = urltest::StatePath(directory);
    fs::create_directories(alone);
    for (const char* file : {"vekpng", "libvekpng.so", "libzrtiffn.so", "libzrloc.so"})
        fs::copy_file(bin / file, alone / file, fs::copy_options::overwrite_existing);
    if (!library.empty()) fs::copy_file(bin / library, alone / "libwininet.so", fs::copy_options::overwrite_existing);
    return (alone / "vekpng").string();
}

// The current directory and the search path both hold the stand-in, and
// neither is used.
TEST_F(UrlCli, WithoutTheInternetLibraryUrlsFailAndLocalFilesOpen) {
    const std::string program = LoneHost("no-internet-library", "");
    const std::string bin = vekhost::ProgramDirectory();
    urltest::Serve("data/no-library.png", std::vector<uint8_t>(64, 0));

    const std::string planted = "cd '" + bin + "' && LD_LIBRARY_PATH='" + bin + "' ";
    const CliRun url = Cli("info '" + HttpUrl("data/no-library.png") + "'", program, planted);
    EXPECT_EQ(url.status, 1);
    EXPECT_EQ(url.err.rfind("vekpng: " + HttpUrl("data/no-library.png") + ": -4515: ", 0), 0u) << url.err;
    EXPECT_EQ(urltest::Requests("/data/no-library.png"), 0);
    const CliRun based = Cli("info --base '" + HttpUrl("data/") + "' no-library.png", program);
    EXPECT_EQ(based.err.rfind("vekpng: no-library.png: -4515: ", 0), 0u) << based.err;

    const CliRun local = Cli("info '" + kSuite + kSample + "'", program);
    EXPECT_EQ(local.status, 0) << local.err;
    EXPECT_EQ(local.out, Cli("info '" + kSuite + kSample + "'").out);
}

TEST_F(UrlCli, AMissingLibraryFunctionEndsOnlyTheStepThatNeedsIt) {
    const std::string disk = Cli("info '" + kSuite + kSample + "'").out;
    ASSERT_FALSE(disk.empty());

    // No InternetSetFilePointer: http documents open but cannot be measured;
    // ftp seeks never needed it.
    std::string program = LoneHost("no-seek", "libwininet_no_seek.so");
    CliRun run = Cli("info '" + HttpUrl("corpus/" + kSample) + "'", program);
    EXPECT_EQ(run.err.rfind("vekpng: " + HttpUrl("corpus/" + kSample) + ": -4517: ", 0), 0u) << run.err;
    run = Cli("info '" + FtpUrl("corpus/" + kSample) + "'", program);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, disk);

    // No InternetCombineUrlW: no URL is made, so none is asked for; names are local.
    program = LoneHost("no-combine", "libwininet_no_combine.so");
    urltest::Serve("data/no-combine.png", std::vector<uint8_t>(64, 0));
    run = Cli("info '" + HttpUrl("data/no-combine.png") + "'", program);
    EXPECT_EQ(run.err.rfind("vekpng: " + HttpUrl("data/no-combine.png") + ": -4515: ", 0), 0u) << run.err;
    EXPECT_EQ(urltest::Requests("/data/no-combine.png"), 0);
    run = Cli("info '" + kSuite + kSample + "'", program);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, disk);
}

}  // namespace
