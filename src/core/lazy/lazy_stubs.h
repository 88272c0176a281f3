// The assembler a generated stub file (cmake/lazy_binding.cmake) is written in: the entry its
// stubs share, then one library and a stub per function (lazy_binding.h). A stub jumps through its
// slot; until bound, the slot leads into the stub's own second half, which hands the slot to the
// entry in %r11. The entry is the file's own, reached by a direct jump: through a PLT, the
// loader's lazy resolver may use %r11 itself.
#pragma once

#include "core/lazy/lazy_binding.h"

// Included once by each generated file, before its own statement: the assembler keeps the macros
// for the rest of the file. The file then registers its library (velmoria_lazy_register) when it
// is loaded, so that every library can be bound ahead of its first call.
asm(R"(
    # The entry: every register a call may pass arguments in is kept (%rax too: the vector-register
    # count of a variadic call), the slot is bound, and the function is entered as if it had been
    # called directly. Entered by a jump from a stub the caller called, %rsp is 8 mod 16; the push
    # makes it 0, and the frame of 192 bytes keeps it so for the call.
    .pushsection .text.velmoria_lazy,"ax",@progbits
    .p2align 4
.Lvelmoria_lazy_enter:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    subq $192, %rsp
    movq %rdi, 0(%rsp)
    movq %rsi, 8(%rsp)
    movq %rdx, 16(%rsp)
    movq %rcx, 24(%rsp)
    movq %r8, 32(%rsp)
    movq %r9, 40(%rsp)
    movq %rax, 48(%rsp)
    movq %r10, 56(%rsp)
    movdqa %xmm0, 64(%rsp)
    movdqa %xmm1, 80(%rsp)
    movdqa %xmm2, 96(%rsp)
    movdqa %xmm3, 112(%rsp)
    movdqa %xmm4, 128(%rsp)
    movdqa %xmm5, 144(%rsp)
    movdqa %xmm6, 160(%rsp)
    movdqa %xmm7, 176(%rsp)
    movq %r11, %rdi
    call velmoria_lazy_bind@PLT
    movq %rax, %r11
    movdqa 176(%rsp), %xmm7
    movdqa 160(%rsp), %xmm6
    movdqa 144(%rsp), %xmm5
    movdqa 128(%rsp), %xmm4
    movdqa 112(%rsp), %xmm3
    movdqa 96(%rsp), %xmm2
    movdqa 80(%rsp), %xmm1
    movdqa 64(%rsp), %xmm0
    movq 56(%rsp), %r10
    movq 48(%rsp), %rax
    movq 40(%rsp), %r9
    movq 32(%rsp), %r8
    movq 24(%rsp), %rcx
    movq 16(%rsp), %rdx
    movq 8(%rsp), %rsi
    movq 0(%rsp), %rdi
    leave
    .cfi_def_cfa %rsp, 8
    jmp *%r11
    .cfi_endproc
    .popsection
    # The library (velmoria_lazy_library): its slots follow it in the same section, each function's
    # in turn, up to the label VELMORIA_LAZY_END puts after the last.
    .macro VELMORIA_LAZY_LIBRARY name file package
    .pushsection .rodata.velmoria_lazy,"a"
.Lvelmoria_lazy_file:
    .asciz "\file"
.Lvelmoria_lazy_package:
    .asciz "\package"
    .popsection
    .pushsection .data.rel.local.velmoria_lazy,"aw"
    .p2align 3
    .globl \name
    .hidden \name
    .type \name, @object
.Lvelmoria_lazy_library:
\name:
    .quad .Lvelmoria_lazy_file
    .quad 0
    .quad .Lvelmoria_lazy_slots
    .quad .Lvelmoria_lazy_slots_end
    .quad .Lvelmoria_lazy_package
    .quad 0
    .quad 0
    .size \name, . - \name
.Lvelmoria_lazy_slots:
    .popsection
    .endm

    .macro VELMORIA_LAZY_END
    .pushsection .data.rel.local.velmoria_lazy,"aw"
.Lvelmoria_lazy_slots_end:
    .popsection
    .endm

    .macro VELMORIA_LAZY_FUNCTION name
    .pushsection .text.velmoria_lazy,"ax",@progbits
    .globl \name
    .type \name, @function
    .p2align 4
\name:
    jmp *.Lvelmoria_lazy_slot_\name(%rip)
.Lvelmoria_lazy_bind_\name:
    leaq .Lvelmoria_lazy_slot_\name(%rip), %r11
    jmp .Lvelmoria_lazy_enter
    .size \name, . - \name
    .popsection
    .pushsection .rodata.velmoria_lazy,"a"
.Lvelmoria_lazy_name_\name:
    .asciz "\name"
    .popsection
    .pushsection .data.rel.local.velmoria_lazy,"aw"
    .p2align 3
.Lvelmoria_lazy_slot_\name:
    .quad .Lvelmoria_lazy_bind_\name
    .quad .Lvelmoria_lazy_name_\name
    .quad .Lvelmoria_lazy_library
    .popsection
    .endm
)");
