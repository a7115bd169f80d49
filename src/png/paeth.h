// The Paeth predictor of PNG's filter type 4: the writer's filter and the
// reader's unfilter must choose alike, byte for byte, so both take it from
// here.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace vek {

// Left a, Up b, UpLeft c.
inline uint8_t PngPaeth(int a, int b, int c) {
    // p = a + b - c; the three distances |p - a|, |p - b|, |p - c| simplify to these.
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    // Selects rather than branches (photographs make the branches random):
    // Left unless Up or UpLeft is strictly nearer, Up over UpLeft on a tie.
    int predictor = a;
    int nearest = pa;
    predictor = pb < nearest ? b : predictor;
    nearest = pb < nearest ? pb : nearest;
    return static_cast<uint8_t>(pc < nearest ? c : predictor);
}

}  // namespace vek
