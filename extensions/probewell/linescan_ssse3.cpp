// SSSE3 kernel, compiled with -mssse3 and chosen at run time: four 16-byte
// vectors per 64-byte step.  SSSE3 brings the byte shuffle that the UTF-8
// lookups need.
#include <tmmintrin.h>

#include "linescan_lookup.hpp"

namespace probewell {
namespace {

struct Ssse3 {
    using vec = __m128i;
    static constexpr int width = 16;
    static constexpr bool kUnrolledSteps = false;
    static constexpr bool kReloadAll = true;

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
    static vec max(vec a, vec b) noexcept { return _mm_max_epu8(a, b); }
    static vec high_nibble(vec v, vec low4) noexcept {
        return _mm_and_si128(_mm_srli_epi16(v, 4), low4);
    }
    static vec lookup(vec table, vec idx) noexcept { return _mm_shuffle_epi8(table, idx); }
    static vec lookup_low(vec table, vec v, vec low4) noexcept {
        return lookup(table, _mm_and_si128(v, low4));
    }
    // Byte i of the result is input[i - N], reaching into prev for i < N.
    template <int N>
    static vec prev_bytes(vec input, vec prev) noexcept {
        return _mm_alignr_epi8(input, prev, 16 - N);
    }
    // One more in each lane of counts where a line ends: at every '\r', and
    // at a '\n' unless the byte before it is a '\r' (equal bytes are -1).
    static vec add_line_ends(vec counts, vec input, vec b1, vec nl, vec cr) noexcept {
        const vec lone_nl = _mm_andnot_si128(_mm_cmpeq_epi8(b1, cr), _mm_cmpeq_epi8(input, nl));
        return _mm_sub_epi8(counts, _mm_or_si128(_mm_cmpeq_epi8(input, cr), lone_nl));
    }
    static uint64_t sum_bytes(vec v) noexcept {
        const vec s = _mm_sad_epu8(v, zero());
        return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) +
               static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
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
