// AVX2 kernel, compiled with -mavx2 -mpopcnt and chosen at run time: two
// 32-byte vectors per 64-byte step.
#include <immintrin.h>

#include "linescan_lookup.hpp"

namespace probewell {
namespace {

struct Avx2 {
    using vec = __m256i;
    static constexpr bool kReloadBefore = false;
    static constexpr int width = 32;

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
    static vec shr4(vec v) noexcept { return _mm256_srli_epi16(v, 4); }
    static vec lookup(vec table, vec idx) noexcept { return _mm256_shuffle_epi8(table, idx); }
    // Byte i of the result is input[i - N], reaching into prev for i < N.  The
    // shuffles work within 128-bit lanes, so the lane before each lane is
    // brought alongside first.
    template <int N>
    static vec prev_bytes(vec input, vec prev) noexcept {
        return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - N);
    }
    static uint64_t eq_mask(vec v, vec c) noexcept {
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, c)));
    }
    static bool any_high_bit(vec v) noexcept { return _mm256_movemask_epi8(v) != 0; }
    static bool any_nonzero(vec v) noexcept { return !_mm256_testz_si256(v, v); }
};

}  // namespace

namespace detail {
const Kernel avx2_kernel = {"avx2", lookup_scan<Avx2>, lookup_finish<Avx2>};
}

}  // namespace probewell
