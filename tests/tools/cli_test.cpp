// The reference host run as a user runs it, in both builds (under wine the
// Windows program): exit status 1 and one line on stderr naming the file for
// every failed file, 2 and one line for a command line it cannot use; the
// pixel round trip through encode and decode; many files per command, in
// the order given whatever the threads, with directories under -r, outputs
// into a directory, standard input and output, and JSON for scripts.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "driver_strings.h"
#include "tools/cli_runner.h"
#include "vekpng/vekpng.h"

namespace {

using clitest::Cli;
using clitest::CliRun;
using clitest::Join;
using clitest::ReadFile;
using clitest::Temp;
using clitest::WriteFile;

// The first newline must be the last character, which allows exactly one line. The check for empty
// text has to come first: with no text, size() - 1 wraps round to npos, the very value find
// returns, and the comparison would pass. Only the start of the line is compared, so a case can
// leave open the wording or error number that follows.
void ExpectOneLineFailure(const CliRun& run, int status, const std::string& start) {
    EXPECT_EQ(run.status, status);
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(run.err.compare(0, start.size(), start), 0) << run.err;
}

const int kFileFailed = 1;
const int kUsage = 2;

// Runs a table of bad command lines against two broken inputs that do exist and two names that do
// not. The usage cases mostly name the existing file, so that the expected complaint is about the
// command line and not about a file that cannot be opened.
TEST(Cli, FailuresGiveTheirStatusAndOneLineThatNamesTheFile) {
    const std::string notPng = Temp("not.png"), badPnm = Temp("bad.pnm"), out = Temp("out.png");
    const std::string missing = Temp("missing.png"), missingPnm = Temp("missing.pnm"), pnm = Temp("x.pnm");
    WriteFile(notPng, "this is not a PNG file at all");
    // The header promises 4 x 4 samples, 16 bytes, and none follow, which gives the "raster is
    // shorter" case its cause.
    WriteFile(badPnm, "P5 4 4 255\n");  // header only
    const struct {
        std::vector<std::string> args;
        int status;
        // Has to match the beginning of standard error; a start that ends in ": -" accepts
        // whichever negative code follows.
        std::string start;
    } cases[] = {
        {{"info", notPng}, kFileFailed, "vekpng: " + notPng + ": -4453: not a PNG file"},
        {{"decode", notPng, pnm}, kFileFailed, "vekpng: " + notPng + ": -4453: "},
        {{"info", missing}, kFileFailed, "vekpng: " + missing + ": -"},
        {{"encode", badPnm, out}, kFileFailed, "vekpng: " + badPnm + ": the raster is shorter"},
        {{"encode", missingPnm, out}, kFileFailed, "vekpng: " + missingPnm + ": cannot open"},
        {{"encode", badPnm, badPnm}, kFileFailed, "vekpng: " + badPnm + ": the output would overwrite"},
        {{"decode", notPng, notPng}, kFileFailed, "vekpng: " + notPng + ": the output would overwrite"},
        {{"encode", badPnm, out, "--depth", "3"}, kUsage, "vekpng: --depth must be 1, 4 or 8"},
        {{"encode", badPnm, out, "--dpi", "0"}, kUsage, "vekpng: --dpi must be"},
        {{"encode", badPnm, out, "--dpi"}, kUsage, "vekpng: --dpi needs a value"},
        {{"encode", badPnm, "-"}, kUsage, "vekpng: encode writes a file"},
        {{"encode", "-o", Temp("dir"), "-"}, kUsage, "vekpng: - (standard input) takes the one-file form"},
        {{"decode", "-o", Temp("dir"), "-"}, kUsage, "vekpng: - (standard output) takes the one-file form"},
        {{"decode", "-o", "mem:x", notPng}, kUsage, "vekpng: -o needs a local directory, not mem:x"},
        {{"decode", notPng, pnm, "extra"}, kUsage, "vekpng: usage: "},
        {{"decode", "-r", notPng, pnm}, kUsage, "vekpng: usage: "},
        {{"info", "--jobs", "0", notPng}, kUsage, "vekpng: --jobs must be between 1 and 256"},
        {{"info", "--jobs=257", notPng}, kUsage, "vekpng: --jobs must be between 1 and 256"},
        {{"check", notPng, "--jobs"}, kUsage, "vekpng: --jobs needs a number"},
        {{"info", "--json=yes", notPng}, kUsage, "vekpng: --json takes no value"},
        {{"info", "--frobnicate", notPng}, kUsage, "vekpng: unknown option --frobnicate"},
        {{"frobnicate"}, kUsage, "vekpng: usage: "},
        {{}, kUsage, "vekpng: usage: "},
        {{"info"}, kUsage, "vekpng: usage: "},
        {{"formats", "extra"}, kUsage, "vekpng: usage: "},
    };
    for (const auto& c : cases) {
        std::string shown;
        // The arguments are joined only to label a failure, so they are not quoted as they are for
        // the shell.
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        ExpectOneLineFailure(Cli(c.args), c.status, c.start);
    }
    // Several cases name this file as the output of a decode. ReadFile returns an empty string for
    // a missing file, so the check is that none of them left any bytes there.
    EXPECT_TRUE(ReadFile(pnm).empty()) << "a failed decode leaves no output file";
    // One case gives this file as both input and output; the refusal has to come before the output
    // is opened, or the text would be gone.
    EXPECT_EQ(ReadFile(notPng), "this is not a PNG file at all") << "the input survives";
    std::remove(notPng.c_str());
    std::remove(badPnm.c_str());
}

TEST(Cli, EncodeDecodeKeepsThePixelsAndInfoShowsTheTagsWithTheirMeanings) {
    std::string pnm = "P6\n6 3\n255\n";  // 18 pixels, all of other colours
    // Pixel 0 is (0, 13, 26) and pixel 1 is (39, 52, 65); values above 255 wrap. As 13 is odd, the
    // 54 samples all differ, so there are 18 colours: too many for the 16 of a 4-bit palette, and
    // few enough for the 256 of an 8-bit one used further down.
    for (int i = 0; i < 6 * 3 * 3; i++) pnm += char(i * 13);
    const std::string in = Temp("in.pnm"), png = Temp("rgb.png"), back = Temp("back.pnm");
    WriteFile(in, pnm);
    CliRun encode = Cli({"encode", in, png, "--dpi", "300"});
    ASSERT_EQ(encode.status, 0) << encode.err;
    CliRun decode = Cli({"decode", png, back});
    ASSERT_EQ(decode.status, 0) << decode.err;
    EXPECT_EQ(decode.out + decode.err, "") << "one file: nothing but the output";
    EXPECT_EQ(ReadFile(back), pnm);
    CliRun info = Cli({"info", png});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.err, "");
    // The whole text is compared, so the order of the tags and the meanings in brackets are fixed
    // too. The two resolution lines carry the 300 given with --dpi.
    EXPECT_EQ(info.out,
              "ColorMapSize: 0\n"
              "PhotometricInterpretation: 2 (RGB)\n"
              "BitsPerSample: 8\n"
              "SamplesPerPixel: 3\n"
              "ImageWidth: 6\n"
              "ImageLength: 3\n"
              "Compression: 1 (ZIP)\n"
              "Orientation: 1 (TopLeft)\n"
              "XResolution: 300/1\n"
              "YResolution: 300/1\n");

