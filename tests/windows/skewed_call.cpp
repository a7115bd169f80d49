#include "skewed_call.h"

// wintest::SkewedCall(fn, args, count, skew), cdecl: builds the argument
// block at a 16-byte boundary less `skew`, calls `fn` (which pops its own
// arguments) and puts the stack back from the frame pointer.
asm(R"(
    .text
    .p2align 4
    .globl _vektest_skewed_call
_vektest_skewed_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ecx
    movl 12(%ebp), %esi
    leal 0(,%ecx,4), %eax
    movl %esp, %edi
    subl %eax, %edi
    andl $-16, %edi
    subl 20(%ebp), %edi
    movl %edi, %esp
    cld
    rep movsl
    call *8(%ebp)
    leal -8(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebp
    ret
)");

extern "C" uint32_t __cdecl vektest_skewed_call(VekProc fn, const uint32_t* args, uint32_t count, uint32_t skew);

namespace wintest {

uint32_t SkewedCall(VekProc fn, const uint32_t* args, uint32_t count, uint32_t skew) {
    return vektest_skewed_call(fn, args, count, skew & 15u);
}

}  // namespace wintest
