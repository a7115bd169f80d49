// The decoder on hand-made streams: framing, each block type, header code
// sequences, copies, delivery points and the calling protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/zip/inflate_support.h"
#include "zip/adler32.h"

namespace vek {
namespace {

using namespace testing_inflate;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A zlib stream: header, then whatever `body` writes, then a dummy trailer.
template <typename Body>
Bytes Zlib(Body body) {
    BitWriter w;
    PutZlibHeader(w);
    body(w);
    Bytes out = w.Finish();
    out.insert(out.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    return out;
}

// A fixed block; items are literals (distance 0) or matches.
struct Item {
    int value;  // literal byte or match length
    int distance;
};
void PutFixedBlock(BitWriter& w, bool final, const std::vector<Item>& items, int endSymbol = 256) {
    w.Put(final ? 1 : 0, 1);
    w.Put(1, 2);
    for (auto& item : items) {
        if (item.distance == 0)
            FixedLiteralCode().Put(w, item.value);
        else
            PutMatch(w, FixedLiteralCode(), FixedDistanceCode(), item.value, item.distance);
    }
    FixedLiteralCode().Put(w, endSymbol);
}
std::vector<Item> Literals(const std::string& s) {
    std::vector<Item> items;
    for (char c : s) items.push_back({uint8_t(c), 0});
    return items;
}

TEST(Inflate, ZlibHeaderChecks) {
    struct Case {
        uint8_t first, second;
        int32_t result;
    };
    const Case cases[] = {{0x78, 0x01, ZIP_STREAM_END},     {0x78, 0x5E, ZIP_STREAM_END},
                          {0x78, 0x9C, ZIP_STREAM_END},     {0x78, 0xDA, ZIP_STREAM_END},
                          {0x78, 0x9D, ZIP_E_HEADER_CHECK}, {0x77, 0x09, ZIP_E_METHOD},
                          {0x78, 0xBB, ZIP_E_DICTIONARY}};
    for (const Case& c : cases) {
        const Bytes stream = {c.first, c.second, 0x03, 0x00};  // an empty final fixed block
        EXPECT_EQ(DecodeWhole(stream).result, c.result) << int(c.first) << " " << int(c.second);
        EXPECT_EQ(DecodeStream(stream, Fixed(1), Fixed(1), false).result, c.result);
    }
}

TEST(Inflate, StoredBlocks) {
    // Length 0 is accepted; stored bytes are history for a later copy.
    const Bytes stream = Zlib([](BitWriter& w) {
        PutStoredBlock(w, false, {});
        PutStoredBlock(w, false, Text("hello"));
        PutFixedBlock(w, true, {{5, 5}, {'!', 0}});
    });
    for (size_t piece : {size_t(1), size_t(3), stream.size()}) {
        const Decoded d = DecodeStream(stream, Fixed(piece), Fixed(7), false);
        EXPECT_EQ(d.result, ZIP_STREAM_END);
        EXPECT_EQ(d.output, Text("hellohello!"));
    }

    const Bytes mismatch = {0x78, 0x9C, 0x01, 0x05, 0x00, 0x34, 0x12, 'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(DecodeWhole(mismatch).result, ZIP_E_STORED_LENGTH);
}

TEST(Inflate, StoredBlockLongerThanTheWindow) {
    Bytes big(65535);
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t(i * 7 + (i >> 9));
    const Bytes stream = Zlib([&](BitWriter& w) {
        PutStoredBlock(w, false, big);
        PutFixedBlock(w, true, {{258, 32768}, {3, 1}});
    });
    Bytes expected = big;
    for (int k = 0; k < 258; k++) expected.push_back(expected[expected.size() - 32768]);
    for (int k = 0; k < 3; k++) expected.push_back(expected.back());
    for (size_t area : {size_t(1) << 20, size_t(1000)}) {
        const Decoded d = DecodeStream(stream, Fixed(stream.size()), Fixed(area), false);
        EXPECT_EQ(d.result, ZIP_STREAM_END);
        EXPECT_EQ(d.output, expected);
    }
}

TEST(Inflate, FixedBlocks) {
    const Bytes stream = Zlib([](BitWriter& w) {
        PutFixedBlock(w, false, {});  // only the end-of-block symbol: no output
        PutFixedBlock(w, false, Literals("abcabc"));
        PutFixedBlock(w, true, {{'x', 0}, {10, 7}, {0xFF, 0}, {0x90, 0}});
    });
    const Decoded d = DecodeWhole(stream);
    EXPECT_EQ(d.result, ZIP_STREAM_END);
    EXPECT_EQ(d.output, Text("abcabcxabcabcxabc\xFF\x90"));
}

TEST(Inflate, CopyDistanceOneLength258) {
    const Bytes stream = Zlib([](BitWriter& w) { PutFixedBlock(w, true, {{'q', 0}, {258, 1}}); });
    EXPECT_EQ(DecodeWhole(stream).output, Bytes(259, 'q'));
}

// A copy may reach back only over bytes the stream has produced (the
// window's initial zeros are no data): the distance equal to the bytes
// output so far decodes, one more is a data error, after literals, copies
// and stored bytes, early and just before the window's first turn, on both
// paths, whole (with input to spare, for the fast loop) and byte by byte.
TEST(Inflate, CopyFromBeforeTheStartIsRefused) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t produced;  // bytes output before the copy
    };
    auto afterLiterals = [](size_t literals, int length, int distance) {
        return Zlib([=](BitWriter& w) {
            std::vector<Item> items;
            for (size_t k = 0; k < literals; k++) items.push_back({int('a' + k % 7), 0});
            items.push_back({length, distance});
            PutFixedBlock(w, true, items);
        });
    };
    const size_t nearTurn = ZIP_MAX_DISTANCE - 20;  // past the fast loop's region, before the turn
    std::vector<Case> cases;
    for (int over : {0, 1}) {
        cases.push_back({"after one literal", afterLiterals(1, 10, 1 + over), 1});
        cases.push_back({"after 100 literals", afterLiterals(100, 258, 100 + over), 100});
        cases.push_back({"after a copy", Zlib([=](BitWriter& w) {
                             PutFixedBlock(w, true, {{'x', 0}, {'y', 0}, {40, 2}, {5, 42 + over}});
                         }),
                         42});
        cases.push_back({"after stored bytes", Zlib([=](BitWriter& w) {
                             PutStoredBlock(w, false, Text("hello"));
                             PutFixedBlock(w, true, {{3, 5 + over}});
                         }),
                         5});
        cases.push_back({"near the window's first turn", afterLiterals(nearTurn, 3, int(nearTurn) + over), nearTurn});
    }
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        const bool refused = i >= cases.size() / 2;
        Bytes padded = c.stream;
        padded.resize(c.stream.size() + 64);
        for (bool stepwise : {false, true}) {
            for (size_t piece : {size_t(1), padded.size()}) {
                SCOPED_TRACE(std::string(c.name) + (refused ? ", one too far" : ", as far as it goes") +
                             (stepwise ? ", stepwise" : ", fast") + ", pieces of " + std::to_string(piece));
                const Decoded d = DecodeStream(padded, Fixed(piece), Fixed(1 << 16), stepwise);
                EXPECT_EQ(d.result, refused ? ZIP_E_DATA : ZIP_STREAM_END);
                if (refused) {
                    EXPECT_LE(d.output.size(), c.produced);
                }
            }
        }
    }
}

// Literal code over a..g (3 bits), 256 and 257 (4 bits); code-length code
// over the symbols the sequences below use.
std::vector<int> SmallLiteralLengths(int hlit) {
    std::vector<int> l(size_t(hlit), 0);
    for (int c = 'a'; c <= 'g'; c++) l[size_t(c)] = 3;
    l[256] = 4;
    l[257] = 4;
    return l;
}
std::vector<int> SmallCodeLengthCode() {
    std::vector<int> cl(19, 0);
    cl[0] = 2;
    cl[3] = 2;
    cl[1] = 3;
    cl[4] = 3;
    cl[16] = 3;
    cl[17] = 4;
    cl[18] = 4;
    return cl;
}
// Symbols for: 97 zeros, a..g at 3, 152 zeros (up to 255), then 256.
std::vector<LengthSymbol> SmallLiteralPrefix() {
    return {{18, 86}, {3, 0}, {16, 3}, {18, 127}, {18, 0}, {17, 0}, {4, 0}};
}

// A dynamic block whose distance code has only codes 30 and 31 (1 bit
// each): 'a', then a copy using `code`.
Bytes DynamicBlockWithDistanceCode(int code) {
    return Zlib([=](BitWriter& w) {
        std::vector<LengthSymbol> seq = SmallLiteralPrefix();
        seq.push_back({4, 0});    // 257
        seq.push_back({18, 19});  // distance codes 0..29: none
        seq.push_back({1, 0});    // 30
        seq.push_back({1, 0});    // 31
        PutDynamicHeader(w, true, 258, 32, SmallCodeLengthCode(), seq);
        const Code lit(SmallLiteralLengths(258));
        std::vector<int> distLengths(32, 0);
        distLengths[30] = distLengths[31] = 1;
        const Code dist(distLengths);
        lit.Put(w, 'a');
        lit.Put(w, 257);
        dist.Put(w, code);
        lit.Put(w, 256);
    });
}

TEST(Inflate, InvalidSymbolsAndBlockType) {
    struct Case {
        const char* name;
        Bytes stream;
        int32_t result;
    };
    const Case cases[] = {
        {"literal/length 286", Zlib([](BitWriter& w) { PutFixedBlock(w, true, Literals("a"), 286); }), ZIP_E_DATA},
        {"literal/length 287", Zlib([](BitWriter& w) { PutFixedBlock(w, true, Literals("a"), 287); }), ZIP_E_DATA},
        {"distance code 30", Zlib([](BitWriter& w) {
             w.Put(3, 3);
             FixedLiteralCode().Put(w, 'a');
             FixedLiteralCode().Put(w, 257);
             FixedDistanceCode().Put(w, 30);
         }),
         ZIP_E_DATA},
        {"distance code 31", Zlib([](BitWriter& w) {
             w.Put(3, 3);
             FixedLiteralCode().Put(w, 257);
             FixedDistanceCode().Put(w, 31);
         }),
         ZIP_E_DATA},
        {"block type 3", Zlib([](BitWriter& w) { w.Put(7, 3); }), ZIP_E_BLOCK_TYPE},
        // The fast loop's tables leave these to the steps.
        {"dynamic distance code 30", DynamicBlockWithDistanceCode(30), ZIP_E_DATA},
        {"dynamic distance code 31", DynamicBlockWithDistanceCode(31), ZIP_E_DATA},
    };
    for (const Case& c : cases) {
        // Input to spare after the stream, so that the fast loop takes it whole.
        Bytes padded = c.stream;
        padded.resize(c.stream.size() + 32);
        for (bool stepwise : {false, true}) {
            EXPECT_EQ(DecodeWhole(padded, stepwise).result, c.result) << c.name;
            EXPECT_EQ(DecodeStream(c.stream, Fixed(1), Fixed(1), stepwise).result, c.result) << c.name;
        }
    }
}

// After a failure the decoder stays failed: called again, with or without
// more input, it gives the same result instead of going on from wherever
// the bad data left it (here a second pass over the header's lengths would
// add them to lists that already hold them).
TEST(Inflate, AFailureIsFinal) {
    std::vector<int> cl(19, 0);
    cl[0] = 1;
    cl[1] = 1;
    // 257 literal/length codes of 1 bit: far more than a prefix code can hold.
    const Bytes bad = Zlib([&](BitWriter& w) {
        PutDynamicHeader(w, true, 257, 1, cl, PlainSequence(std::vector<int>(257, 1), {1}));
    });
    const Bytes more = {0x03, 0x00, 0x00, 0x00};
    for (bool stepwise : {false, true}) {
        SCOPED_TRACE(stepwise);
        ZipInflateState* state = ZipInflateCreate();
        ASSERT_NE(state, nullptr);
        uint8_t area[64];
        state->inputPos = bad.data();
        state->inputCount = int32_t(bad.size());
        state->outputPos = area;
        state->outputFree = sizeof area;
        auto run = [&] { return stepwise ? ZipInflateStepwise(state) : ZipInflate(state); };
        const int32_t first = run();
        EXPECT_LT(first, 0);
        for (int again = 0; again < 2; again++) {
            state->inputPos = more.data();
            state->inputCount = int32_t(more.size());
            EXPECT_EQ(run(), first);
            EXPECT_EQ(state->outputPos, area);
        }
        ZipInflateFree(state);
    }
}

TEST(Inflate, DynamicBlockHeaders) {
    struct Case {
        const char* name;
        int hlit, hdist;
        std::vector<LengthSymbol> tail;  // after SmallLiteralPrefix (which ends at symbol 256)
        int distanceCodes;               // distance codes with length 4 (0 = none)
        int32_t result;
        bool repeatFirst = false;        // the prefix's first 3 zeros sent as a repeat of nothing
    };
    const Case cases[] = {
        {"plain", 258, 2, {{4, 0}, {4, 0}, {4, 0}}, 2, ZIP_STREAM_END},
        // 16 repeats 257's length into the first two distance lengths.
        {"repeat across the boundary", 258, 2, {{16, 0}}, 2, ZIP_STREAM_END},
        {"repeat at the first distance length", 258, 3, {{4, 0}, {16, 0}}, 3, ZIP_STREAM_END},
        // zeros for 258..285 and distance codes 0..3, then codes 4..5.
        {"zero run across the boundary", 286, 6, {{4, 0}, {18, 21}, {4, 0}, {4, 0}}, -1, ZIP_STREAM_END},
        {"run past the end", 258, 1, {{4, 0}, {18, 0}}, 0, ZIP_E_DATA},
        {"repeat past the end", 258, 2, {{4, 0}, {4, 0}, {16, 3}}, 0, ZIP_E_DATA},
        // Complete but for its start: a repeat needs a length before it.
        {"repeat as the first code", 258, 2, {{4, 0}, {4, 0}, {4, 0}}, 2, ZIP_E_DATA, true},
    };
    for (const Case& c : cases) {
        const Bytes stream = Zlib([&](BitWriter& w) {
            std::vector<LengthSymbol> seq = SmallLiteralPrefix();
            if (c.repeatFirst) {
                seq[0] = {18, 83};  // 94 zeros after the repeat's 3
                seq.insert(seq.begin(), {16, 0});
            }
            seq.insert(seq.end(), c.tail.begin(), c.tail.end());
            PutDynamicHeader(w, true, c.hlit, c.hdist, SmallCodeLengthCode(), seq);
            if (c.result != ZIP_STREAM_END && !c.repeatFirst) return;
            const Code lit(SmallLiteralLengths(c.hlit));
            std::vector<int> distLengths(size_t(c.hdist), 0);
            if (c.distanceCodes > 0)
                for (int k = 0; k < c.distanceCodes; k++) distLengths[size_t(k)] = 4;
            else
                distLengths[4] = distLengths[5] = 4;  // distances 5..8
            const Code dist(distLengths);
            for (char ch : std::string("abcdefg")) lit.Put(w, ch);
            lit.Put(w, 257);  // length 3
            if (c.distanceCodes > 0) {
                dist.Put(w, 1);  // distance 2
            } else {
                dist.Put(w, 4);  // distance 5 + 1
                w.Put(1, 1);
            }
            lit.Put(w, 256);
        });
        Bytes expected = Text("abcdefg");
        const size_t distance = c.distanceCodes > 0 ? 2 : 6;
        for (int k = 0; k < 3; k++) expected.push_back(expected[expected.size() - distance]);
        // Byte by byte, and whole with bytes to spare after it (so that the
        // sequence is decoded by the fast path, which wants plenty of input).
        Bytes padded = stream;
        padded.resize(stream.size() + 32);
        for (size_t piece : {size_t(1), padded.size()}) {
            for (bool stepwise : {false, true}) {
                const Decoded d = DecodeStream(padded, Fixed(piece), Fixed(3), stepwise);
                EXPECT_EQ(d.result, c.result) << c.name << ", pieces of " << piece;
                if (c.result == ZIP_STREAM_END) {
                    EXPECT_EQ(d.output, expected) << c.name << ", pieces of " << piece;
                }
            }
        }
    }
}

TEST(Inflate, DynamicHeaderRefusals) {
    struct Case {
        const char* name;
        std::vector<int> codeLengthCode;
        std::vector<LengthSymbol> sequence;
    };
    std::vector<int> overfullCl = SmallCodeLengthCode();
    overfullCl[2] = 1;  // a 1-bit code on top of a complete code
    std::vector<LengthSymbol> overfullLiterals = {{18, 127}, {18, 107}, {1, 0}, {1, 0}, {1, 0}, {0, 0}};  // 256..258 at 1 bit
    std::vector<int> withOne = SmallCodeLengthCode();
    const Case cases[] = {
        {"repeat as the first code", SmallCodeLengthCode(), {{16, 0}, {18, 127}}},
        {"over-subscribed code-length code", overfullCl, {{18, 127}}},
        {"over-subscribed literal code", withOne, overfullLiterals},
    };
    for (const Case& c : cases) {
        const Bytes stream = Zlib([&](BitWriter& w) { PutDynamicHeader(w, true, 259, 1, c.codeLengthCode, c.sequence); });
        for (bool stepwise : {false, true}) EXPECT_EQ(DecodeWhole(stream, stepwise).result, ZIP_E_DATA) << c.name;
    }
}

TEST(Inflate, BlockWithoutDistanceCodes) {
    // HDIST 1 with length 0: literals decode, the first copy is a data error.
    auto make = [](bool withCopy) {
        return Zlib([=](BitWriter& w) {
            std::vector<LengthSymbol> seq = SmallLiteralPrefix();
            seq.push_back({4, 0});  // 257
            seq.push_back({0, 0});  // the one distance length
            PutDynamicHeader(w, true, 258, 1, SmallCodeLengthCode(), seq);
            const Code lit(SmallLiteralLengths(258));
            lit.Put(w, 'a');
            lit.Put(w, 'b');
            if (withCopy) lit.Put(w, 257);
            lit.Put(w, 256);
        });
    };
    EXPECT_EQ(DecodeWhole(make(false)).output, Text("ab"));
    EXPECT_EQ(DecodeWhole(make(false)).result, ZIP_STREAM_END);
    EXPECT_EQ(DecodeWhole(make(true)).result, ZIP_E_DATA);
}

TEST(Inflate, StopsAfterTheFinalBlock) {
    Bytes stream = Zlib([](BitWriter& w) { PutFixedBlock(w, true, Literals("end")); });
    stream.insert(stream.end(), 100, 0xFF);  // junk where the trailer would be
    ZipInflateState* s = ZipInflateCreate();
    ASSERT_NE(s, nullptr);
    uint8_t out[64];
    s->inputPos = stream.data();
    s->inputCount = int32_t(stream.size());
    s->outputPos = out;
    s->outputFree = sizeof out;
    EXPECT_EQ(ZipInflate(s), ZIP_STREAM_END);
    EXPECT_EQ(s->outputPos - out, 3);
    EXPECT_EQ(Bytes(out, out + 3), Text("end"));
    EXPECT_GT(s->inputCount, 90);  // the junk is not read
    for (int again = 0; again < 3; again++) {
        EXPECT_EQ(ZipInflate(s), ZIP_STREAM_END);
        EXPECT_EQ(s->outputPos - out, 3);
    }
    ZipInflateFree(s);
}

TEST(Inflate, OneByteAreasAndPieces) {
    const Bytes data = MixedData(70000, 3);
    const Bytes stream = CompressFixed(data, 3000, 3);
    for (bool stepwise : {false, true}) {
        const Decoded byArea = DecodeStream(stream, Fixed(4096), Fixed(1), stepwise);
        EXPECT_EQ(byArea.result, ZIP_STREAM_END);
        EXPECT_EQ(byArea.output, data);
        for (const Call& c : byArea.calls) {
            if (c.delivered > 0) {
                EXPECT_EQ(c.delivered, 1);
                EXPECT_EQ(c.result, ZIP_OUTPUT_FULL);
            }
        }
        const Decoded byPiece = DecodeStream(stream, Fixed(1), Fixed(8192), stepwise);
        EXPECT_EQ(byPiece.result, ZIP_STREAM_END);
        EXPECT_EQ(byPiece.output, data);
    }
}

TEST(Inflate, DeliveryPoints) {
    // Decoded bytes wait in the window until they fill the caller's room,
    // reach 32768, or their block ends; stored bytes go out at once.
    std::vector<Item> many;
    for (int i = 0; i < 1000; i++) many.push_back({'a' + i % 7, 0});
    const Bytes stream = Zlib([&](BitWriter& w) {
        PutFixedBlock(w, false, many);
        PutStoredBlock(w, false, Bytes(500, 's'));
        PutFixedBlock(w, true, many);
    });
    // Pieces: the first ends inside block 1, the second inside the stored block.
    const size_t cuts[] = {300, 1180 - 300, stream.size()};
    size_t next = 0;
    auto pieces = [&]() { return cuts[next++]; };
    const Decoded d = DecodeStream(stream, pieces, Fixed(1 << 20), false);
    ASSERT_EQ(d.calls.size(), 4u);
    EXPECT_EQ(d.calls[0], (Call{ZIP_NEED_INPUT, 0}));     // no input yet
    EXPECT_EQ(d.calls[1], (Call{ZIP_NEED_INPUT, 0}));     // block 1 not ended: all pending
    EXPECT_EQ(d.calls[2].result, ZIP_NEED_INPUT);         // block 1 delivered + stored bytes so far
    EXPECT_GT(d.calls[2].delivered, 1000);
    EXPECT_LT(d.calls[2].delivered, 1500);
    EXPECT_EQ(d.calls[3].result, ZIP_STREAM_END);
    EXPECT_EQ(d.output.size(), 2500u);

    // A 100-byte area: every call but the last returns 2 with 100 bytes.
    const Decoded small = DecodeStream(stream, Fixed(stream.size()), Fixed(100), false);
    ASSERT_EQ(small.calls.size(), 2u + 25u);
    for (size_t i = 1; i + 1 < small.calls.size(); i++) EXPECT_EQ(small.calls[i], (Call{ZIP_OUTPUT_FULL, 100}));
    EXPECT_EQ(small.calls.back(), (Call{ZIP_STREAM_END, 0}));

    // With a large area, a long block is delivered 32768 bytes at a time
    // without a return, and the call ends only when the stream does.
    const Bytes data = MixedData(200000, 4);
    const Bytes big = CompressFixed(data, 1 << 30, 0);
    const Decoded whole = DecodeStream(big, Fixed(big.size()), Fixed(1 << 20), false);
    ASSERT_EQ(whole.calls.size(), 2u);
    EXPECT_EQ(whole.calls[1], (Call{ZIP_STREAM_END, 200000}));
}

TEST(Inflate, FreeAcceptsPartlyBuiltStates) {
    ZipInflateFree(nullptr);

    // Stop inside a dynamic header, with the code-length code built.
    const Bytes header = Zlib([](BitWriter& w) {
        PutDynamicHeader(w, true, 258, 1, SmallCodeLengthCode(), SmallLiteralPrefix());
    });
    // Stop inside a block whose distance table is too large for the room the
    // record keeps for it (a lone code of 15 bits, an incomplete code), so
    // that it went to a block of its own.
    const Bytes largeTable = Zlib([](BitWriter& w) {
        std::vector<int> cl = SmallCodeLengthCode();
        cl[15] = 4;
        cl[17] = 5;
        cl[18] = 5;
        std::vector<LengthSymbol> seq = SmallLiteralPrefix();
        seq.push_back({4, 0});   // 257
        seq.push_back({15, 0});  // distance code 0
        PutDynamicHeader(w, true, 258, 1, cl, seq);
        const Code lit(SmallLiteralLengths(258));
        for (int k = 0; k < 40; k++) lit.Put(w, 'a');
    });
    struct Case {
        const Bytes* stream;
        int32_t input;
    };
    for (const Case& c : {Case{&header, 12}, Case{&largeTable, int32_t(largeTable.size()) - 4}}) {
        ZipInflateState* s = ZipInflateCreate();
        ASSERT_NE(s, nullptr);
        uint8_t out[64];
        s->outputPos = out;
        s->outputFree = sizeof out;
        s->inputPos = c.stream->data();
        s->inputCount = c.input;
        EXPECT_EQ(ZipInflate(s), ZIP_NEED_INPUT);
        if (c.stream == &header) {
            EXPECT_NE(s->codeLengthList, nullptr);
            EXPECT_EQ(s->literalList, nullptr);
        } else {
            ASSERT_NE(s->distanceList, nullptr);
            EXPECT_NE(s->distanceList->cells, s->distanceCells);
        }
        ZipInflateFree(s);  // the sanitizers report anything left behind
    }
}

TEST(Inflate, LargeStreamInRandomPieces) {
    const Bytes data = MixedData(300000, 11);
    const Bytes stream = CompressFixed(data);
    for (uint32_t seed = 1; seed <= 3; seed++) {
        const Decoded fast = DecodeStream(stream, RandomSizes(seed, 20000), RandomSizes(seed + 100, 65536), false);
        const Decoded slow = DecodeStream(stream, RandomSizes(seed, 20000), RandomSizes(seed + 100, 65536), true);
        EXPECT_EQ(fast.result, ZIP_STREAM_END);
        EXPECT_EQ(fast.output, data);
        EXPECT_TRUE(fast.calls == slow.calls);
    }
}

// What the decoder still queues when its input ends early, or when it
// fails, goes to the caller on request: every byte that decoded, and not
// one more. Fixed-code literals 0..143 take 8 bits each after the 3-bit
// block header, so m bytes of block data hold exactly m - 1 of them.
TEST(Inflate, DrainHandsOverEveryByteThatDecoded) {
    Bytes data(3000);
    for (size_t k = 0; k < data.size(); k++) data[k] = uint8_t(k * 5 % 144);
    std::vector<Item> items;
    for (uint8_t b : data) items.push_back({b, 0});
    const Bytes whole = Zlib([&](BitWriter& w) { PutFixedBlock(w, true, items); });
    const Bytes failing = Zlib([&](BitWriter& w) { PutFixedBlock(w, true, items, 286); });
    struct Case {
        const char* name;
        Bytes stream;
        int32_t result;
        size_t decoded;
    };
    const Case cases[] = {
        {"cut after 1 byte of block data", Bytes(whole.begin(), whole.begin() + 3), ZIP_NEED_INPUT, 0},
        {"cut after 1001 bytes", Bytes(whole.begin(), whole.begin() + 1003), ZIP_NEED_INPUT, 1000},
        {"a bad symbol after every literal", failing, ZIP_E_DATA, data.size()},
    };
    for (const Case& c : cases) {
        for (bool stepwise : {false, true}) {
            for (int32_t area : {1, 7, 1 << 16}) {
                SCOPED_TRACE(testing::Message() << c.name << (stepwise ? ", stepwise" : ", fast") << ", area " << area);
                // The fast decoder through the engine's stream, as the codec
                // drives it; the stepwise one on its state.
                ZipInflateState* state = ZipInflateCreate();
                ZipStream* stream = ZipStreamCreate(ZipStreamKind::Inflate, 0);
                ASSERT_NE(state, nullptr);
                ASSERT_NE(stream, nullptr);
                std::vector<uint8_t> out(1 << 16);
                auto step = [&](uint8_t* to, int32_t room, bool drain) {
                    if (!stepwise) {
                        ZipSetOutput(stream, to, room);
                        const ZipResult r = drain ? ZipInflateDrainStream(stream) : ZipInflateStream(stream);
                        return std::make_pair(r, size_t(ZipOutputUsed(stream)));
                    }
                    state->outputPos = to;
                    state->outputFree = room;
                    const ZipResult r = drain ? ZipInflateDrain(state) : ZipInflateStepwise(state);
                    return std::make_pair(r, size_t(state->outputPos - to));
                };
                ZipSetInput(stream, c.stream.data(), int32_t(c.stream.size()));
                state->inputPos = c.stream.data();
                state->inputCount = int32_t(c.stream.size());
                const auto first = step(out.data(), int32_t(out.size()), false);
                EXPECT_EQ(first.first, c.result);
                Bytes got(out.data(), out.data() + first.second);
                ZipResult result = ZIP_OUTPUT_FULL;
                for (int calls = 0; result == ZIP_OUTPUT_FULL && calls < 100000; calls++) {
                    std::vector<uint8_t> piece(static_cast<size_t>(area));
                    const auto drained = step(piece.data(), area, true);
                    result = drained.first;
                    got.insert(got.end(), piece.data(), piece.data() + drained.second);
                }
                EXPECT_EQ(result, ZIP_OK);
                EXPECT_EQ(got, Bytes(data.begin(), data.begin() + long(c.decoded)));
                // The decoder stays where it was: failed, or waiting for input.
                EXPECT_EQ(step(out.data(), int32_t(out.size()), false).first, c.result);
                ZipStreamFree(stream);
                ZipInflateFree(state);
            }
        }
    }
}

// The Adler-32 after the last block is read and compared only when asked
// for; a mismatch is then a failure of its own, a short trailer waits for
// input. Stored blocks (written straight to the output) are counted too.
TEST(Inflate, AdlerIsCheckedOnlyWhenAsked) {
    const Bytes data = MixedData(70000, 4);
    Bytes body = CompressFixed(data, 3000, 3);
    body.resize(body.size() - 4);
    const uint32_t adler = ZipAdler32Plain(1, data.data(), int32_t(data.size()));
    auto withTrailer = [&](uint32_t value, size_t bytes) {
        Bytes s = body;
        for (size_t k = 0; k < bytes; k++) s.push_back(uint8_t(value >> (24 - 8 * k)));
        return s;
    };
    const struct {
        const char* name;
        Bytes stream;
        int32_t unchecked, checked;
    } cases[] = {
        {"right", withTrailer(adler, 4), ZIP_STREAM_END, ZIP_STREAM_END},
        {"one bit off", withTrailer(adler ^ 0x100, 4), ZIP_STREAM_END, ZIP_E_CHECKSUM},
        {"none", withTrailer(adler, 0), ZIP_STREAM_END, ZIP_NEED_INPUT},
        {"three of four bytes", withTrailer(adler, 3), ZIP_STREAM_END, ZIP_NEED_INPUT},
    };
    for (const auto& c : cases) {
        for (bool stepwise : {false, true}) {
            for (size_t piece : {size_t(1), size_t(777), c.stream.size()}) {
                SCOPED_TRACE(testing::Message() << c.name << (stepwise ? ", stepwise" : ", fast") << ", pieces of "
                                                << piece);
                const Decoded plain = DecodeStream(c.stream, Fixed(piece), Fixed(5000), stepwise);
                const Decoded checked = DecodeStream(c.stream, Fixed(piece), Fixed(5000), stepwise, 50000000, true);
                EXPECT_EQ(plain.result, c.unchecked);
                EXPECT_EQ(checked.result, c.checked);
                EXPECT_TRUE(plain.output == data);
                EXPECT_TRUE(checked.output == data);
            }
        }
    }
}

}  // namespace
}  // namespace vek
