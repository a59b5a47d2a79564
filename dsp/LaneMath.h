#pragma once
#include <cstdint>
// Fixed-width lanes of doubles (and floats) for loops whose lanes are independent. Each lane is rounded
// exactly as the scalar code would be, as long as multiply-adds are not fused (the meter
// library builds its users with -ffp-contract=off). Keep these types inside function bodies:
// passing them by value across calls would depend on the instruction set.
typedef double Double2 __attribute__((vector_size(2 * sizeof(double))));
typedef double Double4 __attribute__((vector_size(4 * sizeof(double))));
typedef double Double8 __attribute__((vector_size(8 * sizeof(double))));
typedef int64_t Int4 __attribute__((vector_size(4 * sizeof(int64_t))));
typedef int64_t Int8 __attribute__((vector_size(8 * sizeof(int64_t))));
typedef float Float8 __attribute__((vector_size(8 * sizeof(float))));

// The integer lanes of the same width as a type of double lanes, and the number of lanes.
template <class Lanes>
struct LaneInt;
template <>
struct LaneInt<Double4>
{
  using Type = Int4;
};
template <>
struct LaneInt<Double8>
{
  using Type = Int8;
};
template <class Lanes>
inline constexpr int kLaneCount = static_cast<int>(sizeof(Lanes) / sizeof(double));

// Put on the out-of-line definition (not the declaration) of a hot function: GCC builds it
// twice, for AVX2 and for the baseline instruction set, and the loader picks one; the results
// are the same (no fused multiply-add in either). Other compilers build the baseline only
// (clang 14 mis-dispatches cloned member functions). ThreadSanitizer builds take the baseline
// too: the loader runs the clone's resolver before the sanitizer's runtime is set up, and the
// instrumented resolver crashes the program at start-up.
//
// Code in eight-lane vectors (Double8) only pays on processors with AVX-512: elsewhere the
// compiler splits every vector into halves or quarters and runs short of registers. Such code
// comes in two builds of its own: one in eight lanes marked VANTREL_TARGET_AVX512 (built for
// x86-64-v4), one in four lanes marked VANTREL_CLONE_FOR_AVX2; the caller picks the first
// when gAvx512Lanes is set, which it is where the processor runs it. Both give the same
// results; tests clear gAvx512Lanes to run the other build too. VANTREL_BASELINE_ONLY builds the
// baseline alone, for tests to compare the others with.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(VANTREL_BASELINE_ONLY)
#define VANTREL_CLONE_FOR_AVX2 __attribute__((target_clones("avx2", "default")))
#define VANTREL_TARGET_AVX512 __attribute__((target("arch=x86-64-v4")))
inline const bool kAvx512LanesSupported = [] {
  __builtin_cpu_init();  // may run before the library's own start-up code
  return __builtin_cpu_supports("x86-64-v4") != 0;
}();
#else
#define VANTREL_CLONE_FOR_AVX2
#define VANTREL_TARGET_AVX512
inline const bool kAvx512LanesSupported = false;
#endif
// Set once at start-up; never written while audio runs.
inline bool gAvx512Lanes = kAvx512LanesSupported;
