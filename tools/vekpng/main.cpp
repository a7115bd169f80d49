// vekpng: the reference host. Loads the driver module from its own
// directory, fills the host's entry table and calls the driver only through
// it, keeping every tag in the host tag library, as a real host does.
//
//   vekpng info [--json] [--base URL] [-r] [--jobs N] FILE|URL...
//   vekpng check [-r] [--jobs N] FILE|URL...
//   vekpng decode [--base URL] FILE|URL OUT.pnm|-
//   vekpng decode [--base URL] [-r] [--jobs N] -o DIR FILE|URL...
//   vekpng encode IN.pnm|- OUT.png [ENCODE OPTIONS]
//   vekpng encode [ENCODE OPTIONS] [-r] [--jobs N] -o DIR IN.pnm...
//     ENCODE OPTIONS: [--depth 1|4|8] [--palette] [--dpi N] [--via-memory]
//                     [--level 0-12] [--filter none|sub|up|average|paeth|adaptive] [-O]
//   vekpng copy SRC DST
//   vekpng formats
//   vekpng --version
//
// Exit status: 0 when every file went well, 1 when one failed, 2 for a
// command line that cannot be used. A "mem:FILE" input is the local FILE
// read from a memory stream; encode to a "mem:" name, or with --via-memory,
// writes the PNG into a memory stream and reads it back through the driver
// (memory_names.h).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands.h"
#include "common/error_text.h"
#include "common/file_names.h"
#include "common/pnm.h"
#include "console.h"

namespace vekcli {

namespace {
const char kUsage[] =
    "usage: vekpng info [--json] [--base URL] [-r] [--jobs N] FILE|URL... | check [-r] [--jobs N] FILE|URL..."
    " | decode [--base URL] FILE|URL OUT.pnm|- | decode [--base URL] [-r] [--jobs N] -o DIR FILE|URL..."
    " | encode IN.pnm|- OUT.png [--depth 1|4|8] [--palette] [--dpi N] [--via-memory]"
    " [--level 0-12] [--filter none|sub|up|average|paeth|adaptive] [-O]"
    " | encode [options] [-r] [--jobs N] -o DIR IN.pnm..."
    " | copy SRC DST | formats | --version";

// The largest PNM input the tool reads: a raster of the largest accepted
// size plus a generous header.
constexpr uint64_t kMaxInputBytes = vekhost::kMaxPnmSamples + 4096;

bool ReadStandardInput(std::vector<uint8_t>& out, std::string& why) {
    UseBinaryStandardStreams();
    out.clear();
    std::vector<uint8_t> block(64 * 1024);
    for (;;) {
        const size_t n = std::fread(block.data(), 1, block.size(), stdin);
        if (n == 0) break;
        if (out.size() + n > kMaxInputBytes) {
            why = "too large or unreadable";
            return false;
        }
        out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(n));
    }
    if (std::ferror(stdin)) {
        why = "read failed";
        return false;
    }
    return true;
}

}  // namespace

int FailCode(int32_t code) {
    ConsoleErr("vekpng: " + std::to_string(code) + ": " + vekhost::ErrorText(code) + "\n");
    return 1;
}

int FailMessage(const std::string& message) {
    ConsoleErr("vekpng: " + message + "\n");
    return 1;
}

int FailUsage(const std::string& usage) {
    ConsoleErr("vekpng: " + (usage.empty() ? std::string(kUsage) : "usage: " + usage) + "\n");
    return kUsageStatus;
}

int FailUsageWhy(const std::string& why) {
    ConsoleErr("vekpng: " + why + "\n");
    return kUsageStatus;
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return false;
    std::error_code ec;
    return std::filesystem::equivalent(vekhost::PathFromNarrow(a), vekhost::PathFromNarrow(b), ec) && !ec;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& why) {
    if (path == "-") return ReadStandardInput(out, why);
    std::ifstream in(vekhost::PathFromNarrow(path), std::ios::binary);
    if (!in) {
        why = "cannot open";
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || uint64_t(size) > kMaxInputBytes) {
        why = "too large or unreadable";
        return false;
    }
    in.seekg(0, std::ios::beg);
    out.resize(size_t(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) {
        why = "read failed";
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
