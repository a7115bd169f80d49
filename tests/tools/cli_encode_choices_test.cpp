// encode's compression choices as a user gives them, in both builds:
// without them every byte is what encode always wrote; --level and --filter
// reach the driver in either form of the command and keep the pixels; -O
// writes the smallest lossless form of the image, which decodes to the
// pixels given.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "common/pnm.h"
#include "tools/cli_runner.h"

namespace {

using clitest::Cli;
using clitest::CliRun;
using clitest::Join;
using clitest::ReadFile;
using clitest::Temp;
using clitest::WriteFile;

const int kUsage = 2;

std::string Fnv1a(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// A PNM image of `channels` (1: P5, 3: P6) whose sample c of pixel i is pixel(i, c).
std::string Pnm(uint32_t channels, int width, int height, const std::function<int(int, int)>& pixel,
                int maxval = 255) {
    std::string pnm = std::string(channels == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
                      std::to_string(height) + "\n" + std::to_string(maxval) + "\n";
    for (int i = 0; i < width * height; i++)
        for (uint32_t c = 0; c < channels; c++) pnm += char(pixel(i, int(c)));
    return pnm;
}

std::string RgbPnm(int width, int height, const std::function<uint32_t(int)>& rgb) {
    return Pnm(3, width, height, [&](int i, int c) { return int((rgb(i) >> (16 - 8 * c)) & 0xFF); });
}

// Each pixel of a PNM file as 0xRRGGBB of 8-bit samples; empty when it does not parse.
std::vector<uint32_t> Colours(const std::string& file) {
    vekhost::PnmImage image;
    if (!vekhost::ParsePnm(reinterpret_cast<const uint8_t*>(file.data()), file.size(), image).empty()) return {};
    std::vector<uint32_t> colours;
    for (size_t i = 0; i + image.channels <= image.samples.size(); i += image.channels) {
        uint32_t rgb = 0;
        for (uint32_t c = 0; c < 3; c++)
            rgb = rgb << 8 | image.samples[i + (image.channels == 3 ? c : 0)] * 255u / image.maxval;
        colours.push_back(rgb);
    }
    return colours;
}

// What encode -o DIR makes of the .pnm file `input`: DIR/NAME.png.
std::string PngUnder(const std::string& dir, const std::string& input) {
    const size_t slash = input.find_last_of("/\\");
    const std::string leaf = slash == std::string::npos ? input : input.substr(slash + 1);
    return Join(dir, leaf.substr(0, leaf.size() - 4) + ".png");
}

size_t Size(const std::string& path) { return ReadFile(path).size(); }

// The bytes encode writes with none of the choices given, as it wrote them
// before they existed: hosts and stored files compare them.
TEST(CliEncodeChoices, WithoutThemEveryByteIsAsBefore) {
    const struct {
        std::string what, pnm;
        std::vector<std::string> options;
        std::string hash;
    } cases[] = {
        {"gray", clitest::GrayPnm(37, 11), {}, "728d0e8824dea0a0"},
        {"gray, 1 bit", Pnm(1, 19, 5, [](int i, int) { return i % 3 == 0; }, 1), {}, "6552923d237f92eb"},
        {"colour", RgbPnm(23, 9, [](int i) { return uint32_t(i) * 0x030507u; }), {"--dpi", "300"}, "0d65a9a2ecfebb4b"},
        {"palette", RgbPnm(23, 9, [](int i) { return uint32_t(i % 5) * 0x402010u; }), {"--palette", "--depth", "4"},
         "6c8b9147f34677a9"},
    };
    const std::string in = Temp("choices-plain.pnm"), png = Temp("choices-plain.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(in, c.pnm);
        std::vector<std::string> args = {"encode", in, png};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun run = Cli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Fnv1a(ReadFile(png)), c.hash);
    }
    for (const std::string& f : {in, png}) std::remove(f.c_str());
}

// Every level and filter keeps the pixels; the choices change the bytes,
// and the batch form takes them as the one-file form does.
TEST(CliEncodeChoices, LevelsAndFiltersKeepThePixelsInBothForms) {
    // Runs of a few colours: what every level compresses, each differently.
    const std::string pnm =
        RgbPnm(61, 17, [](int i) { return uint32_t((i % 61) / 4 + (i / 61) % 3 * 16) * 0x030507u; });
    const std::string in = Temp("choices.pnm"), plain = Temp("choices-default.png"), back = Temp("choices-back.pnm");
    WriteFile(in, pnm);
    ASSERT_EQ(Cli({"encode", in, plain}).status, 0);
    const std::vector<std::vector<std::string>> choices = {
        {"--level", "0"},     {"--level", "1"},         {"--level=6"},
        {"--level", "12"},    {"--filter", "none"},     {"--filter=sub"},
        {"--filter", "up"},   {"--filter", "average"},  {"--filter", "paeth"},
        {"--filter", "adaptive", "--level", "9"},
    };
    const std::string png = Temp("choices.png"), dir = Temp("choices-dir");
    for (const auto& options : choices) {
        std::string shown;
        for (const std::string& o : options) shown += o + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = {"encode", in, png};
        args.insert(args.end(), options.begin(), options.end());
        CliRun run = Cli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(Cli({"decode", png, back}).status, 0);
        EXPECT_TRUE(ReadFile(back) == pnm);
        // -o DIR: the same bytes.
        args = {"encode", "-o", dir, in};
        args.insert(args.begin() + 1, options.begin(), options.end());
        run = Cli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string made = PngUnder(dir, in);
        EXPECT_TRUE(ReadFile(made) == ReadFile(png)) << made;
    }
    // Stored blocks hold every byte of the rows; the smallest level is no
    // larger than the default.
    ASSERT_EQ(Cli({"encode", in, png, "--level", "0"}).status, 0);
    EXPECT_GT(Size(png), pnm.size());
    EXPECT_GT(Size(png), Size(plain));
    ASSERT_EQ(Cli({"encode", in, png, "--level", "12"}).status, 0);
    EXPECT_LE(Size(png), Size(plain));
    for (const std::string& f : {in, plain, back, png}) std::remove(f.c_str());
    std::filesystem::remove_all(dir);
}

TEST(CliEncodeChoices, BadChoicesAreUsageErrors) {
    const std::string kConflict =
        "vekpng: -O chooses the depth and the palette itself: give it no --depth or --palette\n";
    const std::string in = Temp("choices-bad.pnm"), out = Temp("choices-bad.png");
    WriteFile(in, clitest::GrayPnm(4, 4));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--level", "13"}, "vekpng: --level must be between 0 (stored) and 12 (smallest)\n"},
        {{"--level", "-1"}, "vekpng: --level must be between 0 (stored) and 12 (smallest)\n"},
        {{"--level", "6x"}, "vekpng: --level must be between 0 (stored) and 12 (smallest)\n"},
        {{"--level=007"}, "vekpng: --level must be between 0 (stored) and 12 (smallest)\n"},
        {{"--level"}, "vekpng: --level needs a value\n"},
        {{"--level", "1", "--level", "2"}, "vekpng: --level given twice\n"},
        {{"--filter", "Paeth"}, "vekpng: --filter must be none, sub, up, average, paeth or adaptive\n"},
        {{"--filter", "5"}, "vekpng: --filter must be none, sub, up, average, paeth or adaptive\n"},
        {{"-O=1"}, "vekpng: unknown option -O=1\n"},
        {{"-O", "--depth", "8"}, kConflict},
        {{"--palette", "-O"}, kConflict},
    };
    for (const auto& c : cases) {
        for (bool batch : {false, true}) {
            std::vector<std::string> args = {"encode"};
            if (batch)
                args.insert(args.end(), {"-o", Temp("choices-bad-dir"), in});
            else
                args.insert(args.end(), {in, out});
            args.insert(args.end(), c.args.begin(), c.args.end());
            SCOPED_TRACE(c.err + (batch ? " (-o)" : ""));
            const CliRun run = Cli(args);
            EXPECT_EQ(run.status, kUsage);
            EXPECT_EQ(run.err, c.err);
            EXPECT_TRUE(ReadFile(out).empty());
        }
    }
    std::remove(in.c_str());
}

// -O: each image in the smallest form that holds it, decoding to its pixels.
TEST(CliEncodeChoices, OptimiseWritesTheSmallestFormThatKeepsThePixels) {
    const struct {
        std::string name, pnm;
        int colourType, bits;  // of the file's header
    } cases[] = {
        // Every pixel gray, 64 shades that no smaller gray depth holds.
        {"gray-rgb", RgbPnm(16, 4, [](int i) { return uint32_t(i * 3 + 1) * 0x010101u; }), 0, 8},
        {"black-white", Pnm(1, 9, 3, [](int i, int) { return i % 2 ? 255 : 0; }), 0, 1},
        {"four-grays", Pnm(1, 9, 3, [](int i, int) { return (i % 4) * 85; }), 0, 2},
        {"sixteen-grays", Pnm(1, 16, 3, [](int i, int) { return (i % 16) * 17; }), 0, 4},
        {"maxval-15", Pnm(1, 16, 3, [](int i, int) { return i % 16; }, 15), 0, 4},
        // 16 shades off the 4-bit steps: a palette of 4 bits is half the rows of 8-bit gray.
        {"odd-grays", Pnm(1, 16, 8, [](int i, int) { return (i % 16) * 13 + 3; }), 3, 4},
        {"two-colours", RgbPnm(9, 3, [](int i) { return i % 2 ? 0xFF0000u : 0x0000FFu; }), 3, 1},
        {"three-colours", RgbPnm(9, 3, [](int i) { return 0x204060u * uint32_t(i % 3 + 1); }), 3, 2},
        {"sixteen-colours", RgbPnm(16, 4, [](int i) { return 0x0F0A05u * uint32_t(i % 16); }), 3, 4},
        {"256-colours", RgbPnm(32, 32, [](int i) { return uint32_t((i * 37) % 256) * 0x000103u + 0x400000u; }), 3, 8},
        {"257-colours", RgbPnm(32, 32, [](int i) { return uint32_t(i % 257) * 0x0101u + 0x800000u; }), 2, 8},
    };
    const std::string inputs = Temp("optimise-in"), outputs = Temp("optimise-out"), decoded = Temp("optimise-back");
    clitest::MakeDirectory(inputs);
    std::vector<std::string> encode = {"encode", "-O", "--dpi", "72", "-o", outputs};
    std::vector<std::string> decode = {"decode", "-o", decoded};
    for (const auto& c : cases) {
        WriteFile(Join(inputs, c.name + ".pnm"), c.pnm);
        encode.push_back(Join(inputs, c.name + ".pnm"));
        decode.push_back(Join(outputs, c.name + ".png"));
    }
    // One run of each command for the whole table (each run under wine is slow).
    const CliRun encoded = Cli(encode);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    ASSERT_EQ(Cli(decode).status, 0);
    // 72 dpi as whole pixels per metre on both axes, unit metre.
    const std::string dpi72("pHYs\0\0\x0B\x12\0\0\x0B\x12\x01", 13);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> given = Colours(c.pnm);
        ASSERT_FALSE(given.empty());
        EXPECT_EQ(Colours(ReadFile(Join(decoded, c.name + ".pnm"))), given);
        // The header as written (a reader may widen 2-bit samples for its host).
        const std::string png = ReadFile(Join(outputs, c.name + ".png"));
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(int(uint8_t(png[24])), c.bits);
        EXPECT_EQ(int(uint8_t(png[25])), c.colourType);
        EXPECT_NE(png.find(dpi72), std::string::npos);
    }

    // The one-file form writes what the batch form wrote; a level given is
    // the level used (-O alone compresses at the smallest).
    const std::string in = Join(inputs, "256-colours.pnm"), png = Temp("optimise-one.png");
    ASSERT_EQ(Cli({"encode", in, png, "-O", "--dpi", "72"}).status, 0);
    EXPECT_TRUE(ReadFile(png) == ReadFile(Join(outputs, "256-colours.png")));
    ASSERT_EQ(Cli({"encode", in, png, "-O", "--level", "0", "--dpi", "72"}).status, 0);
    EXPECT_GT(Size(png), Size(Join(outputs, "256-colours.png")));
    ASSERT_EQ(Cli({"encode", in, png, "--level", "12", "-O", "--dpi", "72"}).status, 0);
    EXPECT_TRUE(ReadFile(png) == ReadFile(Join(outputs, "256-colours.png")));
    std::remove(png.c_str());
    for (const std::string& d : {inputs, outputs, decoded}) std::filesystem::remove_all(d);
}

}  // namespace
