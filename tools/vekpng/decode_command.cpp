// vekpng decode FILE OUT.pnm: every row through the driver into a P5 or P6
// image, one row in memory at a time.
#include <cstdio>

#include "commands.h"
#include "common/page_session.h"
#include "memory_names.h"
#include "common/pixels.h"

namespace vekcli {
namespace {

// The largest row the tool buffers; PNG rows of real images are far smaller.
constexpr uint64_t kMaxRowBytes = uint64_t(1) << 28;

// Closes the session and the output, and removes a partial output file.
struct DecodeRun {
    vekhost::PageSession session;
    std::FILE* out = nullptr;
    std::string outPath;
    // Set once the output has been written and closed without error.
    bool done = false;
    ~DecodeRun() {
        vekhost::CloseSession(session);
        // out is null when fopen failed or when RunDecode has taken over the close, so an early
        // return removes only a file that this run opened.
        if (out) std::fclose(out);
        if (out && !done) std::remove(outPath.c_str());
    }
};

}  // namespace

int RunDecode(const vekhost::DriverHost& driver, const std::vector<std::string>& allArgs) {
    // A copy, because TakeBaseUrl erases the option and its value; the count below then sees the
    // file names alone.
    std::vector<std::string> args = allArgs;
    BaseUrlOption base;
    if (!TakeBaseUrl(args, base)) return 1;
    if (args.size() != 2) return FailUsage();
    if (SameFile(args[0], args[1])) return FailMessage(args[1] + ": the output would overwrite the input");
    // The stream has to be filled before the driver is asked to open its name.
    if (IsMemoryName(args[0])) {
        if (int failed = LoadMemoryInput(args[0])) return failed;
    }
    DecodeRun run;
    int32_t status = vekhost::OpenPageForReading(driver, args[0], nullptr, base.Get(), run.session);
    if (status != 0) return FailCode(status);
    vekhost::PageFormat format;
    status = vekhost::ReadPageFormat(run.session, format);
    if (status != 0) return FailCode(status);
    vekhost::PnmLayout layout;
    std::string why = vekhost::PnmLayoutFor(format, layout);
    if (!why.empty()) return FailMessage(args[0] + ": " + why);
    uint64_t rowBytes = vekhost::RowBytes(format);
    uint64_t pnmRow = uint64_t(format.width) * layout.channels;
    if (format.width == 0 || format.height == 0) return FailMessage(args[0] + ": the image has no pixels");
    // This bound also keeps the narrowing of rowBytes to 32 bits for ReadRows lossless.
    if (rowBytes > kMaxRowBytes || pnmRow > kMaxRowBytes) return FailMessage(args[0] + ": rows too large");

    run.outPath = args[1];
    // Opening with "wb" empties an existing file, so it waits until the page has been opened and
    // its format accepted.
    run.out = std::fopen(args[1].c_str(), "wb");
    if (!run.out) return FailMessage(args[1] + ": cannot create");
    std::string header = vekhost::PnmHeader(layout.channels, format.width, format.height, layout.maxval);
    bool written = std::fwrite(header.data(), 1, header.size(), run.out) == header.size();
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes)), pixels(static_cast<size_t>(pnmRow));
    // A failed write ends the loop and is reported after the close below; a driver failure returns
    // at once and leaves the cleanup to ~DecodeRun.
    for (uint32_t y = 0; written && y < format.height; y++) {
        status = vekhost::ReadRows(run.session, row.data(), uint32_t(rowBytes));
        if (status != 0) return FailCode(status);
        vekhost::RowToPnm(format, layout, row.data(), pixels.data());
        written = std::fwrite(pixels.data(), 1, pixels.size(), run.out) == pixels.size();
    }
    // The handle leaves run first, so the destructor cannot close it a second time. fclose flushes
    // buffered bytes, so its result counts as a write result, and it stands first in the test so
    // that it also runs after a failed write.
    std::FILE* out = run.out;
    run.out = nullptr;
    if (std::fclose(out) != 0 || !written) {
        std::remove(run.outPath.c_str());
        return FailMessage(args[1] + ": write failed");
    }
    run.done = true;
    return 0;
}

}  // namespace vekcli
