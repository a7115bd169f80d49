// vekpng encode IN.pnm OUT.png [--depth 1|4|8] [--palette] [--dpi N]
#include <cstdio>

#include "commands.h"
#include "common/page_session.h"
#include "common/pixels.h"

namespace vekcli {
namespace {

bool ParseUnsigned(const std::string& text, uint32_t limit, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint32_t(c - '0');
    }
    if (v > limit) return false;
    value = uint32_t(v);
    return true;
}

}  // namespace

int RunEncode(const vekhost::DriverHost& driver, const std::vector<std::string>& args) {
    std::vector<std::string> files;
    vekhost::EncodeOptions options;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        if (a == "--palette") {
            options.palette = true;
        } else if (a == "--depth" || a == "--dpi") {
            if (i + 1 >= args.size()) return FailMessage(a + " needs a value");
            uint32_t v = 0;
            if (a == "--depth" && (!ParseUnsigned(args[++i], 8, v) || (v != 1 && v != 4 && v != 8)))
                return FailMessage("--depth must be 1, 4 or 8");
            if (a == "--dpi" && (!ParseUnsigned(args[++i], 65535, v) || v == 0))
                return FailMessage("--dpi must be between 1 and 65535");
            (a == "--depth" ? options.depth : options.dpi) = v;
        } else if (!a.empty() && a[0] == '-' && a.size() > 1) {
            return FailMessage("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return FailUsage();
    if (SameFile(files[0], files[1])) return FailMessage(files[1] + ": the output would overwrite the input");

    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(files[0], bytes, error)) return FailMessage(error);
    vekhost::PnmImage image;
    error = vekhost::ParsePnm(bytes.data(), bytes.size(), image);
    if (!error.empty()) return FailMessage(files[0] + ": " + error);
    bytes = std::vector<uint8_t>();

    vekhost::PageFormat format;
    std::vector<uint8_t> rows;
    error = vekhost::PnmToPage(image, options, format, rows);
    if (!error.empty()) return FailMessage(files[0] + ": " + error);
    bool created = false;
    int32_t status = vekhost::WritePage(driver, files[1], nullptr, format, rows.data(), rows.size(), 0, &created);
    if (status != 0) {
        // What was written is not a usable file.
        if (created) std::remove(files[1].c_str());
        return FailCode(status);
    }
    return 0;
}

}  // namespace vekcli