    // More colours than a 4-bit palette holds: refused, and no file is left.
    const std::string tooMany = Temp("many.png");
    CliRun palette = Cli({"encode", in, tooMany, "--palette", "--depth", "4"});
    ExpectOneLineFailure(palette, kFileFailed, "vekpng: " + in + ": the image has more than 16 colours");
    EXPECT_TRUE(ReadFile(tooMany).empty());

    // The same 18 colours now fit, so the encode succeeds over the existing file and the decoded
    // pixels must again equal the PNM input.
    CliRun palette8 = Cli({"encode", in, png, "--palette"});
    ASSERT_EQ(palette8.status, 0) << palette8.err;
    info = Cli({"info", png});
    EXPECT_NE(info.out.find("ColorMap: 256 entries\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("PhotometricInterpretation: 3 (Palette)\n"), std::string::npos) << info.out;
    ASSERT_EQ(Cli({"decode", png, back}).status, 0);
    EXPECT_EQ(ReadFile(back), pnm);

    // One sample per pixel instead of three: the input alone, with no option given, has to lead to
    // the gray interpretation.
    WriteFile(in, clitest::GrayPnm(4, 2));
    ASSERT_EQ(Cli({"encode", in, png}).status, 0);
    EXPECT_NE(Cli({"info", png}).out.find("PhotometricInterpretation: 1 (BlackIsZero)\n"), std::string::npos);
    for (const std::string& f : {in, png, back}) std::remove(f.c_str());
}

// The driver as a host's file dialogs see it, asked through the host's services.
TEST(Cli, FormatsListsTheFormatAndEverySubformatWithItsTemplate) {
    CliRun run = Cli({"formats"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The stretch that all six subformat lines share; what differs is the name before it and the
    // sample layout after it. The order of the lines is part of the expected text.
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

    CliRun version = Cli({"--version"});
    EXPECT_EQ(version.status, 0);
    // The tool must print the name line the headers define, and the next check ties that line to
    // the version string, which has to stand in it between a space and a colon. Changing one macro
    // without the other fails here.
    EXPECT_EQ(version.out, std::string(VEKPNG_NAME_LINE) + "\n");
    EXPECT_NE(version.out.find(" " VEKPNG_VERSION_STRING ":"), std::string::npos);
}

// The CRC-32 that PNG chunks carry, worked out bit by bit with the reflected polynomial, starting
// from all ones and inverted at the end. The tests need it to alter a chunk and still leave it
// with a valid CRC. For a chunk, the range is the type and the data without the length; the four
// bytes "IEND" alone give 0xAE426082. from + count must not exceed the size of the string.
uint32_t Crc(const std::string& bytes, size_t from, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < from + count; i++) {
        crc ^= uint8_t(bytes[i]);
        for (int k = 0; k < 8; k++) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

// Overwrites four bytes with the value, highest byte first as PNG stores its numbers: 5 becomes 00
// 00 00 05. The string does not grow, so at + 3 must lie inside it.
void Put32(std::string& bytes, size_t at, uint32_t value) {
    for (int k = 0; k < 4; k++) bytes[at + size_t(k)] = char(value >> (24 - 8 * k));
}

// vekpng check: one line per file, the first thing wrong with it; status 0
// only when every file is sound, 1 when one is not, 2 for a usage error.
TEST(Cli, CheckReportsEachFileOnItsOwnLine) {
    const std::string in = Temp("check.pnm"), good = Temp("check-good.png");
    WriteFile(in, clitest::GrayPnm(5, 4, 3));
    // The --dpi option matters for the layout: it brings in the pHYs chunk, and the offsets below
    // count on that chunk. 8 bytes of signature, 25 of IHDR and 21 of pHYs put IDAT at 54.
    ASSERT_EQ(Cli({"encode", in, good, "--dpi", "72"}).status, 0);
    const std::string png = ReadFile(good);
    // At least 58 bytes cover the length field at 54 to 57, and keep substr from throwing when it
    // starts at 58.
    ASSERT_GT(png.size(), 57u);
    // Signature, IHDR (13 bytes at 16), pHYs (9 bytes at 33..54), IDAT at 54, IEND.
    const size_t idat = 54;
    // Every edit below relies on this offset. If the encoder came to write another chunk before
    // IDAT, the test would stop here instead of damaging the wrong bytes.
    ASSERT_EQ(png.substr(idat + 4, 4), "IDAT");
    // The length is stored highest byte first. The casts to uint8_t keep a byte above 127 from
    // being sign-extended where char is signed, which would spoil the sum.
    const size_t idatLength = size_t(uint8_t(png[idat])) << 24 | size_t(uint8_t(png[idat + 1])) << 16 |
                              size_t(uint8_t(png[idat + 2])) << 8 | uint8_t(png[idat + 3]);
    // Past the length and the type, 4 bytes each, and the data. The Adler-32 value ends the zlib
    // stream, so the byte just before this offset is its last.
    const size_t idatCrc = idat + 8 + idatLength;

    std::string badCrc = png;
    // 8 for the signature, 4 for the length, 4 for the type and 13 of data make 29. The header's
    // data stays intact, and the report names the chunk by its start, offset 8.
    badCrc[29] ^= 1;  // IHDR's CRC
    std::string badAdler = png;
    badAdler[idatCrc - 1] ^= 1;  // the trailer's last byte, the chunk's CRC made right again
    // The CRC covers the type and the data, hence the start at idat + 4 and the 4 added to the
    // length. Without this step the chunk's CRC would be wrong as well, and the case would no
    // longer single out the zlib checksum.
    Put32(badAdler, idatCrc, Crc(badAdler, idat + 4, idatLength + 4));
    std::string taller = png;
    // The height follows the signature, the length, the type and the width: 8 + 4 + 4 + 4 = 20.
    // IHDR's CRC is then renewed over bytes 12 to 28, its type and 13 bytes of data, so that only
    // the missing row is wrong.
    Put32(taller, 20, 5);  // ImageLength 5 of the 4 rows the data holds
    Put32(taller, 29, Crc(taller, 12, 17));
    // An IEND chunk has no data: 4 bytes each of length, type and CRC make the 12 cut off.
    const std::string noIend = png.substr(0, png.size() - 12);
    // Each case alters the one sound file in a single respect. "cut.png" keeps 74 bytes, which end
    // 12 bytes after IDAT's length and type, and "no-idat.png" joins the bytes before IDAT to
    // those after its CRC.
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
    // The loop checks each file alone and also collects the paths and lines, so that one command
    // over all of them can be compared with the single results.
    std::vector<std::string> all = {"check"};
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaf);
        const std::string path = Temp(c.leaf);
        WriteFile(path, c.bytes);
        CliRun run = Cli({"check", path});
        // The finding is the result of this command, so it goes to standard output even for a
        // broken file; standard error stays empty when there is one file.
        EXPECT_EQ(run.out, path + ": " + c.line + "\n");
        EXPECT_EQ(run.status, c.line == "OK" ? 0 : 1);
        EXPECT_EQ(run.err, "");
        all.push_back(path);
        expected += path + ": " + c.line + "\n";
    }
    // Several files: a line each, in order, and the count; one unsound file makes the status 1.
    CliRun several = Cli(all);
    EXPECT_EQ(several.out, expected);
    // Nine cases, of which only the first is sound. A case added to the table changes these
    // numbers.
    EXPECT_EQ(several.err, "vekpng: 9 files: 1 done, 8 failed\n");
    EXPECT_EQ(several.status, 1);
    // The second name reads the same file through memory, and the report repeats the name as it
    // was given, prefix included.
    CliRun sound = Cli({"check", good, "mem:" + good});
    EXPECT_EQ(sound.out, good + ": OK\nmem:" + good + ": OK\n");
    EXPECT_EQ(sound.status, 0);
    const std::string missing = Temp("missing.png");
    CliRun absent = Cli({"check", missing});
    // 16 is the length of ": cannot open: -", so the comparison ends at the minus sign and leaves
    // the error number open.
    EXPECT_EQ(absent.out.compare(0, missing.size() + 16, missing + ": cannot open: -"), 0) << absent.out;
    EXPECT_EQ(absent.status, 1);
    CliRun usage = Cli({"check"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, "vekpng: usage: vekpng check [-r] [--jobs N] FILE...\n");
    for (const auto& c : cases) std::remove(Temp(c.leaf).c_str());
    std::remove(in.c_str());
    std::remove(good.c_str());
}

// Memory streams from the command line: a page encoded into memory and read
// back is the page encoded to a file; "mem:FILE" inputs read FILE from
// memory; copy streams any name the driver serves into a local file.
TEST(Cli, MemoryStreamsServeEncodeDecodeInfoAndCopy) {
    const std::string pnm = clitest::GrayPnm(7, 5);
    const std::string in = Temp("mem-in.pnm"), direct = Temp("direct.png"), via = Temp("via.png");
    const std::string back = Temp("mem-back.pnm"), copied = Temp("copied.png"), missing = Temp("missing.png");
    WriteFile(in, pnm);
    ASSERT_EQ(Cli({"encode", in, direct, "--dpi", "72"}).status, 0);
    // Both encodes need the same options, as the files are compared byte by byte.
    CliRun encode = Cli({"encode", in, via, "--via-memory", "--dpi", "72"});
    ASSERT_EQ(encode.status, 0) << encode.err;
    EXPECT_EQ(ReadFile(via), ReadFile(direct)) << "the page saved from memory is another file";

    CliRun toMemory = Cli({"encode", in, "mem:only-in-memory.png", "--dpi", "72"});
    ASSERT_EQ(toMemory.status, 0) << toMemory.err;
    // Each run is a process of its own, so a later command could not look at this stream. The tool
    // reads it back itself, and the size it prints must be that of the file encoded directly.
    EXPECT_EQ(toMemory.out, "mem:only-in-memory.png: " + std::to_string(ReadFile(direct).size()) +
                                " bytes in memory, read back unchanged\n");

    ASSERT_EQ(Cli({"decode", "mem:" + via, back}).status, 0);
    EXPECT_EQ(ReadFile(back), pnm);
    CliRun info = Cli({"info", "mem:" + via});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("ImageWidth: 7\n"), std::string::npos) << info.out;

    for (const std::string& source : {via, "mem:" + via}) {
        SCOPED_TRACE(source);
        // Without this the second round could pass on the copy that the first one left.
        std::remove(copied.c_str());
        CliRun copy = Cli({"copy", source, copied});
        ASSERT_EQ(copy.status, 0) << copy.err;
        EXPECT_EQ(copy.out, source + " -> " + copied + ": " + std::to_string(ReadFile(direct).size()) + " bytes\n");
        EXPECT_EQ(ReadFile(copied), ReadFile(direct));
    }

    // The message names the side that failed: the input when it is missing, the output when its
    // directory does not exist. For a "mem:" input that cannot be read, the name appears here
    // without its prefix.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string start;
    } failures[] = {
        {{"copy", missing, copied}, kFileFailed, "vekpng: " + missing + ": -4515: "},
        {{"copy", via, Join(Temp("no-such-dir"), "x.png")}, kFileFailed,
         "vekpng: " + Join(Temp("no-such-dir"), "x.png") + ": -"},
        {{"copy", via, via}, kFileFailed, "vekpng: " + via + ": the output would overwrite"},
        {{"info", "mem:" + missing}, kFileFailed, "vekpng: " + missing + ": cannot open"},
        {{"copy", via, "mem:x"}, kUsage, "vekpng: mem:x: the copy must go to a local file"},
        {{"copy", via}, kUsage, "vekpng: usage: "},
        {{"encode", in, "mem:x", "--via-memory"}, kUsage, "vekpng: --via-memory saves to a local file"},
    };
    for (const auto& c : failures) {
        // The label uses the first two arguments, so each case in the table needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ExpectOneLineFailure(Cli(c.args), c.status, c.start);
    }
    for (const std::string& f : {in, direct, via, back, copied}) std::remove(f.c_str());
}

// Two small PNG files of other sizes, made by the tool itself.
struct TwoPngs {
    // The paths are set before the constructor's body runs and uses them. They are the same for
    // every object in a process, so two objects must not be alive at once: the second would
    // overwrite the files of the first, and either destructor would remove them for both.
    std::string first = Temp("first.png"), second = Temp("second.png");
    TwoPngs() {
        const std::string pnm = Temp("two.pnm");
        WriteFile(pnm, clitest::GrayPnm(3, 2, 1));
        // EXPECT and not ASSERT, because a fatal assertion returns from its function with a value,
        // which a constructor cannot do.
        EXPECT_EQ(Cli({"encode", pnm, first}).status, 0);
        WriteFile(pnm, clitest::GrayPnm(5, 4, 2));
        EXPECT_EQ(Cli({"encode", pnm, second}).status, 0);
        std::remove(pnm.c_str());
    }
    // A destructor also runs when an ASSERT leaves the test early, so the files go in that case
    // too.
    ~TwoPngs() {
        std::remove(first.c_str());
        std::remove(second.c_str());
    }
};

// Every line of `text` with "NAME: " in front.
std::string Prefixed(const std::string& name, const std::string& text) {
    // The text must end in a newline, since each step searches for the one that closes its line.
    // "a\nb\n" under the name N becomes "N: a\nN: b\n", and an empty text stays empty.
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        out += name + ": " + text.substr(at, end - at + 1);
        at = end + 1;
    }
    return out;
}

// Many files: each result names its file, in the order given whatever the
// threads; a failure in between is one line; the count comes last.
TEST(Cli, ManyFilesGiveTheirResultsInOrderEachNamingItsFile) {
    TwoPngs pngs;
    const std::string missing = Temp("missing.png");
    // Info on a single file prints its lines without a name. These two outputs, with the name put
    // in front of each line, are what the runs over several files must print.
    const std::string first = Cli({"info", pngs.first}).out, second = Cli({"info", pngs.second}).out;
    // If the two outputs were equal, a result printed under the other file's name would go
    // unnoticed.
    ASSERT_NE(first, second);
    for (const char* jobs : {"1", "2", "8"}) {
        SCOPED_TRACE(jobs);
        // Three files against 1, 2 and 8 threads cover fewer threads than files and more. The
        // missing file sits in the middle, so its failure must neither stop the last file nor move
        // its result.
        CliRun run = Cli({"info", "--jobs", jobs, pngs.first, missing, pngs.second});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, Prefixed(pngs.first, first) + Prefixed(pngs.second, second));
        EXPECT_EQ(run.err, "vekpng: " + missing + ": -4515: the stream could not be opened\n"
                           "vekpng: 3 files: 2 done, 1 failed\n");
    }
    // More files than threads, alternating, still in order.
    std::vector<std::string> args = {"info", "-j", "3"};
    std::string expected;
    for (int i = 0; i < 12; ++i) {
        // Even positions take the first file and odd ones the second, so two neighbouring results
        // that changed places would show in the comparison.
        const std::string& name = i % 2 ? pngs.second : pngs.first;
        args.push_back(name);
        expected += Prefixed(name, i % 2 ? second : first);
    }
    CliRun many = Cli(args);
    EXPECT_EQ(many.status, 0);
    EXPECT_EQ(many.out, expected);
    EXPECT_EQ(many.err, "vekpng: 12 files: 12 done, 0 failed\n");
}

