// Line counting and UTF-8 checking over a byte stream, fed in 64-byte steps.
//
// Nothing here touches the interpreter: the scanning runs with the GIL
// released.  A kernel counts universal-newline line ends ('\n', '\r' and
// "\r\n" once each, also when "\r\n" straddles two steps) and watches for
// bytes that are not strict UTF-8: on 64-bit words, with a DFA for text
// beyond two-byte characters (portable; SSE2 finds the line ends with
// vectors and checks the same way), or by table lookups, 256 bytes at a
// time, whose cost depends only on whether those bytes are ASCII, hold
// two-byte characters at most, or anything (SSSE3, AVX2, AVX-512, NEON; see
// linescan_lookup.hpp).  The
// kernels only say *whether* something is wrong; utf8_first_error() then says
// exactly where, so the vector kernels never have to track positions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace probewell {

struct ScanState {
    uint64_t terminators = 0;  // line ends seen so far
    uint64_t cr_carry = 0;     // 1 when the last byte fed was '\r' (portable, SSE2)
    bool suspect = false;      // the UTF-8 check refused something
    // The UTF-8 DFA's state (portable and SSE2 kernels; linescan_portable.cpp):
    // 0 between characters.
    uint8_t utf8 = 0;
    // Vector UTF-8 state (lookup kernels, each using one vector's width from
    // the start): the previous input vector, the marks of a sequence left open
    // at its end, and the sticky error bits.
    alignas(64) uint8_t prev[64] = {};
    alignas(64) uint8_t incomplete[64] = {};
    alignas(64) uint8_t error[64] = {};
};

struct Kernel {
    const char *name;
    // n is a multiple of 64.
    void (*scan)(const uint8_t *p, size_t n, ScanState &st);
    // End of stream: true when the stream may hold bad bytes or end inside a
    // multi-byte sequence.
    bool (*finish)(ScanState &st);
};

// The fastest kernel this processor runs.
const Kernel *best_kernel() noexcept;
// A kernel by name ("portable", "sse2", "ssse3", "avx2", "avx512",
// "avx512vbmi", "neon"); nullptr when unknown or when this processor cannot
// run it.
const Kernel *find_kernel(const char *name) noexcept;
// Names of the kernels this processor runs, fastest last.
size_t kernel_names(const char **out, size_t cap) noexcept;

constexpr size_t kNoError = SIZE_MAX;

// Offset of the first byte of the first invalid UTF-8 sequence in p[0..n), or
// kNoError.  p must start on a character boundary.  When at_eof is false a
// sequence cut short by the end of the buffer is not an error (more follows).
size_t utf8_first_error(const uint8_t *p, size_t n, bool at_eof) noexcept;

namespace detail {
// Checks n bytes (a multiple of 64) as the portable kernel does, carrying the
// DFA state; false, and st.suspect set, at the first refusal (and after).
bool utf8_steps(ScanState &st, const uint8_t *p, size_t n) noexcept;
bool utf8_finish(ScanState &st) noexcept;
extern const Kernel portable_kernel;
extern const Kernel ssse3_kernel;
extern const Kernel avx2_kernel;
extern const Kernel avx512_kernel;
extern const Kernel avx512vbmi_kernel;
extern const Kernel neon_kernel;
}  // namespace detail

}  // namespace probewell
