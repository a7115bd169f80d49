// The reference host run as a user runs it (native build): exit status 1
// and exactly one line on stderr for every failure, and the pixel round trip
// through encode and decode.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/module_loader.h"
#include "driver_strings.h"
#include "vekpng/vekpng.h"

namespace {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Temp(const std::string& leaf) {
    return testing::TempDir() + "vekpng-cli-" + std::to_string(getpid()) + "-" + leaf;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// env: assignments put before the command, such as a library path.
CliRun Cli(const std::string& args, const std::string& env = "") {
    CliRun run;
    std::string errPath = Temp("stderr.txt");
    std::string command = env + " '" + vekhost::ProgramDirectory() + "vekpng' " + args + " 2>'" + errPath + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = ReadFile(errPath);
    std::remove(errPath.c_str());
    return run;
}

void ExpectOneLineFailure(const CliRun& run, const std::string& start) {
    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.err.compare(0, start.size(), start), 0) << run.err;
}

TEST(Cli, FailuresGiveStatusOneAndOneLine) {
    std::string notPng = Temp("not.png"), badPnm = Temp("bad.pnm"), out = Temp("out.png");
    WriteFile(notPng, "this is not a PNG file at all");
    WriteFile(badPnm, "P5 4 4 255\n");  // header only
    const struct {
        std::string args;
        std::string start;
    } cases[] = {
        {"info '" + notPng + "'", "vekpng: -4453: not a PNG file"},
        {"decode '" + notPng + "' '" + Temp("x.pnm") + "'", "vekpng: -4453: "},
        {"info '" + Temp("missing.png") + "'", "vekpng: -"},
        {"encode '" + badPnm + "' '" + out + "'", "vekpng: " + badPnm + ": the raster is shorter"},
        {"encode '" + Temp("missing.pnm") + "' '" + out + "'", "vekpng: "},
        {"encode '" + badPnm + "' '" + out + "' --depth 3", "vekpng: --depth must be 1, 4 or 8"},
        {"encode '" + badPnm + "' '" + out + "' --dpi 0", "vekpng: --dpi must be"},
        {"encode '" + badPnm + "' '" + out + "' --dpi", "vekpng: --dpi needs a value"},
        {"encode '" + badPnm + "' '" + badPnm + "'", "vekpng: " + badPnm + ": the output would overwrite"},
        {"decode '" + notPng + "' '" + notPng + "'", "vekpng: " + notPng + ": the output would overwrite"},
        {"frobnicate", "vekpng: usage: "},
        {"", "vekpng: usage: "},
        {"info", "vekpng: usage: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ExpectOneLineFailure(Cli(c.args), c.start);
    }
    EXPECT_TRUE(ReadFile(Temp("x.pnm")).empty()) << "a failed decode leaves no output file";
    EXPECT_EQ(ReadFile(notPng), "this is not a PNG file at all") << "the input survives";
    std::remove(notPng.c_str());
    std::remove(badPnm.c_str());
}

TEST(Cli, EncodeDecodeKeepsThePixelsAndInfoShowsTheTags) {
    std::string pnm = "P6\n6 3\n255\n";  // 18 pixels, all of other colours
    for (int i = 0; i < 6 * 3 * 3; i++) pnm += char(i * 13);
    std::string in = Temp("in.pnm"), png = Temp("rgb.png"), back = Temp("back.pnm");
    WriteFile(in, pnm);
    CliRun encode = Cli("encode '" + in + "' '" + png + "' --dpi 300");
    ASSERT_EQ(encode.status, 0) << encode.err;
    CliRun decode = Cli("decode '" + png + "' '" + back + "'");
    ASSERT_EQ(decode.status, 0) << decode.err;
    EXPECT_EQ(ReadFile(back), pnm);
    CliRun info = Cli("info '" + png + "'");
    ASSERT_EQ(info.status, 0) << info.err;
    for (const char* line : {"ImageWidth: 6\n", "ImageLength: 3\n", "BitsPerSample: 8\n", "SamplesPerPixel: 3\n",
                             "PhotometricInterpretation: 2\n", "XResolution: 300/1\n", "YResolution: 300/1\n"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "in:\n" << info.out;

    // More colours than a 4-bit palette holds: refused, and no file is left.
    std::string tooMany = Temp("many.png");
    CliRun palette = Cli("encode '" + in + "' '" + tooMany + "' --palette --depth 4");
    ExpectOneLineFailure(palette, "vekpng: " + in + ": the image has more than 16 colours");
    EXPECT_TRUE(ReadFile(tooMany).empty());

    CliRun palette8 = Cli("encode '" + in + "' '" + png + "' --palette");
    ASSERT_EQ(palette8.status, 0) << palette8.err;
    info = Cli("info '" + png + "'");
    EXPECT_NE(info.out.find("ColorMap: 256 entries\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("PhotometricInterpretation: 3\n"), std::string::npos) << info.out;
    ASSERT_EQ(Cli("decode '" + png + "' '" + back + "'").status, 0);
    EXPECT_EQ(ReadFile(back), pnm);
    for (const std::string& f : {in, png, back}) std::remove(f.c_str());
}

// The driver as a host's file dialogs see it, asked through the host's services.
TEST(Cli, FormatsListsTheFormatAndEverySubformatWithItsTemplate) {
    CliRun run = Cli("formats");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string common = "; ZIP 1; Compression=1 1687=1 1688=1 ";
    EXPECT_EQ(run.out,
              "Driver: Portable Network Graphics Format (*.PNG)\n"
              "Format 0x130000: Portable Network Graphics (*.PNG) *.png\n"
              "Subformat 0x0: Binary" + common + "SamplesPerPixel=1 BitsPerSample=1 PhotometricInterpretation=1\n"
              "Subformat 0x3000000: 4 bit Gray" + common +
                  "SamplesPerPixel=1 BitsPerSample=4 PhotometricInterpretation=1\n"
              "Subformat 0x7000000: 8 bit Gray" + common +
                  "SamplesPerPixel=1 BitsPerSample=8 PhotometricInterpretation=1\n"
              "Subformat 0x3200000: 4 bit Palette" + common +
                  "SamplesPerPixel=1 BitsPerSample=4 PhotometricInterpretation=3\n"
              "Subformat 0x7200000: 8 bit Palette" + common +
                  "SamplesPerPixel=1 BitsPerSample=8 PhotometricInterpretation=3\n"
              "Subformat 0x7300000: 24 bit Color" + common +
                  "SamplesPerPixel=3 BitsPerSample=8 PhotometricInterpretation=2 PlanarConfiguration=1\n");

    CliRun version = Cli("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(VEKPNG_NAME_LINE) + "\n");
    EXPECT_NE(version.out.find(" " VEKPNG_VERSION_STRING ":"), std::string::npos);
    ExpectOneLineFailure(Cli("formats extra"), "vekpng: usage: ");
}

// Beside a host older than 51.180 the warning goes to stderr (the POSIX
// form of the warning box) and the format call's code ends the run.
TEST(Cli, FormatsBesideAnOutdatedHostFailsWithTheCheck) {
    CliRun run = Cli("formats", "LD_LIBRARY_PATH='" + vekhost::ProgramDirectory() + "hosts/v51_179'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string warning =
        "Can't load file driver\n"
        "Couldn't load file driver for Portable Network Graphics (*.PNG) files.\n"
        "It requires a ZEZIZOV library of version 51.180 or newer.\n"
        "The loaded version of ZEZIZOV is version 51.179.\n"
        "You may receive this warning for other file drivers also.\n";
    // Once: the count's failure ends the run before the name service is asked.
    EXPECT_EQ(run.err, warning + "vekpng: -4594: the host library is too old (51.180 or newer is needed)\n");
}

uint32_t Crc(const std::string& bytes, size_t from, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < from + count; i++) {
        crc ^= uint8_t(bytes[i]);
        for (int k = 0; k < 8; k++) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

void Put32(std::string& bytes, size_t at, uint32_t value) {
    for (int k = 0; k < 4; k++) bytes[at + size_t(k)] = char(value >> (24 - 8 * k));
}

// vekpng check: one line per file, the first thing wrong with it; status 0
// only when every file is sound, 1 when one is not, 2 for a usage error.
TEST(Cli, CheckReportsEachFileOnItsOwnLine) {
    std::string pnm = "P5\n5 4\n255\n";
    for (int i = 0; i < 5 * 4; i++) pnm += char(i * 11);
    const std::string in = Temp("check.pnm"), good = Temp("check-good.png");
    WriteFile(in, pnm);
    ASSERT_EQ(Cli("encode '" + in + "' '" + good + "' --dpi 72").status, 0);
    const std::string png = ReadFile(good);
    ASSERT_GT(png.size(), 57u);
    // Signature, IHDR (13 bytes at 16), pHYs (9 bytes at 33..54), IDAT at 54, IEND.
    const size_t idat = 54;
    ASSERT_EQ(png.substr(idat + 4, 4), "IDAT");
    const size_t idatLength = size_t(uint8_t(png[idat])) << 24 | size_t(uint8_t(png[idat + 1])) << 16 |
                              size_t(uint8_t(png[idat + 2])) << 8 | uint8_t(png[idat + 3]);
    const size_t idatCrc = idat + 8 + idatLength;

    std::string badCrc = png;
    badCrc[29] ^= 1;  // IHDR's CRC
    std::string badAdler = png;
    badAdler[idatCrc - 1] ^= 1;  // the trailer's last byte, the chunk's CRC made right again
    Put32(badAdler, idatCrc, Crc(badAdler, idat + 4, idatLength + 4));
    std::string taller = png;
    Put32(taller, 20, 5);  // ImageLength 5 of the 4 rows the data holds
    Put32(taller, 29, Crc(taller, 12, 17));
    const std::string noIend = png.substr(0, png.size() - 12);
    const struct {
        const char* leaf;
        std::string bytes;
        std::string line;  // after "PATH: "
    } cases[] = {
        {"good.png", png, "OK"},
        {"crc.png", badCrc, "CRC error in chunk IHDR at offset 8"},
        {"adler.png", badAdler, "zlib stream checksum (Adler-32) mismatch"},
        {"taller.png", taller, "4 of 5 rows, then -4522: no more image data (after the last row, or the image data ends early)"},
        {"no-iend.png", noIend, "no IEND chunk"},
        {"after-iend.png", png + "junk", "4 bytes after IEND"},
        {"cut.png", png.substr(0, idat + 20), "chunk IDAT at offset 54 runs past the end of the file"},
        {"text.png", "not a PNG at all", "not a PNG file (signature)"},
        {"no-idat.png", png.substr(0, idat) + png.substr(idatCrc + 4), "no IDAT chunk"},
    };
    std::string all, expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        const std::string path = Temp(c.leaf);
        WriteFile(path, c.bytes);
        CliRun run = Cli("check '" + path + "'");
        EXPECT_EQ(run.out, path + ": " + c.line + "\n");
        EXPECT_EQ(run.status, c.line == "OK" ? 0 : 1);
        EXPECT_EQ(run.err, "");
        all += " '" + path + "'";
        expected += path + ": " + c.line + "\n";
    }
    // Several files: a line each, in order; one unsound file makes the status 1.
    CliRun several = Cli("check" + all);
    EXPECT_EQ(several.out, expected);
    EXPECT_EQ(several.status, 1);
    CliRun sound = Cli("check '" + good + "' 'mem:" + good + "'");
    EXPECT_EQ(sound.out, good + ": OK\nmem:" + good + ": OK\n");
    EXPECT_EQ(sound.status, 0);
    CliRun missing = Cli("check '" + Temp("missing.png") + "'");
    EXPECT_EQ(missing.out.compare(0, Temp("missing.png").size() + 16, Temp("missing.png") + ": cannot open: -"), 0)
        << missing.out;
    EXPECT_EQ(missing.status, 1);
    CliRun usage = Cli("check");
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, "vekpng: usage: vekpng check FILE...\n");
    for (const auto& c : cases) std::remove(Temp(c.leaf).c_str());
    std::remove(in.c_str());
    std::remove(good.c_str());
}

// Memory streams from the command line: a page encoded into memory and read
// back is the page encoded to a file; "mem:FILE" inputs read FILE from
// memory; copy streams any name the driver serves into a local file.
TEST(Cli, MemoryStreamsServeEncodeDecodeInfoAndCopy) {
    std::string pnm = "P5\n7 5\n255\n";
    for (int i = 0; i < 7 * 5; i++) pnm += char(i * 7);
    std::string in = Temp("mem-in.pnm"), direct = Temp("direct.png"), via = Temp("via.png");
    std::string back = Temp("mem-back.pnm"), copied = Temp("copied.png");
    WriteFile(in, pnm);
    ASSERT_EQ(Cli("encode '" + in + "' '" + direct + "' --dpi 72").status, 0);
    CliRun encode = Cli("encode '" + in + "' '" + via + "' --via-memory --dpi 72");
    ASSERT_EQ(encode.status, 0) << encode.err;
    EXPECT_EQ(ReadFile(via), ReadFile(direct)) << "the page saved from memory is another file";

    CliRun toMemory = Cli("encode '" + in + "' mem:only-in-memory.png --dpi 72");
    ASSERT_EQ(toMemory.status, 0) << toMemory.err;
    EXPECT_NE(toMemory.out.find("mem:only-in-memory.png: " + std::to_string(ReadFile(direct).size()) + " bytes"),
              std::string::npos)
        << toMemory.out;

    ASSERT_EQ(Cli("decode 'mem:" + via + "' '" + back + "'").status, 0);
    EXPECT_EQ(ReadFile(back), pnm);
    CliRun info = Cli("info 'mem:" + via + "'");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("ImageWidth: 7\n"), std::string::npos) << info.out;

    for (const std::string& source : {via, "mem:" + via}) {
        SCOPED_TRACE(source);
        std::remove(copied.c_str());
        CliRun copy = Cli("copy '" + source + "' '" + copied + "'");
        ASSERT_EQ(copy.status, 0) << copy.err;
        EXPECT_EQ(ReadFile(copied), ReadFile(direct));
    }

    const struct {
        std::string args;
        std::string start;
    } failures[] = {
        {"copy '" + Temp("missing.png") + "' '" + copied + "'", "vekpng: -4515: "},
        {"copy '" + via + "' mem:x", "vekpng: mem:x: the copy must go to a local file"},
        {"copy '" + via + "' '" + via + "'", "vekpng: " + via + ": the output would overwrite"},
        {"copy '" + via + "'", "vekpng: usage: "},
        {"info 'mem:" + Temp("missing.png") + "'", "vekpng: " + Temp("missing.png") + ": cannot open"},
        {"encode '" + in + "' mem:x --via-memory", "vekpng: --via-memory saves to a local file"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.args);
        ExpectOneLineFailure(Cli(c.args), c.start);
    }
    for (const std::string& f : {in, direct, via, back, copied}) std::remove(f.c_str());
}

}  // namespace
