// The vector kernels' common body: line counting and UTF-8 checking by nibble
// lookups, written once over a small set of vector operations V that each
// kernel file supplies for its own instruction set (16-, 32- or 64-byte
// vectors).
//
// Include this only from a kernel file.  Everything here sits in an unnamed
// namespace on purpose: each kernel file is compiled with its own target
// flags, and a function shared under one name between them could be linked
// with another file's instructions and fault on a processor without them.
//
// The check classifies every byte together with the one before it: three
// 16-entry tables, looked up by the high nibble of the previous byte, its low
// nibble and the high nibble of this byte, give sets of possible faults whose
// AND is non-empty exactly when the pair cannot occur in UTF-8.  A byte two
// after a 3- or 4-byte lead, or three after a 4-byte lead, must be a
// continuation; there the tables flag "two continuations in a row", which is
// an error anywhere else, so XOR-ing the expectation in leaves only real
// faults.  The work per byte is the same whatever the text holds; a block of
// pure ASCII skips it.
#pragma once

#include <cstdint>

#include "linescan.hpp"

namespace probewell {
namespace {

namespace utf8_class {
constexpr uint8_t TOO_SHORT = 1 << 0;       // lead byte followed by a non-continuation
constexpr uint8_t TOO_LONG = 1 << 1;        // ASCII followed by a continuation
constexpr uint8_t OVERLONG_3 = 1 << 2;      // E0 80..9F
constexpr uint8_t TOO_LARGE = 1 << 3;       // F4 90..BF, F5..FF 90..BF
constexpr uint8_t SURROGATE = 1 << 4;       // ED A0..BF
constexpr uint8_t OVERLONG_2 = 1 << 5;      // C0/C1 followed by a continuation
constexpr uint8_t TOO_LARGE_1000 = 1 << 6;  // F5..FF 80..8F
constexpr uint8_t OVERLONG_4 = 1 << 6;  // F0 80..8F (shares the bit: told apart by the low nibble)
constexpr uint8_t TWO_CONTS =
    1 << 7;  // continuation after continuation (valid only inside long sequences)
constexpr uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;
constexpr uint8_t CONT =
    TOO_LONG | OVERLONG_2 | TWO_CONTS;  // any continuation byte, in byte_2_high

// By the high nibble of the previous byte.
alignas(16) constexpr uint8_t byte_1_high[16] = {
    TOO_LONG,
    TOO_LONG,
    TOO_LONG,
    TOO_LONG,
    TOO_LONG,
    TOO_LONG,
    TOO_LONG,
    TOO_LONG,  // 0x00..0x7F
    TWO_CONTS,
    TWO_CONTS,
    TWO_CONTS,
    TWO_CONTS,                                            // 0x80..0xBF
    TOO_SHORT | OVERLONG_2,                               // 0xC0..0xCF
    TOO_SHORT,                                            // 0xD0..0xDF
    TOO_SHORT | OVERLONG_3 | SURROGATE,                   // 0xE0..0xEF
    TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4,  // 0xF0..0xFF
};

// By the low nibble of the previous byte.
alignas(16) constexpr uint8_t byte_1_low[16] = {
    CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,  // x0: C0, E0, F0
    CARRY | OVERLONG_2,                            // x1: C1
    CARRY,
    CARRY,
    CARRY | TOO_LARGE,  // x4: F4
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE,  // xD: ED
    CARRY | TOO_LARGE | TOO_LARGE_1000,
    CARRY | TOO_LARGE | TOO_LARGE_1000,
};

// By the high nibble of this byte.
alignas(16) constexpr uint8_t byte_2_high[16] = {
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,                                        // 0x00..0x7F
    CONT | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,  // 0x80..0x8F
    CONT | OVERLONG_3 | TOO_LARGE,                    // 0x90..0x9F
    CONT | SURROGATE | TOO_LARGE,                     // 0xA0..0xAF
    CONT | SURROGATE | TOO_LARGE,                     // 0xB0..0xBF
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,
    TOO_SHORT,  // 0xC0..0xFF
};

// Saturating-subtracting this from the last bytes of a vector leaves non-zero
// bytes exactly where a sequence opened there goes on past the vector.  A
// vector of width W uses the last W entries.
alignas(64) constexpr uint8_t open_at_end_max[64] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,      255,      255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,      255,      255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,      255,      255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1,
};
}  // namespace utf8_class

// Every '\r' ends a line; a '\n' ends one unless a '\r' just did.
inline void count_line_ends(uint64_t &terminators, uint64_t &cr_carry, uint64_t nl,
                            uint64_t cr) noexcept {
    terminators += static_cast<uint64_t>(__builtin_popcountll(cr)) +
                   static_cast<uint64_t>(__builtin_popcountll(nl & ~((cr << 1) | cr_carry)));
    cr_carry = cr >> 63;
}

// The bytes one, two and three places before a vector.
template <class V>
struct Before {
    typename V::vec b1, b2, b3;
};

// They are input shifted by one to three bytes, with the end of prev (the
// vector before it) moved in; or, inside a buffer, they can simply be loaded
// again from one to three bytes back.  Kernels choose by kReloadBefore: the
// reload spares the shuffle unit that the lookups keep busy, which pays for
// 16-byte vectors, while a 64-byte load from one byte back always straddles
// two cache lines and costs more than the shuffles it saves.
template <class V, bool kInMemory>
inline Before<V> before(const uint8_t *p, typename V::vec input, typename V::vec prev) noexcept {
    if constexpr (kInMemory && V::kReloadBefore) {
        return {V::load(p - 1), V::load(p - 2), V::load(p - 3)};
    } else {
        return {V::template prev_bytes<1>(input, prev), V::template prev_bytes<2>(input, prev),
                V::template prev_bytes<3>(input, prev)};
    }
}

template <class V>
struct Consts {
    typename V::vec tables[3], low4, third_lead, fourth_lead, top_bit, open_max, nl, cr;
    Consts() noexcept
        : tables{V::table(utf8_class::byte_1_high), V::table(utf8_class::byte_1_low),
                 V::table(utf8_class::byte_2_high)},
          low4(V::splat(0x0F)),
          third_lead(V::splat(0xE0 - 0x80)),
          fourth_lead(V::splat(0xF0 - 0x80)),
          top_bit(V::splat(0x80)),
          open_max(V::load(utf8_class::open_at_end_max + 64 - V::width)),
          nl(V::splat('\n')),
          cr(V::splat('\r')) {}
};

// Non-zero bytes where input, after the bytes before it, breaks UTF-8.
template <class V>
inline typename V::vec utf8_faults(typename V::vec input, const Before<V> &before,
                                   const Consts<V> &c) noexcept {
    const auto b1h = V::lookup(c.tables[0], V::bit_and(V::shr4(before.b1), c.low4));
    const auto b1l = V::lookup(c.tables[1], V::bit_and(before.b1, c.low4));
    const auto b2h = V::lookup(c.tables[2], V::bit_and(V::shr4(input), c.low4));
    const auto special = V::bit_and(V::bit_and(b1h, b1l), b2h);
    const auto third = V::subs(before.b2, c.third_lead);
    const auto fourth = V::subs(before.b3, c.fourth_lead);
    const auto must23_80 = V::bit_and(V::bit_or(third, fourth), c.top_bit);
    return V::bit_xor(must23_80, special);
}

// The running state of one scan call, kept in registers.
template <class V>
struct Running {
    typename V::vec incomplete, error;
    uint64_t terminators, cr_carry;
};

// One 64-byte step at p after the vector prev; returns its last vector.  At
// the start of a buffer (kAcross) the bytes before it are only in prev.
template <class V, bool kAcross>
inline typename V::vec lookup_step(const uint8_t *p, typename V::vec prev, const Consts<V> &c,
                                   Running<V> &r) noexcept {
    using vec = typename V::vec;
    constexpr int K = 64 / V::width;
    vec in[K];
    vec any = in[0] = V::load(p);
    for (int k = 1; k < K; ++k) {
        in[k] = V::load(p + k * V::width);
        any = V::bit_or(any, in[k]);
    }
    if (V::any_high_bit(any)) {
        r.error = V::bit_or(r.error, utf8_faults<V>(in[0], before<V, !kAcross>(p, in[0], prev), c));
        for (int k = 1; k < K; ++k) {
            const Before<V> b = before<V, true>(p + k * V::width, in[k], in[k - 1]);
            r.error = V::bit_or(r.error, utf8_faults<V>(in[k], b, c));
        }
        r.incomplete = V::subs(in[K - 1], c.open_max);
    } else {
        // ASCII throughout: only a sequence left open by the step before can be wrong.
        r.error = V::bit_or(r.error, r.incomplete);
        r.incomplete = V::zero();
    }
    uint64_t nl = 0, cr = 0;
    for (int k = 0; k < K; ++k) {
        nl |= V::eq_mask(in[k], c.nl) << (k * V::width);
        cr |= V::eq_mask(in[k], c.cr) << (k * V::width);
    }
    if (nl | cr)
        count_line_ends(r.terminators, r.cr_carry, nl, cr);
    else
        r.cr_carry = 0;
    return in[K - 1];
}

template <class V>
void lookup_scan(const uint8_t *p, size_t n, ScanState &st) noexcept {
    if (n == 0) return;
    const Consts<V> c;
    Running<V> r{V::load(st.incomplete), V::load(st.error), st.terminators, st.cr_carry};
    auto prev = lookup_step<V, true>(p, V::load(st.prev), c, r);
    for (size_t off = 64; off < n; off += 64) prev = lookup_step<V, false>(p + off, prev, c, r);
    V::store(st.prev, prev);
    V::store(st.incomplete, r.incomplete);
    V::store(st.error, r.error);
    st.terminators = r.terminators;
    st.cr_carry = r.cr_carry;
    st.suspect = V::any_nonzero(r.error);
}

template <class V>
bool lookup_finish(ScanState &st) noexcept {
    return V::any_nonzero(V::bit_or(V::load(st.error), V::load(st.incomplete)));
}

}  // namespace
}  // namespace probewell
