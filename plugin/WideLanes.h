#pragma once

// SV_WIDE_LANES before a function whose loops the compiler vectorises: it is
// built twice, for the plain x86-64 instruction set and for AVX2, and the
// loader picks the AVX2 build where the processor has it (four doubles a
// vector lane instead of two). AVX2 here brings no fused multiply-add, and
// elementwise vector arithmetic rounds as the scalar one, so both builds
// give the same samples to the bit. Used on the audio thread's companions of
// the block engine, which share 1 % of a block.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) &&               \
    !defined(__SANITIZE_THREAD__)
#define SV_WIDE_LANES __attribute__((target_clones("avx2", "default")))
#else
#define SV_WIDE_LANES
#endif
