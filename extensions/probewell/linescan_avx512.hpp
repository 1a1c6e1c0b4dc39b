// The AVX-512BW vector operations of the lookup kernels: one 64-byte vector
// per step, whose compares give the line ends as a mask that counts them in a
// masked subtraction.  Two kernels use them, each compiled with its own target
// flags: linescan_avx512.cpp as they are, and linescan_avx512vbmi.cpp with two
// of them replaced by single instructions of later processors.  Include this
// only from those files (see linescan_lookup.hpp for why it is in an unnamed
// namespace).
#pragma once

#include <immintrin.h>

#include "linescan_lookup.hpp"

namespace probewell {
namespace {

struct Avx512 {
    using vec = __m512i;
    static constexpr int width = 64;
    static constexpr bool kUnrolledSteps = true;
    static constexpr bool kReloadAll = true;

    static vec load(const uint8_t *p) noexcept { return _mm512_loadu_si512(p); }
    static void store(uint8_t *p, vec v) noexcept { _mm512_storeu_si512(p, v); }
    // The masked forms with every lane selected compile to the plain
    // instructions; the plain intrinsics trip GCC 12's uninitialised-value
    // warning inside its own headers.
    static vec table(const uint8_t *t) noexcept {
        return _mm512_maskz_broadcast_i32x4(0xFFFF,
                                            _mm_load_si128(reinterpret_cast<const __m128i *>(t)));
    }
    static vec zero() noexcept { return _mm512_setzero_si512(); }
    static vec splat(uint8_t c) noexcept { return _mm512_set1_epi8(static_cast<char>(c)); }
    static vec bit_and(vec a, vec b) noexcept { return _mm512_and_si512(a, b); }
    static vec bit_or(vec a, vec b) noexcept { return _mm512_or_si512(a, b); }
    static vec bit_xor(vec a, vec b) noexcept { return _mm512_xor_si512(a, b); }
    static vec subs(vec a, vec b) noexcept { return _mm512_subs_epu8(a, b); }
    static vec max(vec a, vec b) noexcept { return _mm512_max_epu8(a, b); }
    static vec high_nibble(vec v, vec low4) noexcept {
        return _mm512_and_si512(_mm512_srli_epi16(v, 4), low4);
    }
    static vec lookup(vec table, vec idx) noexcept { return _mm512_shuffle_epi8(table, idx); }
    static vec lookup_low(vec table, vec v, vec low4) noexcept {
        return lookup(table, _mm512_and_si512(v, low4));
    }
    // Byte i of the result is input[i - N], reaching into prev for i < N.  The
    // byte shifts work within 128-bit lanes, so each lane is first paired with
    // the lane before it: the last lane of prev, then lanes 0..2 of input.
    template <int N>
    static vec prev_bytes(vec input, vec prev) noexcept {
        return _mm512_alignr_epi8(input, _mm512_maskz_alignr_epi64(0xFF, input, prev, 6), 16 - N);
    }
    // One more in each lane of counts where a line ends: at every '\r', and
    // at a '\n' unless the byte before it is a '\r'.
    static vec add_line_ends(vec counts, vec input, vec b1, vec nl, vec cr) noexcept {
        const __mmask64 lone_nl =
            _mm512_mask_cmpneq_epi8_mask(_mm512_cmpeq_epi8_mask(input, nl), b1, cr);
        const __mmask64 ends = _kor_mask64(_mm512_cmpeq_epi8_mask(input, cr), lone_nl);
        return _mm512_mask_sub_epi8(counts, ends, counts, _mm512_set1_epi8(-1));
    }
    static uint64_t sum_bytes(vec v) noexcept {
        const vec s = _mm512_sad_epu8(v, zero());
        const __m256i h = _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, s, 0),
                                           _mm512_maskz_extracti64x4_epi64(0xF, s, 1));
        const __m128i q = _mm_add_epi64(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
        return static_cast<uint64_t>(_mm_cvtsi128_si64(q)) +
               static_cast<uint64_t>(_mm_extract_epi64(q, 1));
    }
    static bool any_high_bit(vec v) noexcept { return _mm512_movepi8_mask(v) != 0; }
    static bool any_nonzero(vec v) noexcept { return _mm512_test_epi64_mask(v, v) != 0; }
};

}  // namespace
}  // namespace probewell
