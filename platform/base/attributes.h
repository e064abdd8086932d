// Compiler attributes that the core uses, spelled for each compiler.
#pragma once

// Keeps a function out of its callers: for the rare paths of templates that
// are instantiated for many types and called from many places, where an
// inlined copy in every caller would only grow the code.
#if defined(_MSC_VER)
#define CV_NOINLINE __declspec(noinline)
#else
#define CV_NOINLINE __attribute__((noinline))
#endif
