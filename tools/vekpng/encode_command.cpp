// vekpng encode IN.pnm|- OUT.png [OPTIONS], or encode [OPTIONS] -o DIR IN.pnm...
//
// "-" reads the PNM image from standard input; under -o DIR each IN becomes
// DIR/NAME.png. To a "mem:" name, or with --via-memory, the page goes into a
// memory stream and is read back through the driver, pixel for pixel;
// --via-memory then saves the stream's bytes as the output file.
//
// --level and --filter become the page's write tags; without them the
// driver compresses as it always did. -O first puts the image into its
// smallest lossless form (colour_reduction.h), then compresses at the
// level asked for, 12 when none is.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

#include "batch.h"
#include "commands.h"
#include "common/colour_reduction.h"
#include "common/file_names.h"
#include "common/pixels.h"
#include "memory_names.h"

namespace vekcli {
namespace {

struct EncodeSettings {
    vekhost::EncodeOptions options;
    vekhost::WriteChoices choices;
    bool optimise = false;
    bool viaMemory = false;
};

// -O chooses the form itself: a form asked for as well is a contradiction.
const char kOptimiseConflict[] = "-O chooses the depth and the palette itself: give it no --depth or --palette";

// The level -O compresses at when none is given: the smallest output.
constexpr int32_t kOptimiseLevel = 12;

// A decimal number from 0 to `limit`; false for anything else.
bool ParseLevel(const std::string& text, int32_t limit, int32_t& value) {
    if (text.empty() || text.size() > 2) return false;
    int32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > limit) return false;
    value = v;
    return true;
}

struct FilterName {
    const char* name;
    int32_t filter;
};
const FilterName kFilterNames[] = {
    {"none", VEKPNG_FILTER_NONE},   {"sub", VEKPNG_FILTER_SUB},     {"up", VEKPNG_FILTER_UP},
    {"average", VEKPNG_FILTER_AVERAGE}, {"paeth", VEKPNG_FILTER_PAETH}, {"adaptive", VEKPNG_FILTER_ADAPTIVE},
};

// The options of the encoding itself, one row each.
std::vector<OptionSpec> EncodeOptionSpecs(EncodeSettings& settings) {
    vekhost::EncodeOptions& options = settings.options;
    return {
        {{"--depth"}, "a value", [&settings, &options](const std::string& value) {
             uint32_t v = 0;
             if (!ParseCount(value, 8, v) || (v != 1 && v != 4 && v != 8))
                 return std::string("--depth must be 1, 4 or 8");
             if (settings.optimise) return std::string(kOptimiseConflict);
             options.depth = v;
             return std::string();
         }},
        {{"--palette"}, nullptr, [&settings, &options](const std::string&) {
             if (settings.optimise) return std::string(kOptimiseConflict);
             options.palette = true;
             return std::string();
         }},
        {{"--level"}, "a value", [&settings](const std::string& value) {
             if (!ParseLevel(value, 12, settings.choices.compressionLevel))
                 return std::string("--level must be between 0 (stored) and 12 (smallest)");
             return std::string();
         }},
        {{"--filter"}, "a value", [&settings](const std::string& value) {
             for (const FilterName& f : kFilterNames)
                 if (value == f.name) {
                     settings.choices.rowFilter = f.filter;
                     return std::string();
                 }
             return std::string("--filter must be none, sub, up, average, paeth or adaptive");
         }},
        {{"-O", "--optimise"}, nullptr, [&settings, &options](const std::string&) {
             if (options.depth != 0 || options.palette) return std::string(kOptimiseConflict);
             settings.optimise = true;
             return std::string();
         }},
        {{"--dpi"}, "a value", [&options](const std::string& value) {
             if (!ParseCount(value, 65535, options.dpi)) return std::string("--dpi must be between 1 and 65535");
             return std::string();
         }},
        {{"--via-memory"}, nullptr, [&settings](const std::string&) {
             settings.viaMemory = true;
             return std::string();
         }},
    };
}

// Reads the page in the stream `name` back through the driver: it must be
// the page that was written.
bool CheckReadBack(const vekhost::DriverHost& driver, const std::string& name, const vekhost::PageFormat& written,
                   const std::vector<uint8_t>& rows, Outcome& outcome) {
    const BaseUrlOption noBase;
    PageReader reader(driver, name, noBase, PageReader::Memory::StreamAsItIs);
    if (!reader.Open(outcome)) return false;
    vekhost::PageFormat format;
    int32_t status = vekhost::ReadPageFormat(reader.session(), format);
    const uint64_t rowBytes = vekhost::RowBytes(written);
    const bool sameShape = status == 0 && format.width == written.width && format.height == written.height &&
                           vekhost::RowBytes(format) == rowBytes && rows.size() == rowBytes * written.height;
    bool same = sameShape;
    std::vector<uint8_t> row(sameShape ? size_t(rowBytes) : 0);
    for (uint32_t y = 0; same && y < format.height; y++) {
        status = vekhost::ReadRows(reader.session(), row.data(), uint32_t(rowBytes));
        same = status == 0 && std::equal(row.begin(), row.end(), rows.begin() + long(size_t(rowBytes) * y));
    }
    if (status != 0) {
        Fail(outcome, name, status);
        return false;
    }
    if (!same) {
        Fail(outcome, name, "the page read back from memory is not the page written");
        return false;
    }
    return true;
}

bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes, Outcome& outcome) {
    std::ofstream out(vekhost::PathFromNarrow(path), std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (out) out.close();
    if (!out) {
        std::remove(path.c_str());
        Fail(outcome, path, "write failed");
        return false;
    }
    return true;
}

// Each --via-memory page has a stream of its own, so that pages encoded at
// once never meet.
std::string ViaMemoryName() {
    static std::atomic<uint32_t> next{0};
    const uint32_t n = next.fetch_add(1);
    return n == 0 ? "mem:via-memory.png" : "mem:via-memory-" + std::to_string(n) + ".png";
}

void EncodeThroughMemory(const vekhost::DriverHost& driver, const vekhost::PageFormat& format,
                         const std::vector<uint8_t>& rows, const vekhost::WriteChoices& choices,
                         const std::string& out, bool save, Outcome& outcome) {
    const std::string name = save ? ViaMemoryName() : out;
    const int32_t status =
        vekhost::WritePage(driver, name, nullptr, format, rows.data(), rows.size(), 0, nullptr, &choices);
    std::vector<uint8_t> bytes;
    if (status != 0)
        Fail(outcome, name, status);
    else if (CheckReadBack(driver, name, format, rows, outcome) && TakeMemoryStream(name, bytes, outcome)) {
        if (save)
            SaveFile(out, bytes, outcome);
        else
            outcome.out = name + ": " + std::to_string(bytes.size()) + " bytes in memory, read back unchanged\n";
    }
    // The saved stream is not needed any more; a "mem:" output is the result.
    if (save) DropStream(driver, name);
}

// underDirectory: the output goes under -o DIR, whose directories are
// made as they are needed.
Outcome Encode(const vekhost::DriverHost& driver, const std::string& input, const std::string& output,
               const EncodeSettings& settings, bool underDirectory) {
    Outcome outcome;
    if (SameFile(input, output)) {
        Fail(outcome, output, "the output would overwrite the input");
        return outcome;
    }
    std::vector<uint8_t> bytes;
    std::string why;
    const std::string shownInput = input == "-" ? "standard input" : input;
    if (!ReadWholeFile(input, bytes, why)) {
        Fail(outcome, shownInput, why);
        return outcome;
    }
    vekhost::PnmImage image;
    why = vekhost::ParsePnm(bytes.data(), bytes.size(), image);
    bytes = std::vector<uint8_t>();
    vekhost::PageFormat format;
    std::vector<uint8_t> rows;
    if (why.empty())
        why = settings.optimise ? vekhost::ReduceToSmallestForm(image, settings.options.dpi, format, rows)
                                : vekhost::PnmToPage(image, settings.options, format, rows);
    image.samples = std::vector<uint8_t>();
    if (!why.empty()) {
        Fail(outcome, shownInput, why);
        return outcome;
    }
    if (underDirectory) why = MakeOutputDirectories(output);
    if (!why.empty()) {
        Fail(outcome, output, why);
        return outcome;
    }
    vekhost::WriteChoices choices = settings.choices;
    if (settings.optimise && choices.compressionLevel < 0) choices.compressionLevel = kOptimiseLevel;
    if (settings.viaMemory || IsMemoryName(output)) {
        EncodeThroughMemory(driver, format, rows, choices, output, settings.viaMemory, outcome);
        return outcome;
    }
    bool created = false;
    const int32_t status =
        vekhost::WritePage(driver, output, nullptr, format, rows.data(), rows.size(), 0, &created, &choices);
    if (status != 0) {
        // What was written is not a usable file.
        if (created) std::remove(output.c_str());
        Fail(outcome, output, status);
    }
    return outcome;
}

}  // namespace

int RunEncode(const vekhost::DriverHost& driver, const std::vector<std::string>& args) {
    EncodeSettings settings;
    FileToFile command;
    command.inputExtensions = {".pnm", ".pgm", ".ppm"};
    command.outputExtension = ".png";
    command.standardStreamRefusal = "- (standard input) takes the one-file form: encode - OUT.png";
    command.refuseOneFile = [&settings](const std::string&, const std::string& output) {
        if (settings.viaMemory && IsMemoryName(output)) return "--via-memory saves to a local file, not " + output;
        if (output == "-") return std::string("encode writes a file: standard output cannot be seeked back");
        return std::string();
    };
    command.convert = [&](const std::string& input, const std::string& output, bool underDirectory) {
        return Encode(driver, input, output, settings, underDirectory);
    };
    return RunFileToFile(args, EncodeOptionSpecs(settings), command);
}

}  // namespace vekcli
