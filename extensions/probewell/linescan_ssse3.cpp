// SSSE3 kernel, compiled with -mssse3 -mpopcnt and chosen at run time: four
// 16-byte vectors per 64-byte step.  SSSE3 brings the byte shuffle that the
// UTF-8 lookups need; processors with it but without popcnt keep the SSE2
// kernel.
#include <tmmintrin.h>

#include "linescan_lookup.hpp"

namespace probewell {
namespace {

struct Ssse3 {
    using vec = __m128i;
    static constexpr bool kReloadBefore = true;
    static constexpr int width = 16;

    static vec load(const uint8_t *p) noexcept {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    }
    static void store(uint8_t *p, vec v) noexcept {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
    }
    static vec table(const uint8_t *t) noexcept {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(t));
    }
    static vec zero() noexcept { return _mm_setzero_si128(); }
    static vec splat(uint8_t c) noexcept { return _mm_set1_epi8(static_cast<char>(c)); }
    static vec bit_and(vec a, vec b) noexcept { return _mm_and_si128(a, b); }
    static vec bit_or(vec a, vec b) noexcept { return _mm_or_si128(a, b); }
    static vec bit_xor(vec a, vec b) noexcept { return _mm_xor_si128(a, b); }
    static vec subs(vec a, vec b) noexcept { return _mm_subs_epu8(a, b); }
    static vec shr4(vec v) noexcept { return _mm_srli_epi16(v, 4); }
    static vec lookup(vec table, vec idx) noexcept { return _mm_shuffle_epi8(table, idx); }
    // Byte i of the result is input[i - N], reaching into prev for i < N.
    template <int N>
    static vec prev_bytes(vec input, vec prev) noexcept {
        return _mm_alignr_epi8(input, prev, 16 - N);
    }
    static uint64_t eq_mask(vec v, vec c) noexcept {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)));
    }
    static bool any_high_bit(vec v) noexcept { return _mm_movemask_epi8(v) != 0; }
    // No ptest before SSE4.1: compare with zero instead.
    static bool any_nonzero(vec v) noexcept {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
    }
};

}  // namespace

namespace detail {
const Kernel ssse3_kernel = {"ssse3", lookup_scan<Ssse3>, lookup_finish<Ssse3>};
}

}  // namespace probewell
