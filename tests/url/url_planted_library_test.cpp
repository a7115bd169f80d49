// The Internet library comes from the system directory only. Under wine, with
// wine told to prefer a WININET.dll found on the search path over its own
// (VEK_WINEDLLOVERRIDES=wininet=n,b, which this test's CTest entry sets and
// the processes it starts inherit), copies of the host and the driver run
// beside a planted WININET.dll (a module with none of the library's
// functions), from a current directory that holds it too: the ftp document
// still opens, so the planted file was not loaded. (Natively the same is
// shown by url_cli_native_test.cpp.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/module_loader.h"
#include "url/loopback.h"

namespace {

namespace fs = std::filesystem;

TEST(UrlPlantedLibrary, APlantedWininetBesideTheDriverIsNotLoaded) {
    VEK_REQUIRE_SERVERS();
    const char* overrides = std::getenv("VEK_WINEDLLOVERRIDES");
    if (!overrides || !std::strstr(overrides, "wininet=n"))
        GTEST_SKIP() << "wine loads its own WININET.dll whatever lies on the search path unless told otherwise; "
                        "run with VEK_WINEDLLOVERRIDES=wininet=n,b (ctest's url_planted_library does)";
    const fs::path bin = vekhost::ProgramDirectory();
    const fs::path alone = fs::u8path(urltest::StatePath("planted-wininet"));
    fs::create_directories(alone);
    for (const char* file : {"vekpng.exe", "vekpng.dll", "zrtiffn.dll", "zrloc.dll"})
        fs::copy_file(bin / file, alone / file, fs::copy_options::overwrite_existing);
    fs::copy_file(bin / "zrtiffn.dll", alone / "WININET.dll", fs::copy_options::overwrite_existing);

    const std::string url = urltest::FtpUrl(std::string("corpus/") + urltest::kSamples[0]);
    const std::string errPath = (alone / "stderr.txt").string();
    const std::string command = "cd /d \"" + alone.string() + "\" && vekpng.exe info " + url + " 2>\"" + errPath + "\"";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    std::ifstream err(errPath, std::ios::binary);
    const std::string errText((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << errText;
    EXPECT_NE(out.find("ImageWidth: 32"), std::string::npos) << out << errText;
}

}  // namespace
