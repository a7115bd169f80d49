// The fast loop against the step-by-step decoding: on valid, incomplete-code,
// damaged and truncated streams both must give the same bytes, the same
// result for every call and the same amount delivered by every call.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "unit/zip/inflate_support.h"

namespace vek {
namespace {

using namespace testing_inflate;

struct Subject {
    std::string name;
    Bytes data;
    Bytes stream;
};

std::vector<Subject> Subjects() {
    std::vector<Subject> subjects;
    const Bytes data = MixedData(60000, 21);
    subjects.push_back({"fixed", data, CompressFixed(data, 4000, 4)});
    subjects.push_back({"dynamic", data, CompressDynamic(data, 7, 0)});
    subjects.push_back({"dynamic incomplete", data, CompressDynamic(data, 8, 9)});
    // Distance codes longer than the distance table's index, complete and not.
    subjects.push_back({"dynamic long distance codes", data, CompressDynamic(data, 10, 0, 6000, true)});
    subjects.push_back({"dynamic long distance codes, incomplete", data, CompressDynamic(data, 13, 2, 6000, true)});
    Bytes noise(20000);
    std::mt19937 rng(2);
    for (auto& b : noise) b = uint8_t(rng() % 7 == 0 ? rng() : 'e');
    subjects.push_back({"dynamic long codes", noise, CompressDynamic(noise, 9, 0, 20000)});
    // Filtered-photo-like bytes: a few values dominate (short codes that the
    // loop takes several at a time), a long tail of rare ones (codes past the
    // primary table), and matches at pixel and row distances.
    Bytes photo(50000);
    std::mt19937 prng(3);
    for (size_t k = 0; k < photo.size(); k++) {
        const uint32_t r = prng() % 100;
        if (r < 70) photo[k] = uint8_t(prng() % 4);
        else if (r < 97) photo[k] = uint8_t(250 + prng() % 6);
        else if (r < 99 && k >= 900) photo[k] = photo[k - (prng() % 2 ? 3 : 900)];
        else photo[k] = uint8_t(prng());
    }
    subjects.push_back({"short and long literal codes", photo, CompressDynamic(photo, 11, 0, 9000)});
    subjects.push_back({"short and long literal codes, incomplete", photo, CompressDynamic(photo, 12, 5, 9000)});
    return subjects;
}

void ExpectSameDecoding(const Bytes& stream, uint32_t seed, const std::string& what) {
    const Decoded fast = DecodeStream(stream, RandomSizes(seed, 3000), RandomSizes(seed + 1, 40000), false, 2000000);
    const Decoded slow = DecodeStream(stream, RandomSizes(seed, 3000), RandomSizes(seed + 1, 40000), true, 2000000);
    ASSERT_EQ(fast.result, slow.result) << what;
    ASSERT_EQ(fast.output.size(), slow.output.size()) << what;
    EXPECT_TRUE(fast.output == slow.output) << what;
    ASSERT_EQ(fast.calls.size(), slow.calls.size()) << what;
    for (size_t i = 0; i < fast.calls.size(); i++) {
        ASSERT_EQ(fast.calls[i].result, slow.calls[i].result) << what << ", call " << i;
        ASSERT_EQ(fast.calls[i].delivered, slow.calls[i].delivered) << what << ", call " << i;
    }
}

TEST(InflateFastPath, ValidStreams) {
    for (const Subject& s : Subjects()) {
        const Decoded d = DecodeWhole(s.stream);
        EXPECT_EQ(d.result, ZIP_STREAM_END) << s.name;
        EXPECT_TRUE(d.output == s.data) << s.name;
        for (uint32_t seed = 1; seed <= 3; seed++) ExpectSameDecoding(s.stream, seed, s.name);
    }
}

// Output areas of a few bytes put the queue limit next to every group of
// literals the loop would take at once.
TEST(InflateFastPath, TinyOutputAreas) {
    for (const Subject& s : Subjects()) {
        for (size_t area = 1; area <= 7; area++) {
            const Decoded fast = DecodeStream(s.stream, RandomSizes(uint32_t(area), 20000), Fixed(area), false);
            const Decoded slow = DecodeStream(s.stream, RandomSizes(uint32_t(area), 20000), Fixed(area), true);
            EXPECT_EQ(fast.result, ZIP_STREAM_END) << s.name << ", area " << area;
            EXPECT_TRUE(fast.output == s.data) << s.name << ", area " << area;
            EXPECT_TRUE(fast.calls == slow.calls) << s.name << ", area " << area;
        }
    }
}

TEST(InflateFastPath, DamagedStreams) {
    std::mt19937 rng(77);
    for (const Subject& s : Subjects()) {
        for (int variant = 0; variant < 40; variant++) {
            Bytes damaged = s.stream;
            const int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; f++) {
                const size_t bit = 16 + rng() % ((damaged.size() - 2) * 8);
                damaged[bit / 8] ^= uint8_t(1u << (bit % 8));
            }
            ExpectSameDecoding(damaged, uint32_t(variant), s.name + " damaged #" + std::to_string(variant));
        }
    }
}

TEST(InflateFastPath, TruncatedStreams) {
    std::mt19937 rng(78);
    for (const Subject& s : Subjects()) {
        for (int variant = 0; variant < 15; variant++) {
            const Bytes cut(s.stream.begin(), s.stream.begin() + long(rng() % s.stream.size()));
            ExpectSameDecoding(cut, uint32_t(variant), s.name + " truncated #" + std::to_string(variant));
        }
    }
}

// Code shapes drawn at random, complete and not: codes of one or two bits up
// to 15, pairs of literals that fill the primary index exactly or miss it by
// one, second-level tables and lengths or the block's end among the short
// codes. Short blocks, so each stream has a few dozen codes.
TEST(InflateFastPath, RandomCodeShapes) {
    Bytes data(30000);
    std::mt19937 rng(6);
    for (size_t k = 0; k < data.size(); k++) {
        const uint32_t r = rng() % 100;
        data[k] = r < 60 ? uint8_t(rng() % 3) : r < 90 ? uint8_t(rng() % 40) : uint8_t(rng());
        if (r == 99 && k > 500) data[k] = data[k - 1 - rng() % 400];
    }
    for (uint32_t seed = 100; seed < 112; seed++) {
        for (int spare : {0, 3}) {
            const Bytes stream = CompressDynamic(data, seed, spare, 700);
            const std::string what = "seed " + std::to_string(seed) + ", spare " + std::to_string(spare);
            const Decoded d = DecodeWhole(stream);
            EXPECT_EQ(d.result, ZIP_STREAM_END) << what;
            EXPECT_TRUE(d.output == data) << what;
            ExpectSameDecoding(stream, seed, what);
        }
    }
}

// A complete literal/length code with as many 11-bit prefixes of longer
// codes as 286 symbols allow (each such prefix starts two codes or more):
// 139 prefixes of two 12-bit codes each, and eight short codes that fill
// the rest of the index. Every literal is sent, each long code at least once.
TEST(InflateFastPath, TheMostSecondLevelTablesACompleteCodeNeeds) {
    constexpr int PREFIXES = 139;
    std::vector<int> lengths(286, 12);
    const uint32_t shortRoom = (1u << 11) - PREFIXES;  // in units of 2^-11
    const int shortSymbols[] = {0, 1, 2, 3, 4, 5, 6, 256};
    int next = 0;
    for (int bit = 10; bit >= 0; bit--)
        if (shortRoom & (1u << bit)) lengths[size_t(shortSymbols[next++])] = 11 - bit;
    ASSERT_EQ(next, 8);
    Bytes data;
    std::mt19937 rng(12);
    for (int round = 0; round < 40; round++)
        for (int b = 0; b < 256; b++) data.push_back(uint8_t(rng() % 4 == 0 ? b : rng() % 7));
    BitWriter w;
    PutZlibHeader(w);
    const std::vector<int> distanceLengths = {1, 1};
    std::vector<int> all = lengths;
    all.insert(all.end(), distanceLengths.begin(), distanceLengths.end());
    std::vector<int> cl(19, 5);
    for (int k = 0; k < 13; k++) cl[size_t(k)] = 4;
    PutDynamicHeader(w, true, 286, 2, cl, RunLengthSequence(all));
    const Code literals(lengths);
    for (uint8_t b : data) literals.Put(w, b);
    literals.Put(w, 256);
    Bytes stream = w.Finish();
    for (int k = 0; k < 4; k++) stream.push_back(0);
    const Decoded d = DecodeWhole(stream);
    EXPECT_EQ(d.result, ZIP_STREAM_END);
    EXPECT_TRUE(d.output == data);
    for (uint32_t seed = 1; seed <= 3; seed++) ExpectSameDecoding(stream, seed, "seed " + std::to_string(seed));
}

// Matches whose source lies past the circular window's start, near its end:
// wholly before the end, ending just at it, and running over it onto the
// window's start, for short and long lengths; and sources just behind the
// write position, at distances short and long. Each is checked against a
// plain byte copy.
TEST(InflateFastPath, CopiesAcrossTheWindowStart) {
    struct Match {
        int length;
        int distance;
    };
    const int window = ZIP_WINDOW_SIZE;
    std::mt19937 rng(5);
    Bytes expected;
    std::vector<Match> items;  // distance 0: a literal, its byte in `length`
    auto literal = [&](int byte) {
        items.push_back({byte, 0});
        expected.push_back(uint8_t(byte));
    };
    auto match = [&](int length, int distance) {
        items.push_back({length, distance});
        for (int k = 0; k < length; k++) expected.push_back(expected[expected.size() - size_t(distance)]);
    };
    // Past one turn of the window, so that the write position starts again near 0.
    while (expected.size() < size_t(window) + 20) literal(int(rng() % 256));
    for (int length : {3, 4, 15, 16, 17, 40, 258}) {
        for (int ahead = 1; ahead <= length + 17; ahead++) {
            // ahead: bytes from the source to the window's end.
            const int write = int(expected.size() % size_t(window));
            const int distance = write + ahead;
            if (distance > ZIP_MAX_DISTANCE || write + length + 300 > window) break;
            match(length, distance);
            literal(int(rng() % 256));
        }
        // Fresh bytes before each, so that every pattern has distinct bytes.
        for (int distance : {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 300}) {
            for (int k = 0; k < 8; k++) literal(int(rng() % 256));
            match(length, distance);
        }
    }
    const Bytes stream = [&] {
        BitWriter w;
        PutZlibHeader(w);
        w.Put(1, 1);
        w.Put(1, 2);
        for (const Match& m : items) {
            if (m.distance == 0)
                FixedLiteralCode().Put(w, m.length);
            else
                PutMatch(w, FixedLiteralCode(), FixedDistanceCode(), m.length, m.distance);
        }
        FixedLiteralCode().Put(w, 256);
        Bytes out = w.Finish();
        out.insert(out.end(), {0, 0, 0, 0});
        return out;
    }();
    for (bool stepwise : {false, true}) {
        const Decoded d = DecodeWhole(stream, stepwise);
        EXPECT_EQ(d.result, ZIP_STREAM_END) << stepwise;
        EXPECT_TRUE(d.output == expected) << stepwise;
    }
    for (uint32_t seed = 1; seed <= 3; seed++) ExpectSameDecoding(stream, seed, "copies across the window start");
}

// Copies from before the stream's first byte, early, in the fast loop's
// region and near the window's end before its first turn, just after
// literals and just after a copy: refused by both paths at the same call,
// with the same bytes delivered before.
TEST(InflateFastPath, CopiesFromBeforeTheStart) {
    std::mt19937 rng(8);
    for (size_t produced : {size_t(1), size_t(17), size_t(300), size_t(20000), size_t(32744), size_t(32760)}) {
        for (bool afterCopy : {false, true}) {
            BitWriter w;
            PutZlibHeader(w);
            w.Put(1, 1);
            w.Put(1, 2);
            size_t done = 0;
            while (done + (afterCopy ? 3 : 0) < produced) {
                FixedLiteralCode().Put(w, int(rng() % 256));
                done++;
            }
            if (afterCopy && done > 0) {
                PutMatch(w, FixedLiteralCode(), FixedDistanceCode(), int(produced - done), 1);
                done = produced;
            }
            PutMatch(w, FixedLiteralCode(), FixedDistanceCode(), 3 + int(rng() % 256), int(done) + 1);
            FixedLiteralCode().Put(w, 256);
            Bytes stream = w.Finish();
            stream.resize(stream.size() + 64);
            const std::string what = std::to_string(produced) + (afterCopy ? " after a copy" : " after literals");
            EXPECT_EQ(DecodeWhole(stream).result, ZIP_E_DATA) << what;
            for (uint32_t seed = 1; seed <= 3; seed++) ExpectSameDecoding(stream, seed, what);
        }
    }
}

// A fixed block's fast tables are constants of the program: they must be
// what the builder makes of the same codes sent in a dynamic block.
TEST(InflateFastPath, FixedTablesAreWhatTheBuilderMakes) {
    struct Freed {
        void operator()(ZipInflateState* s) const { ZipInflateFree(s); }
    };
    std::unique_ptr<ZipInflateState, Freed> fixed(ZipInflateCreate()), dynamic(ZipInflateCreate());
    ASSERT_TRUE(fixed && dynamic);
    fixed->blockType = BLOCK_TYPE_FIXED;
    fixed->literalList = HuffFixedLiteralList();
    ZipBuildFastTables(fixed.get());

    std::vector<uint8_t> literal, distance(32, 5);
    for (int l : FixedLiteralLengths()) literal.push_back(uint8_t(l));
    ZipInflateState* d = dynamic.get();
    d->blockType = BLOCK_TYPE_DYNAMIC;
    ASSERT_EQ(HuffListSetLengths(&d->literalCode, literal.data(), int32_t(literal.size())), ZIP_OK);
    ASSERT_EQ(HuffListSetLengths(&d->distanceCode, distance.data(), int32_t(distance.size())), ZIP_OK);
    ASSERT_EQ(HuffListBuildForDecoding(&d->literalCode), ZIP_OK);
    ASSERT_EQ(HuffListBuildForDecoding(&d->distanceCode), ZIP_OK);
    d->literalList = &d->literalCode;
    d->distanceList = &d->distanceCode;
    ZipBuildFastTables(d);

    ASSERT_TRUE(fixed->fastReady && d->fastReady);
    for (int32_t i = 0; i < (1 << ZIP_FAST_LITERAL_BITS); i++)
        ASSERT_EQ(fixed->fastLiteral[i], d->fastLiteral[i]) << "literal entry " << i;
    for (int32_t i = 0; i < (1 << ZIP_FAST_DISTANCE_BITS); i++)
        ASSERT_EQ(fixed->fastDistance[i], d->fastDistance[i]) << "distance entry " << i;
}

TEST(InflateFastPath, RandomBodies) {
    std::mt19937 rng(79);
    for (int variant = 0; variant < 200; variant++) {
        Bytes stream = {0x78, 0x9C};
        const size_t n = 1 + rng() % 2000;
        for (size_t k = 0; k < n; k++) stream.push_back(uint8_t(rng()));
        // Mostly fixed or dynamic block headers, which get further than random type bits.
        stream[2] = uint8_t((stream[2] & ~6u) | (variant % 2 ? 2u : 4u));
        ExpectSameDecoding(stream, uint32_t(variant), "random body #" + std::to_string(variant));
    }
}

}  // namespace
}  // namespace vek
