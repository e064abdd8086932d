// Compiler attributes that the core uses, spelled for each compiler.
#pragma once

// CV_NOINLINE keeps a function out of its callers: for the rare paths of
// templates that are instantiated for many types and called from many
// places, where an inlined copy in every caller would only grow the code.
// CV_ALWAYS_INLINE inlines a small function into its callers at every
// optimisation level: for the steps taken once per token, where a call
// costs more than the step.
#if defined(_MSC_VER)
#define CV_NOINLINE __declspec(noinline)
#define CV_ALWAYS_INLINE __forceinline
#else
#define CV_NOINLINE __attribute__((noinline))
#define CV_ALWAYS_INLINE inline __attribute__((always_inline))
#endif
