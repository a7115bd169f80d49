// PNG files built byte by byte for the tests of the loaded DLL: chunks with
// their CRC and a zlib stream of stored blocks, so that the rows the driver
// must deliver are plain to see.
#pragma once

#include <cstdint>
#include <vector>

namespace wintest {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& to, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back(uint8_t(v >> shift));
}

inline uint32_t Crc32(const uint8_t* bytes, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void AppendChunk(Bytes& file, const char* type, const Bytes& data) {
    Put32(file, uint32_t(data.size()));
    const size_t typeAt = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    Put32(file, Crc32(file.data() + typeAt, file.size() - typeAt));
}

// Signature, IHDR, one IDAT holding `filtered` (rows behind their filter
// bytes) in stored blocks, IEND.
inline Bytes StoredPng(uint32_t width, uint32_t height, uint8_t colorType, const Bytes& filtered) {
    Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    Put32(ihdr, width);
    Put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, colorType, 0, 0, 0});
    AppendChunk(file, "IHDR", ihdr);

    Bytes zlib = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = filtered.size() - at < 65535 ? filtered.size() - at : 65535;
        zlib.push_back(at + n == filtered.size() ? 1 : 0);
        zlib.insert(zlib.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        zlib.insert(zlib.end(), filtered.begin() + long(at), filtered.begin() + long(at + n));
        at += n;
    } while (at < filtered.size());
    uint32_t a = 1, b = 0;
    for (uint8_t byte : filtered) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32(zlib, (b << 16) | a);
    AppendChunk(file, "IDAT", zlib);
    AppendChunk(file, "IEND", {});
    return file;
}

}  // namespace wintest
