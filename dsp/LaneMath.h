#pragma once
#include <cstdint>
// Fixed-width lanes of doubles (and floats) for loops whose lanes are independent. Each lane is rounded
// exactly as the scalar code would be, as long as multiply-adds are not fused (the meter
// library builds its users with -ffp-contract=off). Keep these types inside function bodies:
// passing them by value across calls would depend on the instruction set.
typedef double Double2 __attribute__((vector_size(2 * sizeof(double))));
typedef double Double4 __attribute__((vector_size(4 * sizeof(double))));
typedef double Double8 __attribute__((vector_size(8 * sizeof(double))));
typedef int64_t Int8 __attribute__((vector_size(8 * sizeof(int64_t))));
typedef float Float8 __attribute__((vector_size(8 * sizeof(float))));

// Put on the out-of-line definition (not the declaration) of a hot function: GCC builds it
// twice, for AVX2 and for the baseline instruction set, and the loader picks one; the results
// are the same (no fused multiply-add in either). Other compilers build the baseline only
// (clang 14 mis-dispatches cloned member functions). ThreadSanitizer builds take the baseline
// too: the loader runs the clone's resolver before the sanitizer's runtime is set up, and the
// instrumented resolver crashes the program at start-up.
// VANTREL_CLONE_FOR_AVX512 adds a third build for processors with AVX-512, for code written
// in eight-lane vectors (which the other two builds split into halves or quarters).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VANTREL_CLONE_FOR_AVX2 __attribute__((target_clones("avx2", "default")))
#define VANTREL_CLONE_FOR_AVX512 __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
#ifndef VANTREL_CLONE_FOR_AVX2
#define VANTREL_CLONE_FOR_AVX2
#endif
#ifndef VANTREL_CLONE_FOR_AVX512
#define VANTREL_CLONE_FOR_AVX512
#endif
