// The portable kernel: plain C++ on 64-bit words, for every processor we
// have no vector kernel for (and the fallback everywhere).
//
// A 64-byte step is eight words.  Line ends are found in all eight at once,
// each byte on its own (SIMD within a register): a byte equals c exactly when
// ((byte ^ c) & 0x7F) + 0x7F leaves bit 7 clear and the byte's own bit 7 is
// clear, and the & 0x7F keeps the addition from carrying into the next byte.
// The per-byte results are summed in byte lanes, so no population count is
// needed (the x86-64 baseline has none).
//
// The UTF-8 check has three tiers, chosen per step as the vector kernels
// choose per group (linescan_lookup.hpp):
//   - ASCII (no bit 7 set): nothing to check;
//   - no byte above 0xDF (Latin, Greek, Cyrillic, Hebrew, Arabic...): only
//     two-byte characters, checked on whole words: every continuation byte
//     must follow a lead byte and every lead byte be followed by one, and no
//     lead may be C0 or C1;
//   - anything else: a table-driven DFA, byte by byte from the first
//     non-ASCII byte, stepping over ASCII between characters.  The DFA is
//     Hoehrmann's byte-driven UTF-8 automaton; its transitions for each byte
//     are packed into one 64-bit word, 6 bits a state, so that a step is one
//     load and one shift (the "shift-based DFA" described by Vognsen).
//
// Words are loaded little-endian whatever the processor: byte i of a word is
// always bits 8i..8i+7, so "the byte before" is always the next lower byte
// and the masks' bit order is the stream's order.
#include <bit>
#include <cstring>

#include "linescan.hpp"

// As extensions/common/compiler.hpp has it, which the standalone builds of
// the kernels (tests/kernels, bench) do not include.
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(gnu::noinline)
#define PROBEWELL_NOINLINE [[gnu::noinline]]
#endif
#endif
#ifndef PROBEWELL_NOINLINE
#define PROBEWELL_NOINLINE
#endif