// "grüsse.png" in the system's narrow form: UTF-8, or code page 1252 on
// Windows ("" where the code page is another).
std::string NonAsciiLeaf() {
#ifdef _WIN32
    // One byte for the accented letter here, two in the UTF-8 form below. A hex escape runs on as
    // long as hex digits follow; the "s" after it is none, so it ends where it should.
    return GetACP() == 1252 ? "gr\xFCsse.png" : "";
#else
    return "gr\xC3\xBCsse.png";
#endif
}

// -r takes the files under a directory, by name, in any depth; a directory
// without it, or one with no such file, is a failed file.
TEST(Cli, DirectoriesAreWalkedWithRecursionOnly) {
    TwoPngs pngs;
    const std::string root = Temp("tree"), sub = Join(root, "sub"), deeper = Join(sub, "deeper");
    const std::string empty = Temp("empty-tree");
    // Creates root and sub on the way, as missing parents are made too.
    clitest::MakeDirectory(deeper);
    // The tree has a subdirectory to descend into and, below, a .pnm file, yet nothing with the
    // extension that info looks for.
    clitest::MakeDirectory(Join(empty, "nothing-here"));
    const std::string png = ReadFile(pngs.first);
    WriteFile(Join(root, "a.png"), png);
    // The capital extension must be accepted as well, while the text file has to be passed over:
    // if it were checked, it would count as a failure.
    WriteFile(Join(root, "B.PNG"), png);
    WriteFile(Join(root, "notes.txt"), "not an image");
    WriteFile(Join(sub, "c.png"), png);
    WriteFile(Join(deeper, "d.png"), ReadFile(pngs.second));
    WriteFile(Join(empty, "e.pnm"), "P5 1 1 255\n\x01");

    // A name beyond ASCII reaches the file in the system's narrow form.
    const std::string other = NonAsciiLeaf();
    if (!other.empty()) WriteFile(Join(root, other), png);

    CliRun run = Cli({"check", "-r", root});
    EXPECT_EQ(run.status, 0) << run.err;
    // Names are in byte order, so "B" (0x42) comes before "a" (0x61), then the accented name, then
    // what lies in "sub"; in there "c.png" comes before "deeper".
    EXPECT_EQ(run.out, Join(root, "B.PNG") + ": OK\n" + Join(root, "a.png") + ": OK\n" +
                           (other.empty() ? "" : Join(root, other) + ": OK\n") + Join(sub, "c.png") + ": OK\n" +
                           Join(deeper, "d.png") + ": OK\n");
    // The accented file is written only where its name can be formed, so the count is 5 with it
    // and 4 without.
    EXPECT_EQ(run.err, "vekpng: " + std::to_string(other.empty() ? 4 : 5) + " files: " +
                           std::to_string(other.empty() ? 4 : 5) + " done, 0 failed\n");

    // Without recursion the directory is refused in a single line. With it, the directory counts
    // as one failed file and the summary follows. Encode looks for other extensions than info, so
    // the tree full of .png files is empty to it.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } failures[] = {
        {{"check", root}, "vekpng: " + root + ": a directory (-r works on the files in it)\n"},
        {{"info", "--recursive", empty},
         "vekpng: " + empty + ": no .png file in it\nvekpng: 1 file: 0 done, 1 failed\n"},
        {{"encode", "-r", "-o", Temp("never"), root},
         "vekpng: " + root + ": no .pnm, .pgm or .ppm file in it\nvekpng: 1 file: 0 done, 1 failed\n"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.args[0] + " " + f.args[1]);
        CliRun failed = Cli(f.args);
        EXPECT_EQ(failed.status, 1);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, f.err);
    }
}

