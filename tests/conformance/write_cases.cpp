/*
 * Builds small synthetic pages in memory, identical on every run, for tests that write them and
 * compare what comes back. AllWriteCases runs MakeCase over the image kinds, first without and
 * then with a resolution. ColorTypeFor gives a test the header value to expect for a case's
 * format.
 */
#include "conformance/write_cases.h"

namespace conformance {
namespace {

WriteCase MakeCase(const char* kind, uint32_t bits, uint32_t spp, uint32_t photometric, uint32_t dpi) {
    WriteCase c;
    c.name = std::string(kind) + std::to_string(bits) + (dpi ? "-dpi" + std::to_string(dpi) : "");
    vekhost::PageFormat& f = c.format;
    f.width = 37;
    f.height = 11;
    f.bitsPerSample = bits;
    f.samplesPerPixel = spp;
    f.photometric = photometric;
    if (photometric == 3) {
        // Never exactly black and white, so that a 1-bit palette stays a palette.
        for (uint32_t k = 0; k < (1u << bits); k++) {
            // Multiples of 257 repeat one byte in both halves, so keeping only the high byte loses
            // nothing: red of entry 0 is 11 * 257 = 2827, and 2827 >> 8 is 11.
            uint16_t r = uint16_t(((k * 37 + 11) & 0xFF) * 257);
            uint16_t g = uint16_t(((k * 91 + 200) & 0xFF) * 257);
            uint16_t b = uint16_t(((k * 13 + 60) & 0xFF) * 257);
            f.palette.push_back({r, g, b});
        }
        f.colorMapEntries = uint32_t(f.palette.size());
    }
    if (dpi) {
        f.hasResolution = true;
        f.xResolution[0] = dpi;
        f.yResolution[0] = dpi;
    }
    size_t rowBytes = size_t(vekhost::RowBytes(f));
    // Samples are ORed in below, so the rows must start at zero; this also keeps the padding bits
    // clear.
    c.rows.assign(rowBytes * f.height, 0);
    uint32_t seed = bits * 7919u + spp * 104729u + photometric;
    uint64_t samplesPerRow = uint64_t(f.width) * spp;
    for (uint32_t y = 0; y < f.height; y++) {
        uint8_t* row = c.rows.data() + rowBytes * y;
        for (uint64_t i = 0; i < samplesPerRow; i++) {
            seed = seed * 1664525u + 1013904223u;
            // Smooth runs with noise: something the compressor can work on.
            uint32_t v = (uint32_t(i) / 5 + y + ((seed >> 24) & 3)) & ((1u << bits) - 1);
            uint64_t bit = i * bits;
            // Packs from the high bit down. The depths used divide 8, so a sample stays within one
            // byte: at 4 bits, sample 3 starts at bit 12 and lands in byte 1 with shift 0.
            row[bit / 8] = uint8_t(row[bit / 8] | (v << (8 - bits - bit % 8)));
        }
    }
    return c;
}

}  // namespace

std::vector<WriteCase> AllWriteCases() {
    std::vector<WriteCase> cases;
    for (uint32_t dpi : {0u, 300u}) {
        for (uint32_t bits : {1u, 4u, 8u}) {
            cases.push_back(MakeCase("gray", bits, 1, 1, dpi));
            cases.push_back(MakeCase("palette", bits, 1, 3, dpi));
        }
        cases.push_back(MakeCase("rgb", 8, 3, 2, dpi));
    }
    return cases;
}

int ColorTypeFor(const vekhost::PageFormat& format) {
    if (format.samplesPerPixel == 3) return 2;
    return format.photometric == 3 ? 3 : 0;
}

}  // namespace conformance