namespace probewell {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

// Used on big-endian processors only.
[[maybe_unused]] inline uint64_t byte_swap(uint64_t v) noexcept {
#if defined(__has_builtin)
#if __has_builtin(__builtin_bswap64)
    return __builtin_bswap64(v);
#endif
#endif
    v = ((v & 0x00FF00FF00FF00FFULL) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFULL);
    v = ((v & 0x0000FFFF0000FFFFULL) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFULL);
    return (v << 32) | (v >> 32);
}

inline uint64_t load_le64(const uint8_t *p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = byte_swap(v);
    return v;
}

// --- the DFA -----------------------------------------------------------------

// States are bit offsets into a transition row: a row holds, at bits s..s+5,
// the state that follows state s on that byte.  ACCEPT is 0, so "between
// characters" is a test against zero; REJECT leads only to itself.
namespace dfa {
constexpr uint8_t ACCEPT = 0, REJECT = 6, CONT1 = 12, CONT2 = 18, CONT3 = 24, AFTER_E0 = 30,
                  AFTER_ED = 36, AFTER_F0 = 42, AFTER_F4 = 48;
constexpr uint8_t kStates[] = {ACCEPT,   REJECT,   CONT1,    CONT2,   CONT3,
                               AFTER_E0, AFTER_ED, AFTER_F0, AFTER_F4};

constexpr uint8_t next(uint8_t state, int b) {
    const bool cont = b >= 0x80 && b <= 0xBF;
    switch (state) {
        case ACCEPT:
            if (b < 0x80) return ACCEPT;
            if (b < 0xC2) return REJECT;  // stray continuation, or C0/C1 (always overlong)
            if (b < 0xE0) return CONT1;
            if (b == 0xE0) return AFTER_E0;  // E0 80..9F would be overlong
            if (b == 0xED) return AFTER_ED;  // ED A0..BF would be a surrogate
            if (b < 0xF0) return CONT2;
            if (b == 0xF0) return AFTER_F0;  // F0 80..8F would be overlong
            if (b < 0xF4) return CONT3;
            if (b == 0xF4) return AFTER_F4;  // F4 90..BF would be beyond U+10FFFF
            return REJECT;
        case CONT1: return cont ? ACCEPT : REJECT;
        case CONT2: return cont ? CONT1 : REJECT;
        case CONT3: return cont ? CONT2 : REJECT;
        case AFTER_E0: return b >= 0xA0 && b <= 0xBF ? CONT1 : REJECT;
        case AFTER_ED: return b >= 0x80 && b <= 0x9F ? CONT1 : REJECT;
        case AFTER_F0: return b >= 0x90 && b <= 0xBF ? CONT2 : REJECT;
        case AFTER_F4: return b >= 0x80 && b <= 0x8F ? CONT2 : REJECT;
        default: return REJECT;
    }
}

struct Rows {
    uint64_t row[256];
    constexpr Rows() : row{} {
        for (int b = 0; b < 256; ++b)
            for (uint8_t s : kStates) row[b] |= uint64_t{next(s, b)} << s;
    }
};
constexpr Rows kRows;

// The next state; only the low six bits of a state are meaningful, which is
// all a 64-bit shift uses on the processors we know, so the mask costs nothing.
inline uint64_t step(uint64_t state, uint8_t b) noexcept { return kRows.row[b] >> (state & 63); }
}  // namespace dfa

// --- one 64-byte step --------------------------------------------------------

// The eight words of a step.
struct Words {
    uint64_t w[8];
    explicit Words(const uint8_t *p) noexcept {
        for (int k = 0; k < 8; ++k) w[k] = load_le64(p + 8 * k);
    }
    uint64_t high() const noexcept {
        uint64_t h = 0;
        for (int k = 0; k < 8; ++k) h |= w[k];
        return h & kHigh;
    }
};

// Bytes of a step's words that are not line ends, one in each byte lane for
// each such byte (lanes reach 8 at most).  cr_before is 0x80 when the byte
// before the step was '\r' and becomes so for the next step; crs gains bit 7
// of each byte after a '\r' (with cr_before, whether the step held one).  For ASCII steps (kAscii)
// the masking of bit 7 is left out.
template <bool kAscii>
inline uint64_t not_line_ends(const uint64_t (&w)[8], uint64_t &cr_before, uint64_t &crs) noexcept {
    constexpr uint64_t kNl = kOnes * '\n', kCr = kOnes * '\r';
    uint64_t lanes = 0;
    for (int k = 0; k < 8; ++k) {
        const uint64_t v = w[k];
        const uint64_t a = kAscii ? v : v & kLow7;
        // Bit 7 set where the byte is not '\n' (not '\r').
        uint64_t not_nl = (a ^ kNl) + kLow7;
        uint64_t not_cr = (a ^ kCr) + kLow7;
        if (!kAscii) not_nl |= v, not_cr |= v;
        const uint64_t cr = ~not_cr & kHigh;
        const uint64_t after_cr = (cr << 8) | cr_before;
        cr_before = cr >> 56;
        crs |= after_cr;
        // Every '\r' ends a line; a '\n' ends one unless a '\r' just did.
        lanes += ((not_cr & (not_nl | after_cr)) >> 7) & kOnes;
    }
    return lanes;
}

inline uint64_t sum_lanes(uint64_t lanes) noexcept { return (lanes * kOnes) >> 56; }

// Checks a step that holds at most two-byte characters on whole words.
// lead_before is 0x80 when the byte before the step opened a two-byte
// character.  Returns false when the step holds a lead of a longer
// character (the DFA then checks it); sets bad on a fault otherwise.
inline bool two_byte_step(const Words &s, uint64_t &lead_before, bool &bad) noexcept {
    uint64_t faults = 0, longer = 0, carry = lead_before;
    for (int k = 0; k < 8; ++k) {
        const uint64_t v = s.w[k];
        const uint64_t top = v & kHigh;
        const uint64_t lead = top & (v << 1);  // 11xxxxxx
        const uint64_t cont = top ^ lead;      // 10xxxxxx
        longer |= lead & (v << 2);             // 111xxxxx
        // Leads C0 and C1 are overlong: below 0xC2 with bit 7 masked off,
        // 0x42 and up carry into bit 7 (no further: 0x7F + 0x3E < 0x100).
        const uint64_t overlong = lead & ~((v & kLow7) + kOnes * 0x3E);
        // Continuations exactly after the leads.
        faults |= ((lead << 8) | carry) ^ cont;
        faults |= overlong;
        carry = lead >> 56;
    }
    if (longer) return false;
    lead_before = carry;
    bad = faults != 0;
    return true;
}

// Bit i set where byte i of the step has bit 7 set.
inline uint64_t high_byte_mask(const Words &s) noexcept {
    uint64_t m = 0;
    for (int k = 0; k < 8; ++k)
        m |= (((s.w[k] & kHigh) >> 7) * 0x0102040810204080ULL >> 56) << (8 * k);
    return m;
}

// Runs the DFA over the step from state, stepping over ASCII between
// characters; returns the state after it (REJECT stays).
inline uint64_t dfa_step(const uint8_t *p, const Words &s, uint64_t state) noexcept {
    const uint64_t high = high_byte_mask(s);
    int i = state ? 0 : std::countr_zero(high);  // the step holds a high byte when state is 0
    for (;;) {
        state = dfa::step(state, p[i]) & 63;
        ++i;
        if (state == dfa::ACCEPT) {
            if (i == 64) break;
            const uint64_t rest = high >> i;
            if (!rest) break;
            i += std::countr_zero(rest);
        } else if (state == dfa::REJECT || i == 64) {
            break;
        }
    }
    return state;
}

// Checks one step that holds a high byte or continues a character: true when
// it may be valid so far.
inline bool check_step(const uint8_t *p, const Words &s, uint8_t &state) noexcept {
    if (state == dfa::ACCEPT || state == dfa::CONT1) {
        uint64_t lead_before = state == dfa::CONT1 ? 0x80 : 0;
        bool bad = false;
        if (two_byte_step(s, lead_before, bad)) {
            state = lead_before ? dfa::CONT1 : dfa::ACCEPT;
            return !bad;
        }
    }
    state = static_cast<uint8_t>(dfa_step(p, s, state));
    return state != dfa::REJECT;
}

// --- the steps of a scan --------------------------------------------------

// The common cases, inline, each in one pass over the step's words that
// also says whether a byte has bit 7 set (the counts hold only where none
// has).  Line ends are counted as '\n' bytes, one in each byte lane for each
// byte that is not one.

// ASCII with LF line ends (most steps of most files): valid where the step
// holds no '\r'.
struct LfPass {
    uint64_t high = 0, not_cr = ~uint64_t{0}, not_nl = 0;
    explicit LfPass(const uint8_t *p) noexcept {
        constexpr uint64_t kNl = kOnes * '\n', kCr = kOnes * '\r';
        for (int k = 0; k < 8; ++k) {
            const uint64_t v = load_le64(p + 8 * k);
            high |= v;
            not_cr &= (v ^ kCr) + kLow7;
            not_nl += (((v ^ kNl) + kLow7) >> 7) & kOnes;
        }
        high &= kHigh;
    }
    bool valid() const noexcept { return !high && (not_cr & kHigh) == kHigh; }
};

// ASCII with CRLF line ends, or LF: valid where every '\r' is followed by a
// '\n', which then ends the line instead.  A '\r' that ends the step is
// counted here and the '\n' opening the next one not there (the pass
// after a '\r' is valid only if the step opens with '\n').
struct CrlfPass {
    uint64_t high = 0, lone_cr = 0, not_nl = 0, cr_after;
    CrlfPass(const uint8_t *p, uint64_t cr_before) noexcept : cr_after(cr_before) {
        constexpr uint64_t kNl = kOnes * '\n', kCr = kOnes * '\r';
        for (int k = 0; k < 8; ++k) {
            const uint64_t v = load_le64(p + 8 * k);
            high |= v;
            const uint64_t not_nl_here = (v ^ kNl) + kLow7;  // bit 7: not '\n'
            const uint64_t cr = kHigh - (v ^ kCr);           // bit 7: '\r'
            const uint64_t after_cr = (cr << 8) | cr_after;
            cr_after = cr >> 56;
            lone_cr |= after_cr & not_nl_here;
            not_nl += (not_nl_here >> 7) & kOnes;
        }
        high &= kHigh;
        cr_after &= 0x80;
    }
    bool valid() const noexcept { return !((high | lone_cr) & kHigh); }
    // The step's line ends, given the '\r' before it.
    uint64_t ends(uint64_t cr_before) const noexcept {
        return 64 - sum_lanes(not_nl) - (cr_before >> 7) + (cr_after >> 7);
    }
};

// What a scan carries from step to step besides the count.
enum class Text : uint8_t { lf, crlf, other };
struct Carry {
    uint64_t cr_before;  // 0x80 when the byte before was '\r'
    uint8_t state;       // the DFA's
    bool checking;       // no fault seen yet
    Text text;           // what the step before held: which pass to try first
};

// Line ends of a step that may hold bytes with bit 7 set: as '\n' bytes
// where the step holds no '\r' and follows none, else exactly.
inline uint64_t text_line_ends(const Words &s, Carry &k) noexcept {
    constexpr uint64_t kNl = kOnes * '\n', kCr = kOnes * '\r';
    uint64_t not_nl = 0, not_cr = ~uint64_t{0};
    for (int i = 0; i < 8; ++i) {
        const uint64_t v = s.w[i], a = v & kLow7;
        not_nl += (((((a ^ kNl) + kLow7) | v)) >> 7) & kOnes;
        not_cr &= ((a ^ kCr) + kLow7) | v;
    }
    if (!k.cr_before && (not_cr & kHigh) == kHigh) return 64 - sum_lanes(not_nl);
    uint64_t crs = 0;
    return 64 - sum_lanes(not_line_ends<false>(s.w, k.cr_before, crs));
}

// Any other step: its line ends.  Kept out of line, so that the compiler
// does not mix it with the common cases' few registers' worth of work.
PROBEWELL_NOINLINE uint64_t other_step(const uint8_t *c, Carry &k) noexcept {
    const Words s(c);
    if (s.high()) {
        const uint64_t ends = text_line_ends(s, k);
        if (k.checking) k.checking = check_step(c, s, k.state);
        k.text = Text::other;
        return ends;
    }
    // A character left open before the step needed a continuation here.
    if (k.state != dfa::ACCEPT) k.checking = false;
    uint64_t crs = 0;
    const uint64_t ends = 64 - sum_lanes(not_line_ends<true>(s.w, k.cr_before, crs));
    k.text = crs || k.cr_before ? Text::crlf : Text::lf;
    return ends;
}

void portable_scan(const uint8_t *p, size_t n, ScanState &st) noexcept {
    uint64_t terminators = st.terminators;
    Carry k{st.cr_carry << 7, st.utf8, !st.suspect, Text::lf};
    for (size_t off = 0; off < n; off += 64) {
        const uint8_t *c = p + off;
        // (A character left open before a step makes even ASCII wrong.)
        if (k.text == Text::lf && !k.cr_before && k.state == dfa::ACCEPT) {
            const LfPass pass(c);
            if (pass.valid()) {
                terminators += 64 - sum_lanes(pass.not_nl);
                continue;
            }
        } else if (k.text == Text::crlf && k.state == dfa::ACCEPT) {
            const CrlfPass pass(c, k.cr_before);
            if (pass.valid()) {
                terminators += pass.ends(k.cr_before);
                // Steps without any line end are common: the text stays CRLF
                // until a step that the pass cannot take says otherwise.
                k.cr_before = pass.cr_after;
                continue;
            }
        }
        terminators += other_step(c, k);
    }
    st.terminators = terminators;
    st.cr_carry = k.cr_before >> 7;
    st.utf8 = k.state;
    st.suspect = !k.checking;
}

}  // namespace

namespace detail {

bool utf8_steps(ScanState &st, const uint8_t *p, size_t n) noexcept {
    if (st.suspect) return false;
    uint8_t state = st.utf8;
    for (size_t off = 0; off < n; off += 64) {
        const Words s(p + off);
        if (!s.high() && state == dfa::ACCEPT) continue;
        if (!check_step(p + off, s, state)) {
            st.suspect = true;
            break;
        }
    }
    st.utf8 = state;
    return !st.suspect;
}

bool utf8_finish(ScanState &st) noexcept { return st.suspect || st.utf8 != dfa::ACCEPT; }

const Kernel portable_kernel = {"portable", portable_scan, utf8_finish};

}  // namespace detail
}  // namespace probewell
