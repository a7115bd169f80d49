// Test helpers for the decoder: a bit writer and block builders for
// hand-made streams, a small fixed-code compressor for large ones, and a
// driver that feeds a stream the way the page reader does while recording
// every call's result and delivered byte count.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zip/inflate_state.h"
#include "zip/zip.h"

namespace vek {
namespace testing_inflate {

using Bytes = std::vector<uint8_t>;

// Bits in stream order: Put sends the low bit first; PutCode sends a Huffman
// code most significant bit first.
struct BitWriter {
    Bytes bytes;
    uint64_t buffer = 0;
    int count = 0;
    void Put(uint32_t value, int n) {
        for (int i = 0; i < n; i++) {
            buffer |= uint64_t((value >> i) & 1) << count;
            if (++count == 8) {
                bytes.push_back(uint8_t(buffer));
                buffer = 0;
                count = 0;
            }
        }
    }
    void PutCode(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; i--) Put((code >> i) & 1, 1);
    }
    void AlignToByte() {
        if (count) Put(0, 8 - count);
    }
    void PutBytes(const Bytes& b) {
        for (uint8_t x : b) Put(x, 8);
    }
    Bytes Finish() {
        AlignToByte();
        return bytes;
    }
};

// Canonical codes (most significant bit first) from lengths; 0 = no code.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
    int count[16] = {};
    for (int l : lengths) count[l]++;
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (int l = 1; l < 16; l++) {
        code = (code + uint32_t(count[l - 1])) << 1;
        next[l] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DISTANCE_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

inline int LengthSymbolRow(int length) {
    int row = 28;
    if (length < 258)
        for (row = 27; row > 0 && LENGTH_BASE[row] > length; row--) {
        }
    return row;
}
inline int DistanceCode(int distance) {
    int code = 29;
    while (DISTANCE_BASE[code] > distance) code--;
    return code;
}

// An alphabet's codes as the writer needs them.
struct Code {
    std::vector<int> lengths;
    std::vector<uint32_t> codes;
    explicit Code(std::vector<int> l) : lengths(std::move(l)), codes(CanonicalCodes(lengths)) {}
    void Put(BitWriter& w, int symbol) const { w.PutCode(codes[size_t(symbol)], lengths[size_t(symbol)]); }
};

inline std::vector<int> FixedLiteralLengths() {
    std::vector<int> l(288);
    for (int s = 0; s < 288; s++) l[size_t(s)] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return l;
}
inline const Code& FixedLiteralCode() {
    static const Code code(FixedLiteralLengths());
    return code;
}
inline const Code& FixedDistanceCode() {
    static const Code code(std::vector<int>(32, 5));
    return code;
}

// One match in the given codes (length 3..258, distance 1..32768).
inline void PutMatch(BitWriter& w, const Code& literals, const Code& distances, int length, int distance) {
    const int row = LengthSymbolRow(length);
    literals.Put(w, 257 + row);
    w.Put(uint32_t(length - LENGTH_BASE[row]), LENGTH_EXTRA[row]);
    const int code = DistanceCode(distance);
    distances.Put(w, code);
    w.Put(uint32_t(distance - DISTANCE_BASE[code]), DISTANCE_EXTRA[code]);
}

inline void PutZlibHeader(BitWriter& w) {
    w.Put(0x78, 8);
    w.Put(0x9C, 8);
}

inline void PutStoredBlock(BitWriter& w, bool final, const Bytes& data) {
    w.Put(final ? 1 : 0, 1);
    w.Put(0, 2);
    w.AlignToByte();
    w.Put(uint32_t(data.size()), 16);
    w.Put(uint32_t(~data.size()) & 0xFFFF, 16);
    w.PutBytes(data);
}

// A dynamic block header: HLIT/HDIST/HCLEN as given, the code-length code
// lengths (by code-length symbol), and the code-length symbols with their
// extra values exactly as listed (so tests can write odd sequences).
struct LengthSymbol {
    int symbol;
    uint32_t extra;
};
inline void PutDynamicHeader(BitWriter& w, bool final, int hlit, int hdist, const std::vector<int>& clLengths,
                             const std::vector<LengthSymbol>& sequence) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int hclen = 19;
    while (hclen > 4 && clLengths[size_t(order[hclen - 1])] == 0) hclen--;
    w.Put(final ? 1 : 0, 1);
    w.Put(2, 2);
    w.Put(uint32_t(hlit - 257), 5);
    w.Put(uint32_t(hdist - 1), 5);
    w.Put(uint32_t(hclen - 4), 4);
    for (int i = 0; i < hclen; i++) w.Put(uint32_t(clLengths[size_t(order[i])]), 3);
    const Code cl(clLengths);
    for (auto& item : sequence) {
        cl.Put(w, item.symbol);
        if (item.symbol == 16) w.Put(item.extra, 2);
        if (item.symbol == 17) w.Put(item.extra, 3);
        if (item.symbol == 18) w.Put(item.extra, 7);
    }
}

// The plain sequence for given lengths (only symbols 0..15).
inline std::vector<LengthSymbol> PlainSequence(const std::vector<int>& literal, const std::vector<int>& distance) {
    std::vector<LengthSymbol> seq;
    for (int l : literal) seq.push_back({l, 0});
    for (int l : distance) seq.push_back({l, 0});
    return seq;
}

// A compressor good enough for large test streams: greedy matching over a
// 3-byte hash, fixed-code blocks of at most `blockSymbols` symbols, and now
// and then a stored block, so that decoding crosses every kind of block
// boundary and window wrap.
inline Bytes CompressFixed(const Bytes& data, int blockSymbols = 20000, int storedEvery = 7) {
    BitWriter w;
    PutZlibHeader(w);
    std::vector<int32_t> head(1 << 15, -1);
    size_t i = 0;
    int block = 0;
    const Code& lit = FixedLiteralCode();
    const Code& dist = FixedDistanceCode();
    do {
        block++;
        if (storedEvery > 0 && block % storedEvery == 0) {
            const size_t n = std::min<size_t>(data.size() - i, 3000);
            PutStoredBlock(w, i + n == data.size(), Bytes(data.begin() + long(i), data.begin() + long(i + n)));
            for (size_t k = i; k + 2 < i + n && k + 2 < data.size(); k++)
                head[((data[k] << 10) ^ (data[k + 1] << 5) ^ data[k + 2]) & 0x7FFF] = int32_t(k);
            i += n;
            continue;
        }
        int symbols = 0;
        // The body first, so that BFINAL is known when the header is written.
        BitWriter body;
        while (i < data.size() && symbols < blockSymbols) {
            int bestLength = 0;
            size_t bestDistance = 0;
            if (i + 2 < data.size()) {
                const uint32_t h = ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & 0x7FFF;
                const int32_t cand = head[h];
                head[h] = int32_t(i);
                if (cand >= 0 && i - size_t(cand) <= 32768) {
                    int l = 0;
                    while (l < 258 && i + size_t(l) < data.size() && data[size_t(cand) + size_t(l)] == data[i + size_t(l)]) l++;
                    if (l >= 3) {
                        bestLength = l;
                        bestDistance = i - size_t(cand);
                    }
                }
            }
            if (bestLength) {
                PutMatch(body, lit, dist, bestLength, int(bestDistance));
                for (int k = 1; k < bestLength && i + size_t(k) + 2 < data.size(); k++)
                    head[((data[i + size_t(k)] << 10) ^ (data[i + size_t(k) + 1] << 5) ^ data[i + size_t(k) + 2]) & 0x7FFF] =
                        int32_t(i + size_t(k));
                i += size_t(bestLength);
            } else {
                lit.Put(body, data[i]);
                i++;
            }
            symbols++;
        }
        w.Put(i == data.size() ? 1 : 0, 1);
        w.Put(1, 2);
        // Append the body bits.
        for (size_t b = 0; b < body.bytes.size(); b++) w.Put(body.bytes[b], 8);
        w.Put(uint32_t(body.buffer), body.count);
        lit.Put(w, 256);
    } while (i < data.size());
    Bytes out = w.Finish();
    for (int k = 0; k < 4; k++) out.push_back(0);  // trailer: never checked
    return out;
}

// Random code lengths for `used` symbols (the rest get 0): a random binary
// tree of at most 15 levels with used + spare leaves; spare leaves stay
// unassigned, which leaves the code incomplete.
// `deep`: each split takes the deepest leaf below 15 bits, so that even an
// alphabet of a few dozen symbols gets codes of up to 15 bits.
inline std::vector<int> RandomLengths(std::mt19937& rng, const std::vector<bool>& used, int spare, bool deep = false) {
    std::vector<int> symbols;
    for (size_t s = 0; s < used.size(); s++)
        if (used[s]) symbols.push_back(int(s));
    std::vector<int> lengths(used.size(), 0);
    if (symbols.empty()) return lengths;
    std::vector<int> leaves = {1, 1};
    const size_t want = symbols.size() + size_t(spare) < 2 ? 2 : symbols.size() + size_t(spare);
    while (leaves.size() < want) {
        size_t pick = rng() % leaves.size();
        if (deep) {
            for (size_t k = 0; k < leaves.size(); k++)
                if (leaves[k] < 15 && (leaves[pick] >= 15 || leaves[k] > leaves[pick])) pick = k;
        }
        if (leaves[pick] >= 15) continue;
        leaves[pick]++;
        leaves.push_back(leaves[pick]);
    }
    std::shuffle(leaves.begin(), leaves.end(), rng);
    for (size_t k = 0; k < symbols.size(); k++) lengths[size_t(symbols[k])] = leaves[k];
    return lengths;
}

// The code-length symbols for a sequence of lengths, with runs.
inline std::vector<LengthSymbol> RunLengthSequence(const std::vector<int>& all) {
    std::vector<LengthSymbol> seq;
    size_t i = 0;
    while (i < all.size()) {
        size_t run = 1;
        while (i + run < all.size() && all[i + run] == all[i]) run++;
        if (all[i] == 0 && run >= 3) {
            const size_t n = std::min<size_t>(run, 138);
            if (n >= 11)
                seq.push_back({18, uint32_t(n - 11)});
            else
                seq.push_back({17, uint32_t(n - 3)});
            i += n;
        } else if (i > 0 && all[i] == all[i - 1] && run >= 3) {
            const size_t n = std::min<size_t>(run, 6);
            seq.push_back({16, uint32_t(n - 3)});
            i += n;
        } else {
            seq.push_back({all[i], 0});
            i++;
        }
    }
    return seq;
}

// Greedy matching as in CompressFixed, dynamic blocks with random codes
// (incomplete ones when `spare` > 0), code lengths beyond 11 bits included;
// `deepDistances`: distance codes of up to 15 bits (RandomLengths).
inline Bytes CompressDynamic(const Bytes& data, uint32_t seed, int spare, int blockSymbols = 6000,
                             bool deepDistances = false) {
    std::mt19937 rng(seed);
    BitWriter w;
    PutZlibHeader(w);
    std::vector<int32_t> head(1 << 15, -1);
    auto hash = [&](size_t k) { return ((data[k] << 10) ^ (data[k + 1] << 5) ^ data[k + 2]) & 0x7FFF; };
    size_t i = 0;
    do {
        // Tokens of one block: literal (distance 0) or (length, distance).
        struct Token {
            int value;
            int distance;
        };
        std::vector<Token> tokens;
        while (i < data.size() && tokens.size() < size_t(blockSymbols)) {
            int best = 0;
            size_t bestDistance = 0;
            if (i + 2 < data.size()) {
                const int32_t cand = head[hash(i)];
                head[hash(i)] = int32_t(i);
                if (cand >= 0 && i - size_t(cand) <= 32768) {
                    int l = 0;
                    while (l < 258 && i + size_t(l) < data.size() && data[size_t(cand) + size_t(l)] == data[i + size_t(l)]) l++;
                    if (l >= 3) {
                        best = l;
                        bestDistance = i - size_t(cand);
                    }
                }
            }
            if (best) {
                tokens.push_back({best, int(bestDistance)});
                for (int k = 1; k < best && i + size_t(k) + 2 < data.size(); k++) head[hash(i + size_t(k))] = int32_t(i + size_t(k));
                i += size_t(best);
            } else {
                tokens.push_back({data[i], 0});
                i++;
            }
        }
        std::vector<bool> usedLit(286, false), usedDist(30, false);
        usedLit[256] = true;
        for (auto& t : tokens) {
            if (t.distance == 0) {
                usedLit[size_t(t.value)] = true;
            } else {
                usedLit[size_t(257 + LengthSymbolRow(t.value))] = true;
                usedDist[size_t(DistanceCode(t.distance))] = true;
            }
        }
        const std::vector<int> litLengths = RandomLengths(rng, usedLit, spare);
        std::vector<int> distLengths = RandomLengths(rng, usedDist, spare, deepDistances);
        int hlit = 286;
        while (hlit > 257 && litLengths[size_t(hlit - 1)] == 0) hlit--;
        int hdist = 30;
        while (hdist > 1 && distLengths[size_t(hdist - 1)] == 0) hdist--;
        std::vector<int> all(litLengths.begin(), litLengths.begin() + hlit);
        all.insert(all.end(), distLengths.begin(), distLengths.begin() + hdist);
        std::vector<int> cl(19, 5);
        for (int k = 0; k < 13; k++) cl[size_t(k)] = 4;
        std::shuffle(cl.begin(), cl.end(), rng);
        PutDynamicHeader(w, i == data.size(), hlit, hdist, cl, RunLengthSequence(all));
        const Code lit(litLengths);
        const Code dist(distLengths);
        for (auto& t : tokens) {
            if (t.distance == 0)
                lit.Put(w, t.value);
            else
                PutMatch(w, lit, dist, t.value, t.distance);
        }
        lit.Put(w, 256);
    } while (i < data.size());
    Bytes out = w.Finish();
    for (int k = 0; k < 4; k++) out.push_back(0);
    return out;
}

// Text-like data with repeats near and far, runs and random stretches.
inline Bytes MixedData(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    static const char* words[] = {"pixel ", "row ", "filter ", "deflate ", "window ", "chunk ", "IDAT ", "zero "};
    Bytes out;
    while (out.size() < size) {
        const uint32_t kind = rng() % 10;
        if (kind < 5) {
            const char* word = words[rng() % 8];
            out.insert(out.end(), word, word + std::strlen(word));
        } else if (kind < 7 && out.size() > 40000) {
            // a far repeat
            const size_t from = out.size() - 20000 - rng() % 12000;
            const size_t n = 20 + rng() % 300;
            for (size_t k = 0; k < n; k++) out.push_back(out[from + k]);
        } else if (kind < 8) {
            out.insert(out.end(), 1 + rng() % 400, uint8_t(rng()));
        } else {
            for (uint32_t k = 0, n = rng() % 200; k < n; k++) out.push_back(uint8_t(rng()));
        }
    }
    out.resize(size);
    return out;
}

// One call's outcome: its result and the bytes it put in the output area.
struct Call {
    int32_t result;
    int32_t delivered;
    bool operator==(const Call& o) const { return result == o.result && delivered == o.delivered; }
};

struct Decoded {
    Bytes output;
    std::vector<Call> calls;
    int32_t result = 0;  // the last result: 3, a failure, or 1 when the input ran out
};

using SizeSource = std::function<size_t()>;

// Feeds `stream` the way the page reader does: pieces on ZIP_NEED_INPUT,
// a fresh output area on ZIP_OUTPUT_FULL. Each piece and area is its own
// allocation, released as soon as the protocol lets go of it, so a read
// back into an old piece or past an area shows under the sanitizers.
// checkAdler: the decoder reads and compares the stream's Adler-32.
inline Decoded DecodeStream(const Bytes& stream, const SizeSource& pieceSize, const SizeSource& areaSize,
                            bool stepwise, size_t maxCalls = 50000000, bool checkAdler = false) {
    Decoded d;
    ZipInflateState* s = ZipInflateCreate();
    if (!s) {
        d.result = ZIP_E_NO_MEMORY;
        return d;
    }
    if (checkAdler) ZipInflateCheckAdler(s);
    std::unique_ptr<uint8_t[]> piece;
    std::unique_ptr<uint8_t[]> area;
    size_t pos = 0;
    auto newArea = [&]() {
        size_t n = areaSize();
        if (n < 1) n = 1;
        area.reset(new uint8_t[n]);
        s->outputPos = area.get();
        s->outputFree = int32_t(n);
    };
    newArea();
    s->inputPos = nullptr;
    s->inputCount = 0;
    for (size_t calls = 0; calls < maxCalls; calls++) {
        uint8_t* before = s->outputPos;
        const int32_t r = stepwise ? ZipInflateStepwise(s) : ZipInflate(s);
        const int32_t delivered = int32_t(s->outputPos - before);
        d.output.insert(d.output.end(), before, s->outputPos);
        d.calls.push_back({r, delivered});
        d.result = r;
        if (r == ZIP_NEED_INPUT) {
            if (pos >= stream.size()) break;
            size_t n = pieceSize();
            if (n < 1) n = 1;
            if (n > stream.size() - pos) n = stream.size() - pos;
            piece.reset(new uint8_t[n]);
            std::memcpy(piece.get(), stream.data() + pos, n);
            pos += n;
            s->inputPos = piece.get();
            s->inputCount = int32_t(n);
        } else if (r == ZIP_OUTPUT_FULL) {
            newArea();
        } else {
            break;
        }
    }
    ZipInflateFree(s);
    return d;
}

inline Decoded DecodeWhole(const Bytes& stream, bool stepwise = false, size_t area = 1 << 20) {
    return DecodeStream(stream, [&] { return stream.size(); }, [=] { return area; }, stepwise);
}

// Sizes drawn log-uniformly from 1..max, so small and large both occur.
inline SizeSource RandomSizes(uint32_t seed, size_t max) {
    auto rng = std::make_shared<std::mt19937>(seed);
    return [rng, max]() {
        const double bits = std::log2(double(max));
        const double x = std::uniform_real_distribution<double>(0, bits)(*rng);
        return size_t(std::pow(2.0, x));
    };
}

inline SizeSource Fixed(size_t n) {
    return [n] { return n; };
}

}  // namespace testing_inflate
}  // namespace vek
