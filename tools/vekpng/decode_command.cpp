// vekpng decode FILE OUT.pnm|-, or decode -o DIR FILE...: every row through
// the driver into a P5 or P6 image, one row in memory at a time. "-" is
// standard output; under -o DIR each FILE becomes DIR/NAME.pnm.
#include <cstdio>

#include "batch.h"
#include "commands.h"
#include "common/pixels.h"
#include "console.h"

namespace vekcli {
namespace {

// The largest row the tool buffers; PNG rows of real images are far smaller.
constexpr uint64_t kMaxRowBytes = uint64_t(1) << 28;

// The output: a file, removed again unless it is complete, or standard output.
struct PnmOutput {
    std::string path;
    std::FILE* file = nullptr;
    bool standard = false;
    bool done = false;

    bool Open(const std::string& name) {
        path = name;
        standard = name == "-";
        if (standard) {
            UseBinaryStandardStreams();
            file = stdout;
            return true;
        }
        file = std::fopen(name.c_str(), "wb");
        return file != nullptr;
    }
    // False when a byte did not reach the output.
    bool Close() {
        std::FILE* f = file;
        file = nullptr;
        if (standard) return std::fflush(f) == 0 && !std::ferror(f);
        return std::fclose(f) == 0;
    }
    ~PnmOutput() {
        if (file && !standard) std::fclose(file);
        if (!done && !standard && !path.empty()) std::remove(path.c_str());
    }
};

// underDirectory: the output goes under -o DIR, whose directories are
// made as they are needed.
Outcome Decode(const vekhost::DriverHost& driver, const std::string& input, const std::string& output,
               const BaseUrlOption& base, bool underDirectory) {
    Outcome outcome;
    if (SameFile(input, output)) {
        Fail(outcome, output, "the output would overwrite the input");
        return outcome;
    }
    PageReader reader(driver, input, base);
    if (!reader.Open(outcome)) return outcome;
    vekhost::PageFormat format;
    int32_t status = vekhost::ReadPageFormat(reader.session(), format);
    if (status != 0) {
        Fail(outcome, input, status);
        return outcome;
    }
    vekhost::PnmLayout layout;
    const std::string why = vekhost::PnmLayoutFor(format, layout);
    if (!why.empty()) {
        Fail(outcome, input, why);
        return outcome;
    }
    const uint64_t rowBytes = vekhost::RowBytes(format);
    const uint64_t pnmRow = uint64_t(format.width) * layout.channels;
    if (format.width == 0 || format.height == 0) {
        Fail(outcome, input, "the image has no pixels");
        return outcome;
    }
    if (rowBytes > kMaxRowBytes || pnmRow > kMaxRowBytes) {
        Fail(outcome, input, "rows too large");
        return outcome;
    }
    const std::string directories = underDirectory ? MakeOutputDirectories(output) : std::string();
    if (!directories.empty()) {
        Fail(outcome, output, directories);
        return outcome;
    }

    PnmOutput out;
    if (!out.Open(output)) {
        Fail(outcome, output, "cannot create");
        return outcome;
    }
    const std::string header = vekhost::PnmHeader(layout.channels, format.width, format.height, layout.maxval);
    bool written = std::fwrite(header.data(), 1, header.size(), out.file) == header.size();
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes)), pixels(static_cast<size_t>(pnmRow));
    for (uint32_t y = 0; written && y < format.height; y++) {
        status = vekhost::ReadRows(reader.session(), row.data(), uint32_t(rowBytes));
        if (status != 0) {
            Fail(outcome, input, status);
            return outcome;
        }
        vekhost::RowToPnm(format, layout, row.data(), pixels.data());
        written = std::fwrite(pixels.data(), 1, pixels.size(), out.file) == pixels.size();
    }
    if (!out.Close() || !written) {
        Fail(outcome, output, "write failed");
        return outcome;
    }
    out.done = true;
    return outcome;
}

}  // namespace

int RunDecode(const vekhost::DriverHost& driver, const std::vector<std::string>& args) {
    BaseUrlOption base;
    FileToFile command;
    command.inputExtensions = {".png"};
    command.outputExtension = ".pnm";
    command.standardStreamRefusal = "- (standard output) takes the one-file form: decode FILE -";
    command.refuseOneFile = [](const std::string&, const std::string&) { return std::string(); };
    command.convert = [&](const std::string& input, const std::string& output, bool underDirectory) {
        return Decode(driver, input, output, base, underDirectory);
    };
    return RunFileToFile(args, {BaseUrlOptionSpec(base)}, command);
}

}  // namespace vekcli
