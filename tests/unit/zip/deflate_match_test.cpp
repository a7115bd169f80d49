// The match finder, on both chain layouts, and the parse it drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "deflate_support.h"
#include "zip/deflate_block.h"
#include "zip/match_finder.h"

namespace vek {
namespace {

// One hash over one block, in either layout, with the block encoder's view
// of it: insert positions, search at a position.
struct HashUnderTest {
    bool flat;
    std::vector<uint8_t> block;
    MatchHash* hash = nullptr;
    HashUnderTest(bool flatLayout, const std::string& bytes) : flat(flatLayout), block(bytes.begin(), bytes.end()) {
        // As allocated for a stream: searches may read past the block's end.
        block.resize(ZIP_BLOCK_BUFFER_SIZE + ZIP_BLOCK_BUFFER_SLACK);
        EXPECT_EQ(HashCreate(flat, &hash), 0);
        length = int32_t(bytes.size());
    }
    ~HashUnderTest() { HashFree(&hash); }
    void Insert(int32_t position) {
        if (flat)
            HashInsertFlat(hash, block.data(), position);
        else
            ASSERT_EQ(HashInsert(hash, block.data() + position, position), 0);
    }
    // (length, distance) of the search at position, maximum length capped by the block.
    std::pair<int32_t, int32_t> Find(int32_t position) {
        int32_t maxLength = length - position < 258 ? length - position : 258;
        int32_t distance = -1;
        int32_t found;
        if (flat) {
            found = HashFindMatchFlat(hash, block.data(), position, maxLength, &distance);
        } else {
            const HashNode* newest = HashNewest(hash, block.data() + position);
            if (!newest) return {0, -1};
            found = HashFindMatch(block.data() + position, newest, block.data(), maxLength, &distance);
        }
        return {found, found ? distance : -1};
    }
    int32_t length;
};

class DeflateMatchFinder : public ::testing::TestWithParam<bool> {};

TEST_P(DeflateMatchFinder, EqualLengthsGoToTheNearest) {
    // "abcd" at 0 and 10, current at 20.
    HashUnderTest h(GetParam(), "abcdXXXXXXabcdYYYYYYabcdZ");
    h.Insert(0);
    h.Insert(10);
    EXPECT_EQ(h.Find(20), std::make_pair(4, 10));
}

TEST_P(DeflateMatchFinder, LongerOlderMatchBeatsANearerShortOne) {
    HashUnderTest h(GetParam(), "abcdefg-abcX-abcdefgh");
    h.Insert(0);
    h.Insert(8);
    EXPECT_EQ(h.Find(13), std::make_pair(7, 13));
}

TEST_P(DeflateMatchFinder, SearchLooksAtTheNewest128Nodes) {
    // The oldest "abc" is followed by the bytes that the current one has;
    // every newer "abc" by a different byte. Four bytes per decoy.
    for (int32_t decoys : {127, 128, 199}) {
        std::string bytes = "abcLONG";
        for (int32_t k = 0; k < decoys; k++) bytes += std::string("abc") + char(0x80 + k % 100);
        int32_t current = int32_t(bytes.size());
        bytes += "abcLONG!";
        HashUnderTest h(GetParam(), bytes);
        h.Insert(0);
        for (int32_t k = 0; k < decoys; k++) h.Insert(7 + 4 * k);
        auto found = h.Find(current);
        if (decoys < 128) {
            EXPECT_EQ(found, std::make_pair(7, current)) << decoys;
        } else {
            EXPECT_EQ(found, std::make_pair(3, current - (7 + 4 * (decoys - 1)))) << decoys;
        }
    }
}

TEST_P(DeflateMatchFinder, APositionInsertedTwiceCountsTwice) {
    std::string bytes = "abcLONG";
    for (int32_t k = 0; k < 127; k++) bytes += std::string("abc") + char(0x80 + k % 100);
    int32_t current = int32_t(bytes.size());
    bytes += "abcLONG!";
    HashUnderTest h(GetParam(), bytes);
    h.Insert(0);
    for (int32_t k = 0; k < 127; k++) h.Insert(7 + 4 * k);
    h.Insert(7 + 4 * 126);  // the newest again: the oldest is now node 129
    EXPECT_EQ(h.Find(current).first, 3);
}

TEST_P(DeflateMatchFinder, CollidingStringsAreNotMatches) {
    // (b0 ^ 16, b1 ^ 1, b2) has the hash of (b0, b1, b2).
    std::string bytes = "abc";
    bytes += char('a' ^ 16);
    bytes += char('b' ^ 1);
    bytes += "c--abc";
    HashUnderTest h(GetParam(), bytes);
    ASSERT_EQ(HashValue(h.block.data()), HashValue(h.block.data() + 3));
    h.Insert(3);
    EXPECT_EQ(h.Find(8).first, 0);
    h.Insert(0);
    EXPECT_EQ(h.Find(8), std::make_pair(3, 8));
}

TEST_P(DeflateMatchFinder, OverlappingMatchRunsToTheCap) {
    std::string bytes(300, 'z');
    HashUnderTest h(GetParam(), bytes);
    h.Insert(0);
    EXPECT_EQ(h.Find(3), std::make_pair(258, 3));
    HashUnderTest shortBlock(GetParam(), std::string(100, 'z'));
    shortBlock.Insert(0);
    EXPECT_EQ(shortBlock.Find(3), std::make_pair(97, 3));
}

TEST(DeflateMatchFinderPrepared, LinksHoldEachPositionsHashUntilInserted) {
    // Every form the processor runs, over counts around the 16-position
    // steps and a full block; the slot past the count keeps what it had.
    std::vector<uint8_t> block = deflate_test::RandomBytes(ZIP_BLOCK_BUFFER_SIZE + ZIP_BLOCK_BUFFER_SLACK, 7);
    std::vector<void (*)(MatchHash*, const uint8_t*, int32_t)> forms = {HashPrepareFlatPlain};
#if VEK_BUILD_X86
    if (PlatformHasSse2()) forms.push_back(HashPrepareFlatSse2);
#endif
    for (size_t plain = 0; plain < forms.size(); plain++) {
        for (int32_t count : {0, 1, 15, 16, 17, 33, 100, ZIP_BLOCK_LENGTH - 2}) {
            MatchHash* hash = nullptr;
            ASSERT_EQ(HashCreate(true, &hash), 0);
            hash->flatLinks[count] = 0xABCD;
            forms[plain](hash, block.data(), count);
            for (int32_t p = 0; p < count; p++)
                ASSERT_EQ(HashOfPrepared(hash, p), HashValue(block.data() + p)) << plain << " " << count << " " << p;
            EXPECT_EQ(hash->flatLinks[count], 0xABCD) << plain << " " << count;
            // An insert turns the slot into the link to the chain's old head.
            const uint32_t h = HashOfPrepared(hash, 0);
            if (count > 0) {
                HashInsertPrepared(hash, 0);
                EXPECT_EQ(hash->flatLinks[0], HASH_NONE);
                EXPECT_EQ(hash->flatHeads[h], 0);
            }
            HashFree(&hash);
        }
    }
}

// A copy's run of inserts against the same inserts one at a time, on
// prepared hash values laid out as flat areas make them: one value (period
// 1), three distinct values (period 3), period 3 with two of its values
// equal (the chains' newest is then one or two positions back, not three),
// period 2, and runs that break mid-way; runs of every length around the
// eight-position steps, from a start with earlier positions in the chains.
// The plain form, the form of the build's parse on a processor with SSE2,
// and the eight-a-step one on its own (which the 32-bit build's parse does
// not call) are checked, on every build the processor runs them on.
TEST(DeflateMatchFinderPrepared, RunInsertsLinkAsOneAtATime) {
    deflate_test::Lcg g(21);
    std::vector<void (*)(MatchHash*, int32_t, int32_t)> forms = {HashPlainForms::InsertRun};
#if VEK_BUILD_X86
    if (PlatformHasSse2()) {
        forms.push_back(HashSse2Forms::InsertRun);
        forms.push_back(HashInsertLongRunSse2);
    }
#endif
    const int32_t formCount = int32_t(forms.size());
    struct Pattern {
        const char* name;
        std::vector<uint16_t> cycle;  // the values repeat with this period
        uint32_t breakOneIn;          // a random value at one position in so many; 0: none
    };
    const std::vector<Pattern> patterns = {
        {"one value", {77}, 0},
        {"three values", {5, 9, 700}, 0},
        {"three with a pair", {5, 5, 700}, 0},
        {"three with a pair apart", {5, 700, 5}, 0},
        {"two values", {40, 41}, 0},
        {"four values", {1, 2, 3, 4}, 0},
        {"one value, broken", {77}, 20},
        {"three values, broken", {5, 9, 700}, 20},
        {"three values, broken often", {5, 9, 700}, 5},
    };
    for (const auto& pattern : patterns) {
        for (int32_t trial = 0; trial < formCount * 90 * (pattern.breakOneIn ? 8 : 1); trial++) {
            const int32_t length = 1 + trial / formCount % 90;
            const int32_t form = trial % formCount;
            MatchHash* run = nullptr;
            MatchHash* single = nullptr;
            ASSERT_EQ(HashCreate(true, &run), 0);
            ASSERT_EQ(HashCreate(true, &single), 0);
            const int32_t from = 40 + length % 7;
            for (int32_t p = 0; p < from + length + 8; p++) {
                const bool broken = pattern.breakOneIn && g.Next() % pattern.breakOneIn == 0;
                const uint16_t value =
                    broken ? uint16_t(g.Next() % HASH_SIZE) : pattern.cycle[size_t(p) % pattern.cycle.size()];
                run->flatLinks[p] = value;
                single->flatLinks[p] = value;
            }
            for (int32_t p = 0; p < from - 1; p += 2) {  // earlier inserts, with gaps as copies leave them
                HashInsertPrepared(run, p);
                HashInsertPrepared(single, p);
            }
            forms[size_t(form)](run, from, from + length);
            for (int32_t p = from; p < from + length; p++) HashInsertPrepared(single, p);
            ASSERT_TRUE(std::equal(run->flatHeads, run->flatHeads + HASH_SIZE, single->flatHeads))
                << pattern.name << " length " << length << " form " << form;
            for (int32_t p = 0; p < from + length + 8; p++)
                ASSERT_EQ(run->flatLinks[p], single->flatLinks[p])
                    << pattern.name << " length " << length << " form " << form << " at " << p;
            HashFree(&run);
            HashFree(&single);
        }
    }
}

// Every walk form the processor runs against the plain one, at every
// position of blocks whose chains are long (a small alphabet: the bound of
// 128 nodes, with positions inserted twice, counting twice), whose matches
// reach 16 bytes and more, the 256-byte stop and the 258-byte cap, and
// whose last positions cap the length below 16.
TEST(DeflateMatchFinderWalks, EveryFormFindsWhatThePlainWalkFinds) {
    using Walk = int32_t (*)(const MatchHash*, const uint8_t*, int32_t, uint32_t, int32_t, int32_t*);
    std::vector<std::pair<const char*, Walk>> forms;
#if VEK_BUILD_X86
    if (PlatformHasSse2()) forms.push_back({"sse2", HashSse2Forms::Walk});
#endif
    if (forms.empty()) GTEST_SKIP() << "the processor runs the plain walk alone";
    struct Input {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Input> inputs = {
        {"two letters", deflate_test::RandomBytes(20000, 31, 2)},
        {"four letters", deflate_test::RandomBytes(20000, 32, 4)},
        {"sixteen letters", deflate_test::RandomBytes(20000, 33, 16)},
        {"random", deflate_test::RandomBytes(20000, 34)},
        {"repetitive", deflate_test::RepetitiveBytes(ZIP_BLOCK_LENGTH, 35)},
        {"image rows", deflate_test::ImageRows(300, 60, 3, 36)},
    };
    for (const auto& input : inputs) {
        std::vector<uint8_t> block(input.bytes);
        const int32_t n = int32_t(block.size() < size_t(ZIP_BLOCK_LENGTH) ? block.size() : ZIP_BLOCK_LENGTH);
        block.resize(ZIP_BLOCK_BUFFER_SIZE + ZIP_BLOCK_BUFFER_SLACK);
        MatchHash* hash = nullptr;
        ASSERT_EQ(HashCreate(true, &hash), 0);
        for (int32_t p = 3; p < n - 2; p++) {
            HashInsertFlat(hash, block.data(), p - 3);
            if (p % 7 == 0) HashInsertFlat(hash, block.data(), p - 3);  // in its chain twice in a row
            const uint32_t newest = hash->flatHeads[HashValue(block.data() + p)];
            const int32_t maxLength = n - p < ZIP_MAX_MATCH ? n - p : ZIP_MAX_MATCH;
            int32_t plainDistance = -1;
            const int32_t plain = HashWalkFlat(hash, block.data(), p, newest, maxLength, &plainDistance);
            for (const auto& form : forms) {
                int32_t distance = -1;
                const int32_t length = form.second(hash, block.data(), p, newest, maxLength, &distance);
                ASSERT_EQ(length, plain) << input.name << " " << form.first << " at " << p;
                if (plain >= ZIP_MIN_MATCH) {
                    ASSERT_EQ(distance, plainDistance) << input.name << " " << form.first << " at " << p;
                }
            }
        }
        HashFree(&hash);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeflateMatchFinder, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Flat" : "Nodes"; });

// The tokens of a one-block stream, parsed on either path.
std::vector<uint16_t> TokensOf(const std::string& text, bool reference) {
    deflate_test::ManualCompressor c(1 << 16, reference);
    c.state->inputPos = reinterpret_cast<const uint8_t*>(text.data());
    c.state->inputCount = int32_t(text.size());
    EXPECT_EQ(ZipCompress(c.state), ZIP_NEED_INPUT);
    EXPECT_EQ(ZipCompress(c.state), ZIP_STREAM_END);
    return std::vector<uint16_t>(c.state->tokenBuffer, c.state->tokenBuffer + c.state->tokenCount);
}

uint16_t Dist(int32_t code) { return uint16_t(TOKEN_DISTANCE | code); }
uint16_t DistExtra(int32_t value) { return uint16_t(TOKEN_DISTANCE_EXTRA | value); }
uint16_t LenExtra(int32_t value) { return uint16_t(TOKEN_LENGTH_EXTRA | value); }

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<uint16_t> tokens;
};

TEST(DeflateParse, GreedyParseWithItsInsertionSchedule) {
    const std::vector<ParseCase> cases = {
        // Length 97 is symbol 278 with 4 extra bits (base 83).
        {"100 equal bytes", std::string(100, 'x'), {'x', 'x', 'x', 278, LenExtra(14), Dist(2)}},
        {"abc three times", "abcabcabc", {'a', 'b', 'c', 260, Dist(2)}},
        {"two bytes", "ab", {'a', 'b'}},
        {"copy reaching the block end", "abcabcab", {'a', 'b', 'c', 259, Dist(2)}},
        {"no search in the last two positions", "abcab", {'a', 'b', 'c', 'a', 'b'}},
        // After the copy at 3 the position 3 ("abcQ") is never inserted, so
        // the "abcQ" at 14 only finds "abc" at 0, 14 back.
        {"skipped insertion", "abcabcQ0123456abcQ!?",
         {'a', 'b', 'c', 257, Dist(2), 'Q', '0', '1', '2', '3', '4', '5', '6', 257, Dist(7), DistExtra(1), 'Q', '!', '?'}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TokensOf(c.text, true), c.tokens) << c.name;
        EXPECT_EQ(TokensOf(c.text, false), c.tokens) << c.name;
    }
}

}  // namespace
}  // namespace vek
