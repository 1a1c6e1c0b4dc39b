// AVX2 kernel, compiled with -mavx2 and chosen at run time: two
// 32-byte vectors per 64-byte step.
#include <immintrin.h>

#include "linescan_lookup.hpp"

namespace probewell {
namespace {

struct Avx2 {
    using vec = __m256i;
    static constexpr int width = 32;
    static constexpr bool kUnrolledSteps = false;
    static constexpr bool kReloadAll = false;

    static vec load(const uint8_t *p) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
    static void store(uint8_t *p, vec v) noexcept {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
    }
    static vec table(const uint8_t *t) noexcept {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(t)));
    }
    static vec zero() noexcept { return _mm256_setzero_si256(); }
    static vec splat(uint8_t c) noexcept { return _mm256_set1_epi8(static_cast<char>(c)); }
    static vec bit_and(vec a, vec b) noexcept { return _mm256_and_si256(a, b); }
    static vec bit_or(vec a, vec b) noexcept { return _mm256_or_si256(a, b); }
    static vec bit_xor(vec a, vec b) noexcept { return _mm256_xor_si256(a, b); }
    static vec subs(vec a, vec b) noexcept { return _mm256_subs_epu8(a, b); }
    static vec max(vec a, vec b) noexcept { return _mm256_max_epu8(a, b); }
    static vec high_nibble(vec v, vec low4) noexcept {
        return _mm256_and_si256(_mm256_srli_epi16(v, 4), low4);
    }
    static vec lookup(vec table, vec idx) noexcept { return _mm256_shuffle_epi8(table, idx); }
    static vec lookup_low(vec table, vec v, vec low4) noexcept {
        return lookup(table, _mm256_and_si256(v, low4));
    }
    // Byte i of the result is input[i - N], reaching into prev for i < N.  The
    // shuffles work within 128-bit lanes, so the lane before each lane is
    // brought alongside first.
    template <int N>
    static vec prev_bytes(vec input, vec prev) noexcept {
        return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - N);
    }
    // One more in each lane of counts where a line ends: at every '\r', and
    // at a '\n' unless the byte before it is a '\r' (equal bytes are -1).
    static vec add_line_ends(vec counts, vec input, vec b1, vec nl, vec cr) noexcept {
        const vec lone_nl =
            _mm256_andnot_si256(_mm256_cmpeq_epi8(b1, cr), _mm256_cmpeq_epi8(input, nl));
        return _mm256_sub_epi8(counts, _mm256_or_si256(_mm256_cmpeq_epi8(input, cr), lone_nl));
    }
    static uint64_t sum_bytes(vec v) noexcept {
        const vec s = _mm256_sad_epu8(v, zero());
        const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        return static_cast<uint64_t>(_mm_cvtsi128_si64(h)) +
               static_cast<uint64_t>(_mm_extract_epi64(h, 1));
    }
    static bool any_high_bit(vec v) noexcept { return _mm256_movemask_epi8(v) != 0; }
    static bool any_nonzero(vec v) noexcept { return !_mm256_testz_si256(v, v); }
};

}  // namespace

namespace detail {
const Kernel avx2_kernel = {"avx2", lookup_scan<Avx2>, lookup_finish<Avx2>};
}

}  // namespace probewell
