// vekpng: the reference host. Loads the driver module from its own
// directory, fills the host's entry table and calls the driver only through
// it, keeping every tag in the host tag library, as a real host does.
//
//   vekpng info [--base URL] FILE|URL
//   vekpng decode [--base URL] FILE|URL OUT.pnm
//   vekpng encode IN.pnm OUT.png [--depth 1|4|8] [--palette] [--dpi N] [--via-memory]
//   vekpng copy SRC DST
//   vekpng check FILE...
//   vekpng formats
//   vekpng --version
//
// A "mem:FILE" input is the local FILE read from a memory stream; encode to
// a "mem:" name, or with --via-memory, writes the PNG into a memory stream
// and reads it back through the driver (memory_names.h).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands.h"
#include "common/error_text.h"
#include "common/pnm.h"

namespace vekcli {

namespace {
const char kUsage[] =
    "usage: vekpng info [--base URL] FILE|URL | decode [--base URL] FILE|URL OUT.pnm"
    " | encode IN.pnm OUT.png [--depth 1|4|8] [--palette] [--dpi N] [--via-memory] | copy SRC DST | check FILE... | formats | --version";
}

int FailCode(int32_t code) {
    std::fprintf(stderr, "vekpng: %d: %s\n", int(code), vekhost::ErrorText(code));
    return 1;
}

int FailMessage(const std::string& message) {
    std::fprintf(stderr, "vekpng: %s\n", message.c_str());
    return 1;
}

int FailUsage() {
    std::fprintf(stderr, "vekpng: %s\n", kUsage);
    return 1;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // A raster of the largest accepted size plus a generous header.
    if (size < 0 || uint64_t(size) > vekhost::kMaxPnmSamples + 4096) {
        error = path + ": too large or unreadable";
        return false;
    }
    in.seekg(0, std::ios::beg);
    out.resize(size_t(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) {
        error = path + ": read failed";
        return false;
    }
    return true;
}

}  // namespace vekcli

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::printf("%s\n", vekcli::kUsage);
        return 0;
    }
    if (args.empty()) return vekcli::FailUsage();
    std::string command = args[0];
    args.erase(args.begin());
    using Runner = int (*)(const vekhost::DriverHost&, const std::vector<std::string>&);
    Runner run = command == "info"     ? vekcli::RunInfo
                 : command == "decode" ? vekcli::RunDecode
                 : command == "encode" ? vekcli::RunEncode
                 : command == "copy"   ? vekcli::RunCopy
                 : command == "check"  ? vekcli::RunCheck
                 : command == "formats" ? vekcli::RunFormats
                 : command == "--version" ? vekcli::RunVersion
                                       : nullptr;
    if (!run) return vekcli::FailUsage();

    vekhost::DriverHost driver;
    std::string error;
    if (!vekhost::LoadDriver(driver, &error)) return vekcli::FailMessage("cannot load the driver: " + error);
    // The module stays loaded until the process ends: the driver fills
    // process-wide tables on first use and tears nothing down at unload, so
    // unloading it here would only strand them.
    return run(driver, args);
}
