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
// faults.  This is the method, and these are the error classes and tables, of
// J. Keiser and D. Lemire, "Validating UTF-8 In Less Than One Instruction Per
// Byte", Software: Practice and Experience 51(5), 2021.
//
// The steps come in groups of four, and the largest byte of a group decides
// how much of this a group needs: none for ASCII, and only the pair check when
// no byte opens a three- or four-byte sequence.  Line ends are found in the
// same pass, from each byte and the one before it.
#pragma once

#include <cstdint>
#include <utility>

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

// The bytes one, two and three places before a vector.
template <class V>
struct Before {
    typename V::vec b1, b2, b3;
};

// Inside a buffer they can simply be loaded again from one to three bytes
// back; the first vector of a buffer has them only from prev, the vector
// before it, shifted in.  Reloading spares the shuffle unit, which the
// lookups and the line-end compares keep busy: it made the AVX-512 kernel 10%
// faster on ASCII and 2-6% faster on accented text than shifting, although
// each 64-byte reload straddles two cache lines, and AVX2 10% faster on both.
// Where all three are needed, AVX2 shifts them in instead (kReloadAll false):
// one lane swap serves all three, and that made text with three-byte
// characters 8% faster.
template <class V, int kHowMany, bool kInMemory>
inline Before<V> before(const uint8_t *p, typename V::vec input, typename V::vec prev) noexcept {
    Before<V> b;
    if constexpr (kInMemory && (kHowMany == 1 || V::kReloadAll)) {
        b.b1 = V::load(p - 1);
        if constexpr (kHowMany == 3) b.b2 = V::load(p - 2), b.b3 = V::load(p - 3);
    } else {
        b.b1 = V::template prev_bytes<1>(input, prev);
        if constexpr (kHowMany == 3)
            b.b2 = V::template prev_bytes<2>(input, prev),
            b.b3 = V::template prev_bytes<3>(input, prev);
    }
    return b;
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

// The faults of a pair (the byte before, this byte): non-zero where the pair
// cannot occur in UTF-8, or where it is two continuations in a row.
template <class V>
inline typename V::vec pair_faults(typename V::vec input, typename V::vec b1,
                                   const Consts<V> &c) noexcept {
    const auto b1h = V::lookup(c.tables[0], V::high_nibble(b1, c.low4));
    const auto b1l = V::lookup_low(c.tables[1], b1, c.low4);
    const auto b2h = V::lookup(c.tables[2], V::high_nibble(input, c.low4));
    return V::bit_and(V::bit_and(b1h, b1l), b2h);
}

// The same where no byte of the group opens a three- or four-byte sequence.
// A kernel that can classify such bytes in fewer instructions says so.
template <class V>
inline typename V::vec two_byte_faults(typename V::vec input, typename V::vec b1,
                                       const Consts<V> &c) noexcept {
    if constexpr (requires { V::two_byte_faults(input, b1); })
        return V::two_byte_faults(input, b1);
    else
        return pair_faults<V>(input, b1, c);
}

// Non-zero bytes where input, after the bytes before it, breaks UTF-8.
template <class V>
inline typename V::vec utf8_faults(typename V::vec input, const Before<V> &before,
                                   const Consts<V> &c) noexcept {
    const auto special = pair_faults<V>(input, before.b1, c);
    const auto third = V::subs(before.b2, c.third_lead);
    const auto fourth = V::subs(before.b3, c.fourth_lead);
    const auto must23_80 = V::bit_and(V::bit_or(third, fourth), c.top_bit);
    return V::bit_xor(must23_80, special);
}

// What a group of steps holds, judged by its largest byte: only ASCII; no
// lead byte of a three- or four-byte sequence (Latin, Greek, Cyrillic,
// Hebrew, Arabic...), where no continuation can be expected two or three bytes
// after a lead and the pair check alone is exact; or anything.
enum class Text { ascii, two_byte, any };

// The running state of one scan call, kept in registers.  Line ends are
// counted per byte lane and added up before a lane can overflow.
template <class V>
struct Running {
    typename V::vec incomplete, error, ends;
    uint64_t terminators;
    bool long_before;  // the group before held a lead of a longer sequence
};

// One 64-byte step at p after the vector prev; returns its last vector.  At
// the start of a buffer (kAcross) the bytes before it are only in prev.
template <class V, Text kText, bool kAcross>
inline typename V::vec step(const uint8_t *p, typename V::vec prev, const Consts<V> &c,
                            Running<V> &r) noexcept {
    constexpr int kBefore = kText == Text::any ? 3 : 1;
    for (int k = 0; k < 64 / V::width; ++k) {
        const auto in = V::load(p + k * V::width);
        const auto b = kAcross && k == 0 ? before<V, kBefore, false>(p, in, prev)
                                         : before<V, kBefore, true>(p + k * V::width, in, prev);
        if constexpr (kText == Text::two_byte)
            r.error = V::bit_or(r.error, two_byte_faults<V>(in, b.b1, c));
        else if constexpr (kText == Text::any)
            r.error = V::bit_or(r.error, utf8_faults<V>(in, b, c));
        r.ends = V::add_line_ends(r.ends, in, b.b1, c.nl, c.cr);
        prev = in;
    }
    return prev;
}

template <class V, Text kText, bool kAcross, int... S>
inline typename V::vec written_out(const uint8_t *p, typename V::vec prev, const Consts<V> &c,
                                   Running<V> &r, std::integer_sequence<int, S...>) noexcept {
    ((prev = step<V, kText, (kAcross && S == 0)>(p + 64 * S, prev, c, r)), ...);
    return prev;
}

// kSteps steps from p, checked alike.  Whether they are written out one after
// the other or looped over is each kernel's choice (kUnrolledSteps), measured
// at -O3, where the compiler's own choice changed with small changes of the
// code: written out, AVX-512 reads accented text 5-10% faster, and AVX2, whose
// sixteen vector registers cannot hold four steps, 50% slower.
template <class V, Text kText, bool kAcross, int kSteps>
inline typename V::vec steps(const uint8_t *p, typename V::vec prev, const Consts<V> &c,
                             Running<V> &r) noexcept {
    if constexpr (V::kUnrolledSteps) {
        return written_out<V, kText, kAcross>(p, prev, c, r,
                                              std::make_integer_sequence<int, kSteps>{});
    } else {
        if constexpr (kAcross) return step<V, kText, true>(p, prev, c, r);
#if defined(__GNUC__)
#pragma GCC unroll 1
#endif
        for (int s = 0; s < kSteps; ++s) prev = step<V, kText, false>(p + 64 * s, prev, c, r);
        return prev;
    }
}

// kSteps steps from p, all checked the same way: the largest byte says how.
template <class V, int kSteps, bool kAcross>
inline typename V::vec group(const uint8_t *p, typename V::vec prev, const Consts<V> &c,
                             Running<V> &r) noexcept {
    auto top = V::load(p);
    for (int k = V::width; k < 64 * kSteps; k += V::width) top = V::max(top, V::load(p + k));
    if (!V::any_high_bit(top)) {
        // Only a sequence left open by the step before can be wrong.
        r.error = V::bit_or(r.error, r.incomplete);
        r.incomplete = V::zero();
        r.long_before = false;
        return steps<V, Text::ascii, kAcross, kSteps>(p, prev, c, r);
    }
    const bool long_here = V::any_high_bit(V::subs(top, c.third_lead));
    if (long_here || r.long_before)
        prev = steps<V, Text::any, kAcross, kSteps>(p, prev, c, r);
    else
        prev = steps<V, Text::two_byte, kAcross, kSteps>(p, prev, c, r);
    r.long_before = long_here;
    r.incomplete = V::subs(prev, c.open_max);
    return prev;
}

// Steps per group: one branch, well predicted, for 256 bytes.  Per-step
// choices would be mispredicted wherever ASCII and other text alternate
// within a few dozen bytes, as in any accented text.
constexpr size_t kGroupSteps = 4;
// Groups between two additions of the line-end lanes.  A lane gains at most
// one a vector, and a step has at most four vectors: fifteen groups and the
// single steps before and after them leave every lane below 256.
constexpr size_t kGroupsPerSum = 255 / (4 * kGroupSteps);

template <class V>
void lookup_scan(const uint8_t *p, size_t n, ScanState &st) noexcept {
    if (n == 0) return;
    const Consts<V> c;
    // The first step of a call has only the saved vector before it, and
    // nothing is known of its group.
    Running<V> r{V::load(st.incomplete), V::load(st.error), V::zero(), st.terminators, true};
    auto prev = group<V, 1, true>(p, V::load(st.prev), c, r);
    size_t off = 64;
    constexpr size_t kGroupBytes = 64 * kGroupSteps;
    while (off + kGroupBytes <= n) {
        for (size_t g = 0; g < kGroupsPerSum && off + kGroupBytes <= n; ++g, off += kGroupBytes)
            prev = group<V, kGroupSteps, false>(p + off, prev, c, r);
        r.terminators += V::sum_bytes(r.ends);
        r.ends = V::zero();
    }
    for (; off < n; off += 64) prev = group<V, 1, false>(p + off, prev, c, r);
    r.terminators += V::sum_bytes(r.ends);
    V::store(st.prev, prev);
    V::store(st.incomplete, r.incomplete);
    V::store(st.error, r.error);
    st.terminators = r.terminators;
    st.suspect = V::any_nonzero(r.error);
}

template <class V>
bool lookup_finish(ScanState &st) noexcept {
    return V::any_nonzero(V::bit_or(V::load(st.error), V::load(st.incomplete)));
}

}  // namespace
}  // namespace probewell
