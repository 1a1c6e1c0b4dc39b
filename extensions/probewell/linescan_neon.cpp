// NEON kernel for ARM64: four 16-byte vectors per 64-byte step.  NEON is part
// of every ARM64 processor, so this file needs no flags and the kernel no
// run-time check; it is the default there.  The build defines
// PROBEWELL_HAVE_NEON_KERNEL when it builds this file for ARM64.
//
// The UTF-8 check is the lookup kernels' (linescan_lookup.hpp), which follows
// Keiser and Lemire, "Validating UTF-8 In Less Than One Instruction Per Byte"
// (2021): three nibble-indexed 16-entry tables whose AND flags the faults of
// each pair of bytes.  NEON's table lookup (TBL) takes the place of the x86
// byte shuffle, and NEON shifts single bytes, so the high nibble needs no
// mask.
#ifdef PROBEWELL_HAVE_NEON_KERNEL
#include <arm_neon.h>

#include "linescan_lookup.hpp"

namespace probewell {
namespace {

struct Neon {
    using vec = uint8x16_t;
    static constexpr int width = 16;
    // Written out, four steps of four vectors and their reloads need more than
    // NEON's 32 registers hold; the loop costs three instructions a step.
    static constexpr bool kUnrolledSteps = false;
    // Unaligned loads are as cheap as the byte extraction, and the loads go to
    // the load units while the vector units are the busy ones.
    static constexpr bool kReloadAll = true;

    static vec load(const uint8_t *p) noexcept { return vld1q_u8(p); }
    static void store(uint8_t *p, vec v) noexcept { vst1q_u8(p, v); }
    static vec table(const uint8_t *t) noexcept { return vld1q_u8(t); }
    static vec zero() noexcept { return vdupq_n_u8(0); }
    static vec splat(uint8_t c) noexcept { return vdupq_n_u8(c); }
    static vec bit_and(vec a, vec b) noexcept { return vandq_u8(a, b); }
    static vec bit_or(vec a, vec b) noexcept { return vorrq_u8(a, b); }
    static vec bit_xor(vec a, vec b) noexcept { return veorq_u8(a, b); }
    static vec subs(vec a, vec b) noexcept { return vqsubq_u8(a, b); }
    static vec max(vec a, vec b) noexcept { return vmaxq_u8(a, b); }
    static vec high_nibble(vec v, vec) noexcept { return vshrq_n_u8(v, 4); }
    // Indices 16 and up give 0, as the x86 shuffle gives for indices with bit
    // 7 set: the tables are only ever indexed by a nibble.
    static vec lookup(vec table, vec idx) noexcept { return vqtbl1q_u8(table, idx); }
    static vec lookup_low(vec table, vec v, vec low4) noexcept {
        return vqtbl1q_u8(table, vandq_u8(v, low4));
    }
    // Byte i of the result is input[i - N], reaching into prev for i < N.
    template <int N>
    static vec prev_bytes(vec input, vec prev) noexcept {
        return vextq_u8(prev, input, 16 - N);
    }
    // One more in each lane of counts where a line ends: at every '\r', and
    // at a '\n' unless the byte before it is a '\r' (equal bytes are all ones).
    static vec add_line_ends(vec counts, vec input, vec b1, vec nl, vec cr) noexcept {
        const vec lone_nl = vbicq_u8(vceqq_u8(input, nl), vceqq_u8(b1, cr));
        return vsubq_u8(counts, vorrq_u8(vceqq_u8(input, cr), lone_nl));
    }
    // At most 16 lanes of 255: the widening sum cannot overflow.
    static uint64_t sum_bytes(vec v) noexcept { return vaddlvq_u8(v); }
    static bool any_high_bit(vec v) noexcept { return vmaxvq_u8(v) >= 0x80; }
    static bool any_nonzero(vec v) noexcept { return vmaxvq_u32(vreinterpretq_u32_u8(v)) != 0; }
};

}  // namespace

namespace detail {
const Kernel neon_kernel = {"neon", lookup_scan<Neon>, lookup_finish<Neon>};
}

}  // namespace probewell
#endif
