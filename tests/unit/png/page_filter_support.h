// The forward PNG row filters, written plainly from the PNG definition, for
// the tests that check the reader's unfiltering against them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace pagetest {

inline uint8_t PaethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    if (pb <= pc) return uint8_t(b);
    return uint8_t(c);
}

// Filters `raw` (one unfiltered row) with `type` against `previous` (the
// unfiltered row above, all zero for the first row).
inline std::vector<uint8_t> FilterRow(int type, const std::vector<uint8_t>& raw, const std::vector<uint8_t>& previous,
                                      int distance) {
    std::vector<uint8_t> out(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const int a = i >= size_t(distance) ? raw[i - size_t(distance)] : 0;
        const int b = previous[i];
        const int c = i >= size_t(distance) ? previous[i - size_t(distance)] : 0;
        int predicted = 0;
        switch (type) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = PaethPredictor(a, b, c); break;
            default: break;
        }
        out[i] = uint8_t(raw[i] - predicted);
    }
    return out;
}

// A small deterministic generator, so every run checks the same bytes.
struct TestRandom {
    uint32_t state;
    explicit TestRandom(uint32_t seed) : state(seed) {}
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint8_t Byte() { return uint8_t(Next()); }
    std::vector<uint8_t> Bytes(size_t n) {
        std::vector<uint8_t> b(n);
        for (auto& v : b) v = Byte();
        return b;
    }
};

// Raw rows (rowBytes each) filtered row by row with types chosen by `typeOf`
// (row index -> 0..4), each behind its filter byte.
template <typename TypeOf>
std::vector<uint8_t> FilterImage(const std::vector<uint8_t>& raw, size_t rowBytes, int distance, TypeOf typeOf) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> previous(rowBytes, 0);
    for (size_t r = 0; r * rowBytes < raw.size(); ++r) {
        std::vector<uint8_t> row(raw.begin() + long(r * rowBytes), raw.begin() + long((r + 1) * rowBytes));
        const int type = typeOf(r);
        out.push_back(uint8_t(type));
        const std::vector<uint8_t> filtered = FilterRow(type, row, previous, distance);
        out.insert(out.end(), filtered.begin(), filtered.end());
        previous = row;
    }
    return out;
}

}  // namespace pagetest