// -o DIR: each input becomes DIR/NAME with the output's extension (under -r
// its path from the directory given), the same bytes as the one-file form
// makes; two inputs that would make one output are not both written.
TEST(Cli, DecodeAndEncodeIntoADirectory) {
    TwoPngs pngs;
    const std::string root = Temp("to-dir"), sub = Join(root, "sub");
    const std::string pnms = Temp("pnms"), again = Temp("pngs");
    clitest::MakeDirectory(sub);
    WriteFile(Join(root, "a.png"), ReadFile(pngs.first));
    WriteFile(Join(sub, "c.png"), ReadFile(pngs.second));

    CliRun decode = Cli({"decode", "-r", "-o", pnms, root});
    ASSERT_EQ(decode.status, 0) << decode.err;
    // With recursion the path below the given directory is kept, so sub/c.png ends up as sub/c.pnm
    // in the output directory.
    const std::string aPnm = Join(pnms, "a.pnm"), cPnm = Join(Join(pnms, "sub"), "c.pnm");
    EXPECT_EQ(decode.out, Join(root, "a.png") + " -> " + aPnm + "\n" + Join(sub, "c.png") + " -> " + cPnm + "\n");
    EXPECT_EQ(decode.err, "vekpng: 2 files: 2 done, 0 failed\n");
    const std::string single = Temp("single.pnm");
    ASSERT_EQ(Cli({"decode", pngs.second, single}).status, 0);
    EXPECT_EQ(ReadFile(cPnm), ReadFile(single));

    // Here the files are named one by one, so only their last part counts: c.pnm comes from "sub"
    // but is written directly into the output directory.
    CliRun encode = Cli({"encode", "--dpi", "72", "-o", again, aPnm, cPnm});
    ASSERT_EQ(encode.status, 0) << encode.err;
    const std::string cPng = Join(again, "c.png");
    EXPECT_EQ(encode.out, aPnm + " -> " + Join(again, "a.png") + "\n" + cPnm + " -> " + cPng + "\n");
    const std::string singlePng = Temp("single.png");
    // The resolution has to match the run above for the bytes to be equal.
    ASSERT_EQ(Cli({"encode", cPnm, singlePng, "--dpi", "72"}).status, 0);
    EXPECT_EQ(ReadFile(cPng), ReadFile(singlePng));

    // The same name twice: the first is decoded, the second refused.
    CliRun twice = Cli({"decode", "-o", Temp("twice"), pngs.first, pngs.first});
    EXPECT_EQ(twice.status, 1);
    // Either separator may come last in the path. The four characters of ".png" are then replaced
    // to form the name the tool should choose.
    const std::string leaf = pngs.first.substr(pngs.first.find_last_of("/\\") + 1);
    const std::string made = Join(Temp("twice"), leaf.substr(0, leaf.size() - 4) + ".pnm");
    EXPECT_EQ(twice.out, pngs.first + " -> " + made + "\n");
    EXPECT_EQ(twice.err, "vekpng: " + pngs.first + ": " + made + " is the output of " + pngs.first +
                             " already\nvekpng: 2 files: 1 done, 1 failed\n");
    clitest::CliSetting binary;
    // Pixel data may hold a CR followed by an LF, which reading as text under Windows would
    // shorten by a byte.
    binary.binaryOut = true;
    // The first output must still be whole after the second input was refused.
    EXPECT_EQ(ReadFile(made), Cli({"decode", pngs.first, "-"}, binary).out);

    // A URL whose last segment is no file name makes no output (nor one
    // outside the directory), and is not fetched.
    for (const char* url : {"http://127.0.0.1:9/", "http://127.0.0.1:9/..", "ftp://127.0.0.1:9/a/.?x=1"}) {
        SCOPED_TRACE(url);
        // The last segments are an empty one, "..", and a "." that remains once the query is taken
        // off; none can name an output file. The error expected is about the name and not about a
        // connection.
        CliRun nameless = Cli({"decode", "-o", Temp("nameless"), url});
        EXPECT_EQ(nameless.status, 1);
        EXPECT_EQ(nameless.err, "vekpng: " + std::string(url) +
                                    ": no file name to make the output's from\nvekpng: 1 file: 0 done, 1 failed\n");
    }
    for (const std::string& f : {single, singlePng}) std::remove(f.c_str());
}

