// AVX-512 kernel for processors that also have VBMI and GFNI, compiled with
// -mavx512f -mavx512bw -mavx512vbmi -mgfni and chosen at run time.
//
// GFNI's bit-matrix product moves any bits of every byte to any places, and
// VBMI's byte permutation looks up 64 entries by the low six bits of an index.
// So the high nibble of a byte is one instruction, the lookup by low nibble
// needs no masking, and where a group holds only ASCII and two-byte characters
// each byte is classified by one product and one lookup.
#include "linescan_avx512.hpp"

namespace probewell {
namespace {

// Bytes 00..DF, the only ones in a group without longer sequences, are told
// apart by bits 7, 6 and 4..1: ASCII, continuation, C0/C1 (the overlong leads)
// or another lead.  The matrix gathers those six bits into an index (its byte
// 7 - i picks the input bit for output bit i).
constexpr long long kTwoByteIndex = 0x0204081040800000;

// The class of a byte by that index, as the byte before a pair and as the
// byte after it, in the bits of utf8_class: their AND is non-zero exactly
// where the pair is wrong.
struct TwoByteClasses {
    alignas(64) uint8_t before[64], after[64];
    constexpr TwoByteClasses() : before{}, after{} {
        using namespace utf8_class;
        for (int i = 0; i < 64; ++i) {
            const bool top = i & 0x20, lead = top && (i & 0x10), overlong = lead && (i & 0x0F) == 0;
            before[i] = !top       ? TOO_LONG
                        : !lead    ? TWO_CONTS
                        : overlong ? TOO_SHORT | OVERLONG_2
                                   : TOO_SHORT;
            after[i] = top && !lead ? CONT : TOO_SHORT;
        }
    }
};
constexpr TwoByteClasses kTwoByteClasses;

// What the instructions compute, byte by byte, checked against the byte's own
// value for every byte a two-byte group may hold.
constexpr int two_byte_index(int x) {
    int index = 0;
    for (int i = 0; i < 8; ++i)
        index |=
            (__builtin_popcount(static_cast<int>(kTwoByteIndex >> (8 * (7 - i))) & 0xFF & x) & 1)
            << i;
    return index & 63;
}
constexpr bool classes_agree() {
    using namespace utf8_class;
    for (int x = 0; x < 0xE0; ++x) {
        const int i = two_byte_index(x);
        const uint8_t before = x < 0x80   ? TOO_LONG
                               : x < 0xC0 ? TWO_CONTS
                               : x < 0xC2 ? TOO_SHORT | OVERLONG_2
                                          : TOO_SHORT;
        const uint8_t after = x >= 0x80 && x < 0xC0 ? CONT : TOO_SHORT;
        if (kTwoByteClasses.before[i] != before || kTwoByteClasses.after[i] != after) return false;
    }
    return true;
}
static_assert(classes_agree());

struct Avx512Vbmi : Avx512 {
    // Output bit i is input bit i + 4 (the matrix's row for output bit i is
    // its byte 7 - i), so each byte is shifted right by four on its own.
    static vec high_nibble(vec v, vec) noexcept {
        return _mm512_gf2p8affine_epi64_epi8(v, _mm512_set1_epi64(0x1020408000000000), 0);
    }
    // The table is one 16-byte table in every lane, so entry i of the whole
    // vector is entry i % 16 of it.  (The masked form for the reason given in
    // linescan_avx512.hpp.)
    static vec lookup_low(vec table, vec v, vec) noexcept {
        return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, v, table);
    }
    static vec two_byte_faults(vec input, vec b1) noexcept {
        return bit_and(two_byte_class(b1, kTwoByteClasses.before),
                       two_byte_class(input, kTwoByteClasses.after));
    }
    static vec two_byte_class(vec v, const uint8_t *table) noexcept {
        const vec index = _mm512_gf2p8affine_epi64_epi8(v, _mm512_set1_epi64(kTwoByteIndex), 0);
        return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, _mm512_load_si512(table));
    }
};

}  // namespace

namespace detail {
const Kernel avx512vbmi_kernel = {"avx512vbmi", lookup_scan<Avx512Vbmi>, lookup_finish<Avx512Vbmi>};
}

}  // namespace probewell
