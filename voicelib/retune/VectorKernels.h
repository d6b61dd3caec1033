#pragma once

// The vector layer under the retune engine's inner loops (HarmonicKernels.cpp,
// LinearSolvers.cpp): GCC vector types of 2, 4 and 8 doubles, unaligned loads
// and stores, and the pick of the widest instruction set the CPU offers.
//
// Why it is built this way: the library is compiled for baseline x86-64, so
// one binary runs on any host, yet the harmonic sums and the fit's solvers
// run several times faster with AVX2 or AVX-512. Each kernel is written once
// as an always-inline template over its vector type and instantiated inside
// one small wrapper per instruction set (SV_VECTOR_SETS, each wrapper carrying
// its target attribute); a kernel file fills a table of function pointers
// once, from bestIsa(). Because the templates are always inlined, a vector
// never crosses a call between code of different instruction sets. The sets
// differ only in rounding (fused multiply-adds, lane counts); no result
// depends on threads or call order. Compiler flags such as -march would tie
// the binary to the build machine; function multiversioning would clone
// whole call trees and hide which set a result came from.

#include <cstddef>

namespace voice::retune::simd
{

using V2 = double __attribute__((vector_size(16)));
using V4 = double __attribute__((vector_size(32)));
using V8 = double __attribute__((vector_size(64)));

/** Unaligned vector load and store, by reference so that no vector crosses a
    call boundary of another instruction set. */
template <typename V>
__attribute__((always_inline)) inline void loadFrom(V& v, const double* p)
{
    __builtin_memcpy(&v, p, sizeof(V));
}

template <typename V>
__attribute__((always_inline)) inline void storeTo(double* p, const V& v)
{
    __builtin_memcpy(p, &v, sizeof(V));
}

template <typename V>
__attribute__((always_inline)) inline void addTo(double* p, const V& v)
{
    V a;
    __builtin_memcpy(&a, p, sizeof(V));
    a += v;
    __builtin_memcpy(p, &a, sizeof(V));
}

/** The instruction sets a kernel file compiles its wrappers for. */
enum class Isa
{
    baseline, ///< SSE2 on x86-64 (V2), plain code elsewhere
    avx2,     ///< AVX2 with FMA (V4)
    avx512    ///< AVX-512F (V8)
};

/** The widest set this CPU runs: AVX-512F, else AVX2 with FMA, else baseline. */
inline Isa bestIsa()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return Isa::avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return Isa::avx2;
#endif
    return Isa::baseline;
}

} // namespace voice::retune::simd

// SV_VECTOR_SETS(MAKE) expands MAKE(suffix, attribute, V) once per instruction
// set this compiler can target; a kernel file defines MAKE to write its
// wrappers (for example solve##suffix) and picks among them by bestIsa().
//
// The wrappers are left out of ThreadSanitizer's instrumentation: a kernel
// touches only the buffers its caller hands it, on the caller's thread, and
// its caller fills and reads those buffers with instrumented code, where a
// race on them shows. Instrumented, the range check of every vector load and
// store took most of a segment's render time under ThreadSanitizer (a 1.3 s
// note rendered in about 3.7 s, past 20 s with the stage's other tests).
#define SV_VECTOR_UNCHECKED __attribute__((no_sanitize("thread")))
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SV_VECTOR_X86 1
#define SV_VECTOR_SETS(MAKE)                                                                                           \
    MAKE(Baseline, SV_VECTOR_UNCHECKED, ::voice::retune::simd::V2)                                                     \
    MAKE(Avx2, SV_VECTOR_UNCHECKED __attribute__((target("avx2,fma"))), ::voice::retune::simd::V4)                     \
    MAKE(Avx512, SV_VECTOR_UNCHECKED __attribute__((target("avx512f"))), ::voice::retune::simd::V8)
#else
#define SV_VECTOR_X86 0
#define SV_VECTOR_SETS(MAKE) MAKE(Baseline, SV_VECTOR_UNCHECKED, ::voice::retune::simd::V2)
#endif
