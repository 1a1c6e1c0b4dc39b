// Inlining hints in GCC's attribute namespace, for the compilers that take
// them (GCC, clang); with any other compiler they read as nothing, rather
// than as attributes it warns about and ignores.
#pragma once

#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(gnu::always_inline)
#define VINDRA_ALWAYS_INLINE [[gnu::always_inline]]
#endif
#if __has_cpp_attribute(gnu::noinline)
#define VINDRA_NOINLINE [[gnu::noinline]]
#endif
#if __has_cpp_attribute(gnu::cold)
#define VINDRA_COLD [[gnu::cold]]
#endif
#if __has_cpp_attribute(gnu::flatten)
#define VINDRA_FLATTEN [[gnu::flatten]]
#endif
#endif

#ifndef VINDRA_ALWAYS_INLINE
#define VINDRA_ALWAYS_INLINE
#endif
#ifndef VINDRA_NOINLINE
#define VINDRA_NOINLINE
#endif
#ifndef VINDRA_COLD
#define VINDRA_COLD
#endif
#ifndef VINDRA_FLATTEN
#define VINDRA_FLATTEN
#endif
