// AVX-512BW kernel, compiled with -mavx512f -mavx512bw -mpopcnt and chosen at
// run time: one 64-byte vector per step, whose compares give the 64-bit line
// masks directly.
#include <immintrin.h>

#include "linescan_lookup.hpp"

namespace probewell {
namespace {

struct Avx512 {
    using vec = __m512i;
    static constexpr bool kReloadBefore = false;
    static constexpr int width = 64;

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
    static vec shr4(vec v) noexcept { return _mm512_srli_epi16(v, 4); }
    static vec lookup(vec table, vec idx) noexcept { return _mm512_shuffle_epi8(table, idx); }
    // Byte i of the result is input[i - N], reaching into prev for i < N.  The
    // byte shifts work within 128-bit lanes, so each lane is first paired with
    // the lane before it: the last lane of prev, then lanes 0..2 of input.
    template <int N>
    static vec prev_bytes(vec input, vec prev) noexcept {
        return _mm512_alignr_epi8(input, _mm512_maskz_alignr_epi64(0xFF, input, prev, 6), 16 - N);
    }
    static uint64_t eq_mask(vec v, vec c) noexcept { return _mm512_cmpeq_epi8_mask(v, c); }
    static bool any_high_bit(vec v) noexcept { return _mm512_movepi8_mask(v) != 0; }
    static bool any_nonzero(vec v) noexcept { return _mm512_test_epi64_mask(v, v) != 0; }
};

}  // namespace

namespace detail {
const Kernel avx512_kernel = {"avx512", lookup_scan<Avx512>, lookup_finish<Avx512>};
}

}  // namespace probewell
