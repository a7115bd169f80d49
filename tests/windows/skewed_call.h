// Calls into the driver the way a host built by another compiler may: on a
// stack that is only 4-byte aligned. The 32-bit Windows convention promises
// no more, while GCC's own code keeps 16 bytes at every call.
#pragma once

#include <cstdint>
#include <type_traits>

#include "vekpng/abi.h"

namespace wintest {

// Calls the __stdcall function `fn` with `count` 32-bit arguments, with the
// stack pointer at the call `skew` bytes past a 16-byte boundary (0 is the
// alignment GCC keeps; 4, 8 and 12 are what other callers may leave).
uint32_t SkewedCall(VekProc fn, const uint32_t* args, uint32_t count, uint32_t skew);

template <class T>
uint32_t Word(T value) {
    static_assert(sizeof(T) <= sizeof(uint32_t), "every argument is one 32-bit word");
    if constexpr (std::is_pointer_v<T>) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    else if constexpr (std::is_null_pointer_v<T>) return 0;
    else return static_cast<uint32_t>(value);
}

// One skew for every call made through it.
struct SkewedCaller {
    uint32_t skew;
    template <class Fn, class... Args>
    int32_t operator()(Fn fn, Args... args) const {
        const uint32_t words[] = {Word(args)..., 0};
        return static_cast<int32_t>(SkewedCall(reinterpret_cast<VekProc>(fn), words, sizeof...(Args), skew));
    }
};

}  // namespace wintest