// "-": decode to standard output, encode from standard input, the same bytes
// as through files.
TEST(Cli, StandardOutputAndInputStandForFiles) {
    TwoPngs pngs;
    const std::string pnm = Temp("std.pnm"), png = Temp("std.png"), fromStdin = Temp("stdin.png");
    ASSERT_EQ(Cli({"decode", pngs.second, pnm}).status, 0);
    clitest::CliSetting binary;
    binary.binaryOut = true;
    CliRun toStdout = Cli({"decode", pngs.second, "-"}, binary);
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    // The file decoded above is the reference, so both ways out must give the same bytes.
    EXPECT_EQ(toStdout.out, ReadFile(pnm));
    EXPECT_EQ(toStdout.err, "");

    ASSERT_EQ(Cli({"encode", pnm, png, "--dpi", "96"}).status, 0);
    clitest::CliSetting input;
    input.input = pnm;
    CliRun fromInput = Cli({"encode", "-", fromStdin, "--dpi", "96"}, input);
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    EXPECT_EQ(ReadFile(fromStdin), ReadFile(png));
    // A PNG file is fed in where a PNM image is expected. As there is no path to name, the message
    // has to say "standard input". This run comes last because it names the output that was
    // compared just above.
    input.input = pngs.first;  // not a PNM image
    ExpectOneLineFailure(Cli({"encode", "-", fromStdin}, input), kFileFailed, "vekpng: standard input: ");
    for (const std::string& f : {pnm, png, fromStdin}) std::remove(f.c_str());
}

