// Files written through the loaded driver: exactly the chunks they should
// have, each with a correct CRC, one IDAT whose length frames the file, and
// the same pixels and tags when the driver reads them back.
#include <algorithm>
#include <cstdio>

#include "conformance/conformance_support.h"
#include "conformance/write_cases.h"

namespace conformance {
namespace {

// The order matters as well as the set, since the test compares the lists element by element. A
// palette case with a resolution gives IHDR, PLTE, pHYs, IDAT, IEND.
std::vector<std::string> ExpectedChunkTypes(const vekhost::PageFormat& f) {
    std::vector<std::string> types{"IHDR"};
    if (f.photometric == 3) types.push_back("PLTE");
    if (f.hasResolution) types.push_back("pHYs");
    types.push_back("IDAT");
    types.push_back("IEND");
    return types;
}

// Writes the case to a file and reads the file's bytes back.
int32_t WriteToFile(const WriteCase& c, const std::string& path, std::vector<uint8_t>& bytes, size_t chunk = 0) {
    const vekhost::DriverHost* driver = Driver();
    if (!driver) return VEK_E_GENERAL;
    // Drops any file left at this path, so the bytes read below can't come from an earlier run or
    // an earlier write of the same test.
    std::remove(path.c_str());
    int32_t status = vekhost::WritePage(*driver, path, nullptr, c.format, c.rows.data(), c.rows.size(), chunk);
    // A failed read becomes a status of its own, so callers need to check only for 0 before using
    // the bytes.
    if (status == 0 && !ReadFileBytes(path, bytes)) status = VEK_E_NOT_FOUND;
    return status;
}

TEST(WrittenFiles, HaveExactlyTheirChunksWithCorrectCrcs) {
    for (const WriteCase& c : AllWriteCases()) {
        SCOPED_TRACE(c.name);
        std::string path = TempPath(c.name + ".png");
        std::vector<uint8_t> bytes;
        ASSERT_EQ(WriteToFile(c, path, bytes), 0);
        std::remove(path.c_str());

        std::vector<Chunk> chunks;
        std::string why;
        ASSERT_TRUE(ParseChunks(bytes, chunks, &why)) << why;
        std::vector<std::string> types;
        for (const Chunk& chunk : chunks) {
            types.push_back(chunk.type);
            EXPECT_EQ(chunk.storedCrc, chunk.computedCrc) << chunk.type << " CRC";
        }
        // This has to stop the test on a mismatch: the code below picks chunks by position and
        // would otherwise index the wrong one or run past the end.
        ASSERT_EQ(types, ExpectedChunkTypes(c.format));

        const Chunk& ihdr = chunks[0];
        ASSERT_EQ(ihdr.data.size(), 13u);
        EXPECT_EQ(BigEndian32(&ihdr.data[0]), c.format.width);
        EXPECT_EQ(BigEndian32(&ihdr.data[4]), c.format.height);
        EXPECT_EQ(ihdr.data[8], c.format.bitsPerSample);
        EXPECT_EQ(ihdr.data[9], ColorTypeFor(c.format));
        // Compression method, filter method and interlace method are ORed together, so the result
        // is 0 only if all three are 0.
        EXPECT_EQ(ihdr.data[10] | ihdr.data[11] | ihdr.data[12], 0);

        // Index of the first chunk after IHDR. Each optional chunk checked moves it on by one, so
        // it ends at IDAT: 1 for plain gray, 3 for a palette with a resolution.
        size_t next = 1;
        if (c.format.photometric == 3) {
            const Chunk& plte = chunks[next++];
            // Three bytes for each possible index: 6 at 1 bit, 48 at 4 bits, 768 at 8 bits.
            ASSERT_EQ(plte.data.size(), 3u << c.format.bitsPerSample);
            for (size_t k = 0; k < c.format.palette.size(); k++)
                for (size_t ch = 0; ch < 3; ch++)
                    EXPECT_EQ(plte.data[3 * k + ch], c.format.palette[k][ch] >> 8) << "entry " << k;
        }
        if (c.format.hasResolution) {
            const Chunk& phys = chunks[next++];
            ASSERT_EQ(phys.data.size(), 9u);
            uint32_t perMetre = c.format.xResolution[0] * 3937u / 100u;  // 300 dpi: 11811
            EXPECT_EQ(BigEndian32(&phys.data[0]), perMetre);
            EXPECT_EQ(BigEndian32(&phys.data[4]), perMetre);
            EXPECT_EQ(phys.data[8], 1);
        }
        EXPECT_GT(chunks[next].data.size(), 2u) << "IDAT holds a zlib stream";
        // IEND has no data, so its length, type and CRC are the same in every PNG. Matching the
        // last 12 bytes also shows that nothing follows it.
        const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        ASSERT_GE(bytes.size(), 12u);
        EXPECT_TRUE(std::equal(iend, iend + 12, bytes.end() - 12));
    }
}

TEST(WrittenFiles, ReadBackThroughTheDriverUnchanged) {
    for (const WriteCase& c : AllWriteCases()) {
        SCOPED_TRACE(c.name);
        std::string path = TempPath(c.name + "-back.png");
        std::vector<uint8_t> bytes;
        ASSERT_EQ(WriteToFile(c, path, bytes), 0);
        vekhost::PageFormat back;
        std::vector<uint8_t> rows;
        ASSERT_EQ(DecodeWithDriver(path, nullptr, back, rows), 0);
        std::remove(path.c_str());
        EXPECT_EQ(back.width, c.format.width);
        EXPECT_EQ(back.height, c.format.height);
        EXPECT_EQ(back.bitsPerSample, c.format.bitsPerSample);
        EXPECT_EQ(back.samplesPerPixel, c.format.samplesPerPixel);
        EXPECT_EQ(back.photometric, c.format.photometric);
        // Exact equality works because MakeCase uses only multiples of 257: 2827 is stored as byte
        // 11 and comes back as 11 * 257. For gray and RGB both palettes are empty.
        EXPECT_EQ(back.palette, c.format.palette);
        EXPECT_EQ(back.hasResolution, c.format.hasResolution);
        if (c.format.hasResolution) {
            // The trip through pixels per metre must round back to the same number: 300 dpi is
            // stored as 11811, and (11811 * 100 + 1967) / 3937 is 300 again in whole numbers.
            EXPECT_EQ(back.xResolution[0], c.format.xResolution[0]);
        }
        EXPECT_TRUE(rows == c.rows) << "rows changed on the way";
    }
}

TEST(WrittenFiles, RowPiecesOfAnySizeGiveTheSameFile) {
    std::vector<WriteCase> cases = AllWriteCases();
    for (const WriteCase& c : cases) {
        if (c.name != "rgb8-dpi300" && c.name != "gray1") continue;
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> reference;
        std::string path = TempPath(c.name + "-pieces.png");
        ASSERT_EQ(WriteToFile(c, path, reference), 0);
        // Single bytes, pieces that straddle row ends, and everything at once. An RGB row is 37 *
        // 3 = 111 bytes, which 7 does not divide, so some pieces hold the end of one row and the
        // start of the next.
        for (size_t chunk : {size_t(1), size_t(7), c.rows.size()}) {
            std::vector<uint8_t> bytes;
            ASSERT_EQ(WriteToFile(c, path, bytes, chunk), 0) << "pieces of " << chunk;
            EXPECT_TRUE(bytes == reference) << "pieces of " << chunk << " give another file";
        }
        std::remove(path.c_str());
    }
}

// A 1-bit palette of exactly black and white comes back as gray: black is
// zero for black-then-white, white is zero for white-then-black.
TEST(WrittenFiles, BlackAndWhitePalettesReadBackAsGray) {
    const struct {
        uint16_t first, second;
        uint32_t photometric;
    } palettes[] = {{0, 0xFFFF, 1}, {0xFFFF, 0, 0}};
    WriteCase c;
    // Copies the case out, because the vector it comes from lasts only as long as this loop. The
    // check after it catches a renamed case, which would leave c empty.
    for (const WriteCase& each : AllWriteCases())
        if (each.name == "palette1") c = each;
    ASSERT_EQ(c.name, "palette1");
    for (const auto& p : palettes) {
        // Only the colours change. There are still two entries, so the colour map size set by
        // MakeCase stays right and the rows still hold valid indices.
        c.format.palette = {{p.first, p.first, p.first}, {p.second, p.second, p.second}};
        std::string path = TempPath("bw.png");
        std::vector<uint8_t> bytes;
        ASSERT_EQ(WriteToFile(c, path, bytes), 0);
        vekhost::PageFormat back;
        std::vector<uint8_t> rows;
        ASSERT_EQ(DecodeWithDriver(path, nullptr, back, rows), 0);
        std::remove(path.c_str());
        EXPECT_EQ(back.photometric, p.photometric);
        EXPECT_EQ(back.samplesPerPixel, 1u);
        // The indices come back as they were, without inversion, because photometric carries the
        // meaning: with white first, index 0 is white, which is what photometric 0 says.
        EXPECT_TRUE(rows == c.rows);
    }
}

}  // namespace
}  // namespace conformance
