// What the engine's steps answer: 0 or a step result when they succeed,
// one of the engine's own failures when they do not. The engine knows
// nothing of the host's codes; the codec turns these into them, in one
// place (png/engine_codes.h).
#pragma once

#include <cstdint>

namespace vek {

enum ZipResult : int32_t {
    ZIP_OK = 0,
    ZIP_NEED_INPUT = 1,   // every input byte taken: give more (compressor: or none, to finish)
    ZIP_OUTPUT_FULL = 2,  // output area full: drain it and call again with the same input
    ZIP_STREAM_END = 3,   // stream complete

    ZIP_E_DATA = -22,           // invalid code or code-length sequence (a length set that forms no
                                // prefix code among them), or a copy reaching back before the
                                // stream's first byte
    ZIP_E_STORED_LENGTH = -23,  // stored length and its complement disagree
    ZIP_E_NO_MEMORY = -24,      // a state, table or work area could not be allocated
    ZIP_E_INVALID = -25,        // no state, an argument out of range, or a step the engine never sets
    ZIP_E_BLOCK_TYPE = -26,     // block type 3
    ZIP_E_CHECKSUM = -27,       // the Adler-32 differs (only when it is checked)
    ZIP_E_DICTIONARY = -28,     // zlib header asks for a preset dictionary
    ZIP_E_METHOD = -29,         // compression method other than 8
    ZIP_E_HEADER_CHECK = -30,   // zlib header check fails
};

}  // namespace vek
