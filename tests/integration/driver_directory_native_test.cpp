// The modules the driver loads for itself come from the driver's own
// directory however the host named the driver: a host in another directory
// loads it by a relative path, beside modules of the same names planted next
// to the host and in the directory it moves to afterwards, and the driver
// still loads its memory-stream module and its Internet library from its own
// directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/module_loader.h"

namespace {

namespace fs = std::filesystem;

// What the probe printed, or the reason it could not run.
std::string RunProbe(const fs::path& from, const std::string& args) {
    const std::string command = "cd '" + from.string() + "' && ./driver_directory_probe " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "cannot start the probe";
    std::string out;
    char buffer[1024];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "(probe failed)";
    return out;
}

TEST(DriverDirectory, ModulesComeFromBesideTheDriverWhenItIsLoadedByARelativePath) {
    const fs::path bin = vekhost::ProgramDirectory();
    const fs::path planted = bin / "module_cases" / "v4" / "libzrramn.so";  // loads, but is not ours
    ASSERT_TRUE(fs::exists(bin / "driver_directory_probe")) << "build the module_cases target";
    ASSERT_TRUE(fs::exists(planted));
    const fs::path root = fs::temp_directory_path() / ("vekpng-driver-directory-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path driver = root / "driver", host = root / "host", elsewhere = root / "elsewhere";
    for (const fs::path& dir : {driver, host, elsewhere}) fs::create_directories(dir);
    for (const char* file : {"libvekpng.so", "libzrtiffn.so", "libzrloc.so", "libzrramn.so", "libwininet.so"})
        fs::copy_file(bin / file, driver / file);
    fs::copy_file(bin / "driver_directory_probe", host / "driver_directory_probe");
    for (const fs::path& dir : {host, elsewhere}) {
        fs::copy_file(planted, dir / "libzrramn.so");
        fs::copy_file(planted, dir / "libwininet.so");
    }
    const std::string expected = "zrramn " + fs::canonical(driver / "libzrramn.so").string() + "\n" +
                                 "wininet " + fs::canonical(driver / "libwininet.so").string() + "\n";
    const struct {
        std::string args;
        const char* what;
    } cases[] = {
        {"../driver/libvekpng.so", "relative path, same directory after the load"},
        {"../driver/libvekpng.so ../elsewhere", "relative path, then into another directory"},
        {"'" + (driver / "libvekpng.so").string() + "' ../elsewhere", "full path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunProbe(host, c.args), expected);
    }
    fs::remove_all(root);
}

}  // namespace
