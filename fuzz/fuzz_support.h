// Pieces the fuzz targets share: a reader that takes the input's bytes as
// decisions, the log-uniform size schedule, the driver's entry table as a
// host holds it, and the failure report of a broken property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/driver_host.h"
#include "vekpng/vekpng.h"

namespace fuzzing {

// Takes decisions from the front of the input; an exhausted input answers 0,
// so every input, however short, is a complete run.
struct Decisions {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() {
        if (size == 0) return 0;
        size--;
        return *data++;
    }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v = (v << 8) | Byte();
        return v;
    }
};

// The field types a tag can hold, for a byte of the input to choose from.
constexpr int32_t kFieldTypes[5] = {VEKT_ASCII, VEKT_SHORT, VEKT_LONG, VEKT_RATIONAL, VEKT_UNDEFINED};

// Small deterministic generator of sizes: log-uniform from 1 to 64K, capped.
// Two runs seeded alike see the same sizes.
struct Sizes {
    uint32_t state;
    uint32_t Next(uint32_t max) {
        state = state * 1103515245u + 12345u;
        const uint32_t bits = (state >> 16) % 17;
        uint32_t n = 1u + ((state >> 8) & ((1u << bits) - 1));
        return n > max ? max : n;
    }
};

// A property the target checks does not hold: say which, then stop the way
// the fuzzer and the replay test both see as a failure.
[[noreturn]] inline void Broken(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

inline void Check(bool holds, const char* what) {
    if (!holds) Broken(what);
}

// The entry table a host gets from VekIFSetupEx, taken from the driver
// linked into the target rather than from the loaded module, so that
// coverage and sanitizers see the code.
inline const vekhost::DriverHost& LinkedDriver() {
    static vekhost::DriverHost driver = [] {
        vekhost::DriverHost d;
        int32_t number = 0;
        Check(VekIFSetupEx(&number, d.table, VEKIF_SLOT_COUNT) == 0, "VekIFSetupEx fills the table");
        return d;
    }();
    return driver;
}

}  // namespace fuzzing
