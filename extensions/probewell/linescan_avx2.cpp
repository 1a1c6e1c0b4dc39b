// AVX2 kernel, compiled with -mavx2 -mpopcnt and chosen at run time.
//
// UTF-8 checking by nibble lookups: every byte is classified together with
// the one before it through three 16-entry tables (high nibble of the previous
// byte, its low nibble, high nibble of this byte); a non-zero AND of the three
// classes is an error unique to that byte pair.  Third and fourth bytes of long
// sequences are checked against the lead two and three bytes back.  Chunks of
// pure ASCII skip the tables altogether.
#include "linescan.hpp"

#include <immintrin.h>

namespace probewell {
namespace {

constexpr uint8_t TOO_SHORT = 1 << 0;   // lead byte followed by a non-continuation
constexpr uint8_t TOO_LONG = 1 << 1;    // ASCII followed by a continuation
constexpr uint8_t OVERLONG_3 = 1 << 2;  // E0 80..9F
constexpr uint8_t TOO_LARGE = 1 << 3;   // F4 90..BF, F5..FF 90..BF
constexpr uint8_t SURROGATE = 1 << 4;   // ED A0..BF
constexpr uint8_t OVERLONG_2 = 1 << 5;  // C0/C1 followed by a continuation
constexpr uint8_t TOO_LARGE_1000 = 1 << 6;  // F5..FF 80..8F
constexpr uint8_t OVERLONG_4 = 1 << 6;      // F0 80..8F (shares the bit: told apart by the low nibble)
constexpr uint8_t TWO_CONTS = 1 << 7;   // continuation after continuation (valid only inside long sequences)
constexpr uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

#define PW_TABLE(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15)                  \
    _mm256_setr_epi8(char(a0), char(a1), char(a2), char(a3), char(a4), char(a5), char(a6), char(a7),   \
                     char(a8), char(a9), char(a10), char(a11), char(a12), char(a13), char(a14), char(a15), \
                     char(a0), char(a1), char(a2), char(a3), char(a4), char(a5), char(a6), char(a7),   \
                     char(a8), char(a9), char(a10), char(a11), char(a12), char(a13), char(a14), char(a15))

template <int N>
inline __m256i prev_bytes(__m256i input, __m256i prev) noexcept {
    // Byte i of the result is input[i - N], reaching into prev for i < N.
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(prev, input, 0x21), 16 - N);
}

inline __m256i high_nibbles(__m256i v) noexcept { return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F)); }

inline __m256i check_block(__m256i input, __m256i prev_input) noexcept {
    const __m256i prev1 = prev_bytes<1>(input, prev_input);
    const __m256i byte_1_high = _mm256_shuffle_epi8(
        PW_TABLE(TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
                 TWO_CONTS, TWO_CONTS, TWO_CONTS, TWO_CONTS,
                 TOO_SHORT | OVERLONG_2, TOO_SHORT, TOO_SHORT | OVERLONG_3 | SURROGATE,
                 TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4),
        high_nibbles(prev1));
    const __m256i byte_1_low = _mm256_shuffle_epi8(
        PW_TABLE(CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY,
                 CARRY | TOO_LARGE, CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
                 CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
                 CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
                 CARRY | TOO_LARGE | TOO_LARGE_1000, CARRY | TOO_LARGE | TOO_LARGE_1000,
                 CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE, CARRY | TOO_LARGE | TOO_LARGE_1000,
                 CARRY | TOO_LARGE | TOO_LARGE_1000),
        _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    const __m256i byte_2_high = _mm256_shuffle_epi8(
        PW_TABLE(TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
                 TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
                 TOO_LONG | OVERLONG_2 | TWO_CONTS | OVERLONG_3 | TOO_LARGE,
                 TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
                 TOO_LONG | OVERLONG_2 | TWO_CONTS | SURROGATE | TOO_LARGE,
                 TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT),
        high_nibbles(input));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte_1_high, byte_1_low), byte_2_high);

    // A byte two after a 3- or 4-byte lead, or three after a 4-byte lead, must
    // be a continuation: there TWO_CONTS is expected, anywhere else it is an error.
    const __m256i prev2 = prev_bytes<2>(input, prev_input);
    const __m256i prev3 = prev_bytes<3>(input, prev_input);
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(char(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(char(0xF0 - 0x80)));
    const __m256i must23_80 = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
    return _mm256_xor_si256(must23_80, special);
}

// Non-zero where the last bytes of the block open a sequence that goes on past it.
inline __m256i open_at_end(__m256i input) noexcept {
    const __m256i max_ok = _mm256_setr_epi8(
        char(255), char(255), char(255), char(255), char(255), char(255), char(255), char(255),
        char(255), char(255), char(255), char(255), char(255), char(255), char(255), char(255),
        char(255), char(255), char(255), char(255), char(255), char(255), char(255), char(255),
        char(255), char(255), char(255), char(255), char(255), char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
    return _mm256_subs_epu8(input, max_ok);
}

inline uint64_t eq_mask(__m256i a, __m256i b, __m256i c) noexcept {
    const uint32_t lo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, c)));
    const uint32_t hi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, c)));
    return static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << 32);
}

void avx2_scan(const uint8_t *p, size_t n, ScanState &st) noexcept {
    const __m256i vnl = _mm256_set1_epi8('\n');
    const __m256i vcr = _mm256_set1_epi8('\r');
    __m256i prev = _mm256_load_si256(reinterpret_cast<const __m256i *>(st.prev));
    __m256i incomplete = _mm256_load_si256(reinterpret_cast<const __m256i *>(st.incomplete));
    __m256i error = _mm256_load_si256(reinterpret_cast<const __m256i *>(st.error));
    uint64_t terminators = st.terminators;
    uint64_t cr_carry = st.cr_carry;

    for (size_t off = 0; off < n; off += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + off));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + off + 32));
        if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
            error = _mm256_or_si256(error, incomplete);
            incomplete = _mm256_setzero_si256();
            prev = _mm256_setzero_si256();  // ASCII behaves as zero bytes for the next lookups
        } else {
            error = _mm256_or_si256(error, check_block(a, prev));
            error = _mm256_or_si256(error, check_block(b, a));
            incomplete = open_at_end(b);
            prev = b;
        }
        const uint64_t nl = eq_mask(a, b, vnl);
        const uint64_t cr = eq_mask(a, b, vcr);
        if (nl | cr) {
            terminators += static_cast<uint64_t>(_mm_popcnt_u64(cr)) +
                           static_cast<uint64_t>(_mm_popcnt_u64(nl & ~((cr << 1) | cr_carry)));
            cr_carry = cr >> 63;
        } else {
            cr_carry = 0;
        }
    }

    _mm256_store_si256(reinterpret_cast<__m256i *>(st.prev), prev);
    _mm256_store_si256(reinterpret_cast<__m256i *>(st.incomplete), incomplete);
    _mm256_store_si256(reinterpret_cast<__m256i *>(st.error), error);
    st.terminators = terminators;
    st.cr_carry = cr_carry;
    st.suspect = !_mm256_testz_si256(error, error);
}

bool avx2_finish(ScanState &st) noexcept {
    const __m256i incomplete = _mm256_load_si256(reinterpret_cast<const __m256i *>(st.incomplete));
    const __m256i error = _mm256_load_si256(reinterpret_cast<const __m256i *>(st.error));
    const __m256i any = _mm256_or_si256(error, incomplete);
    return !_mm256_testz_si256(any, any);
}

}  // namespace

namespace detail {
const Kernel avx2_kernel = {"avx2", avx2_scan, avx2_finish};
}

}  // namespace probewell