// The string as a JSON literal, for building expected output. Only the backslash and the double
// quote are escaped, so a\b becomes "a\\b", which paths under Windows need; other characters,
// control characters among them, pass unchanged.
std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '\\' || c == '"' ? std::string("\\") + c : std::string(1, c);
    return out + "\"";
}

// --json: an array of one object per file, tags by name with their values,
// and the code and text of a file that failed.
TEST(Cli, InfoJsonGivesEveryFileAsAnObject) {
    const std::string gray = Temp("json.pnm"), png = Temp("json.png"), palette = Temp("json-palette.png");
    const std::string missing = Temp("missing.png");
    WriteFile(gray, clitest::GrayPnm(3, 2));
    ASSERT_EQ(Cli({"encode", gray, png, "--dpi", "300"}).status, 0);
    // Two pixels, 0x10 and 0xF0, so two colours, as many as a 1-bit palette holds.
    WriteFile(gray, "P5\n2 1\n255\n\x10\xF0");
    ASSERT_EQ(Cli({"encode", gray, palette, "--palette", "--depth", "1"}).status, 0);

    CliRun run = Cli({"info", "--json", png});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // In JSON the values come as bare numbers, without the meanings the text form adds, and a
    // resolution is an array of numerator and denominator.
    const std::string grayObject =
        "{\"file\": " + JsonText(png) +
        ", \"tags\": {\"ColorMapSize\": 0, \"PhotometricInterpretation\": 1, \"BitsPerSample\": 8, "
        "\"SamplesPerPixel\": 1, \"ImageWidth\": 3, \"ImageLength\": 2, \"Compression\": 1, \"Orientation\": 1, "
        "\"XResolution\": [300, 1], \"YResolution\": [300, 1]}}";
    // A single file still gives an array, so a script can read one result and many in the same
    // way.
    EXPECT_EQ(run.out, "[\n" + grayObject + "\n]\n");

    // The option stands between two file names, so options must be accepted there too. The missing
    // file gets an object in its place in the array and also its usual line on standard error.
    run = Cli({"info", missing, "--json", palette});
    EXPECT_EQ(run.status, 1);
    // The colour map lists all reds, then all greens, then all blues, each 8-bit value widened to
    // 16 bits by repeating it: 0x10 gives 0x1010 = 4112 and 0xF0 gives 0xF0F0 = 61680. There are
    // no resolution tags, as this file was encoded without --dpi.
    EXPECT_EQ(run.out, "[\n{\"file\": " + JsonText(missing) +
                           ", \"error\": {\"code\": -4515, \"text\": \"the stream could not be opened\"}},\n"
                           "{\"file\": " + JsonText(palette) +
                           ", \"tags\": {\"ColorMap\": [4112, 61680, 4112, 61680, 4112, 61680], "
                           "\"ColorMapSize\": 16, \"PhotometricInterpretation\": 3, \"BitsPerSample\": 1, "
                           "\"SamplesPerPixel\": 1, \"ImageWidth\": 2, \"ImageLength\": 1, \"Compression\": 1, "
                           "\"Orientation\": 1}}\n]\n");
    EXPECT_EQ(run.err, "vekpng: " + missing + ": -4515: the stream could not be opened\n"
                       "vekpng: 2 files: 1 done, 1 failed\n");
    for (const std::string& f : {gray, png, palette}) std::remove(f.c_str());
}

// JSON is UTF-8 whatever the system's narrow names are: a file name of the
// Windows code page (here 1252) comes out as its UTF-8 form.
TEST(Cli, InfoJsonNamesAreUtf8) {
    const std::string leaf = NonAsciiLeaf();
    // The skip returns from the test, so nothing below runs with an empty name.
    if (leaf.empty()) GTEST_SKIP() << "the case is written for code page 1252";
    const std::string pnm = Temp("utf8.pnm"), png = Temp(leaf);
    WriteFile(pnm, clitest::GrayPnm(2, 2));
    ASSERT_EQ(Cli({"encode", pnm, png}).status, 0);
    const CliRun run = Cli({"info", "--json", png});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string utf8 = "gr\xC3\xBCsse.png";
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    // Temp("") supplies the path in front of the name; on Windows the single byte 0xFC given to
    // the tool has to come back as the two bytes C3 BC.
    EXPECT_EQ(run.out.rfind("[\n{\"file\": " + JsonText(Temp("") + utf8) + ", \"tags\": {", 0), 0u) << run.out;
    std::remove(pnm.c_str());
    std::remove(png.c_str());
}

}  // namespace
