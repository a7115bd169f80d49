// Name conversions between UTF-16 and the system's ANSI code page, into
// movable blocks, and the owners that release such blocks.
//
// On POSIX systems there is no ANSI code page: the narrow form of a name is
// UTF-8, and a UTF-16 unit that does not form a character (an unpaired
// surrogate) becomes '?', the default character.
#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/move/unique_ptr.hpp>

#include "memory/blocks.h"

namespace vek {

// Zero-terminated copies in new movable blocks; null on a null input or when
// memory runs out. The caller releases them with VekMemFreeMovable.
char* VekMemToNarrow(const char16_t* text);
char16_t* VekMemToWide(const char* text);

// Releases a movable block: the deleter of the owners below.
struct MovableBlockRelease {
    void operator()(void* block) const { VekMemFreeMovable(block); }
};

// A converted text (or any movable block of such units) owned for the
// length of a scope: released with VekMemFreeMovable on every path, also
// when it is moved. Boost's unique_ptr allocates nothing itself, so holding a
// conversion can never fail or throw.
template <class Unit>
using MovableText = boost::movelib::unique_ptr<Unit, MovableBlockRelease>;
using NarrowText = MovableText<char>;
using WideText = MovableText<char16_t>;

// Length of a zero-terminated UTF-16 string.
size_t WideLength(const char16_t* text);

}  // namespace vek
