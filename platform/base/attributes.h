// Compiler attributes that the core uses, spelled for each compiler.
#pragma once

// CV_NOINLINE keeps a function out of its callers: for the rare paths of
// templates that are instantiated for many types and called from many
// places, where an inlined copy in every caller would only grow the code.
// CV_ALWAYS_INLINE puts a small function called on every token into its
// callers, which the core's optimisation level would not always do.
#if defined(_MSC_VER)
#define CV_NOINLINE __declspec(noinline)
#define CV_ALWAYS_INLINE __forceinline
#else
#define CV_NOINLINE __attribute__((noinline))
#define CV_ALWAYS_INLINE inline __attribute__((always_inline))
#endif
