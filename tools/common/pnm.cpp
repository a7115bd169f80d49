/*
 * Turns the bytes of a binary PNM file into dimensions, maxval and a sample vector, and builds the
 * text header for writing one. ParsePnm tests the two magic bytes itself, then runs one Cursor
 * through width, height and maxval, so each field starts where the last one stopped. The raster is
 * copied only after its size has been checked against the limit and the bytes left.
 */
#include "common/pnm.h"

namespace vekhost {
namespace {

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    // Skips whitespace and comments, which run from '#' to the end of the line.
    void SkipSeparators() {
        while (pos < size) {
            if (IsSpace(data[pos])) {
                pos++;
            } else if (data[pos] == '#') {
                while (pos < size && data[pos] != '\n' && data[pos] != '\r') pos++;
            } else {
                break;
            }
        }
    }

    // A decimal number of at most `limit`; false when there is none or it is larger.
    bool Number(uint32_t limit, uint32_t& value) {
        SkipSeparators();
        size_t start = pos;
        uint64_t v = 0;
        while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
            v = v * 10 + uint32_t(data[pos] - '0');
            // Tested after each digit, so v stays at or below limit * 10 + 9 and cannot wrap
            // however many digits follow. With limit 65535, "65536" fails at its fifth digit.
            if (v > limit) return false;
            pos++;
        }
        if (pos == start) return false;
        value = uint32_t(v);
        return true;
    }
};

}  // namespace

std::string ParsePnm(const uint8_t* data, size_t size, PnmImage& image) {
    // After a failure the image may keep the fields read so far; only a "" return makes it usable.
    image = PnmImage();
    if (size < 2 || data[0] != 'P' || (data[1] != '5' && data[1] != '6'))
        return "not a binary PNM image (P5 gray or P6 RGB)";
    image.channels = data[1] == '5' ? 1 : 3;
    Cursor in{data, size, 2};
    if (!in.Number(INT32_MAX, image.width) || image.width == 0) return "bad or missing width";
    if (!in.Number(INT32_MAX, image.height) || image.height == 0) return "bad or missing height";
    uint32_t maxval = 0;
    if (!in.Number(65535, maxval) || maxval == 0) return "bad or missing maxval";
    if (maxval > 255) return "16-bit samples (maxval above 255) are not supported";
    image.maxval = maxval;
    // Exactly one whitespace byte separates the header from the raster.
    if (in.pos >= size || !IsSpace(data[in.pos])) return "no whitespace after the maxval";
    in.pos++;
    // Width and height are each below 2^31, so even with 3 channels the product stays below 2^64.
    uint64_t count = uint64_t(image.width) * image.height * image.channels;
    if (count > kMaxPnmSamples) return "image too large";
    // in.pos is at most size here, so the subtraction cannot wrap. Bytes after the raster are
    // ignored.
    if (count > size - in.pos) return "the raster is shorter than the header says";
    image.samples.assign(data + in.pos, data + in.pos + count);
    for (uint8_t s : image.samples)
        if (s > maxval) return "a sample is above the maxval";
    return std::string();
}

std::string PnmHeader(uint32_t channels, uint32_t width, uint32_t height, uint32_t maxval) {
    return std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) +
           "\n" + std::to_string(maxval) + "\n";
}

}  // namespace vekhost
