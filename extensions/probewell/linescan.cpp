/*
 * Validates UTF-8 and counts line terminators in byte buffers, using whichever scanning kernel the
 * processor supports. utf8_first_error returns the index of the first invalid sequence, or
 * kNoError. The SSE2 kernel builds 64-bit masks of '\n' and '\r' for each 64-byte block and hands
 * blocks with high bytes to detail::utf8_steps. kAll lists kernels slowest first; best_kernel,
 * find_kernel and kernel_names all read it.
 */
#include "linescan.hpp"

#include <bit>
#include <cstring>

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(PROBEWELL_PORTABLE_ONLY)
#include <emmintrin.h>
#define PROBEWELL_X86_64 1
#endif

namespace probewell {

size_t utf8_first_error(const uint8_t *p, size_t n, bool at_eof) noexcept {
    size_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint8_t lo = 0x80, hi = 0xBF;
        // Lead bytes 0x80 to 0xC1 are either continuation bytes or overlong two-byte leads.
        if (b < 0xC2) return i;
        if (b < 0xE0) {
            len = 2;
        } else if (b < 0xF0) {
            len = 3;
            // E0 narrows the second byte to exclude overlong three-byte forms, and ED narrows it
            // to exclude surrogates.
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b < 0xF5) {
            len = 4;
            // F0 excludes overlong four-byte forms, and F4 caps the code point at U+10FFFF.
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        for (size_t k = 1; k < len; ++k) {
            // A truncated tail is an error only at end of input. For example, {0xE2, 0x82} with
            // n=2 gives 0 at EOF and kNoError otherwise, leaving the sequence for the next bytes.
            if (i + k >= n) return at_eof ? i : kNoError;
            const uint8_t c = p[i + k];
            if (c < lo || c > hi) return i;
            // Only the first continuation byte has a narrowed range.
            lo = 0x80;
            hi = 0xBF;
        }
        i += len;
    }
    return kNoError;
}

namespace {

#ifdef PROBEWELL_X86_64
// Every '\r' ends a line; a '\n' ends one unless a '\r' just did.
inline void count_line_ends(uint64_t &terminators, uint64_t &cr_carry, uint64_t nl,
                            uint64_t cr) noexcept {
    // cr<<1 marks the byte after each CR, and cr_carry marks bit 0 when the previous block ended
    // in CR. For "\r\n" in bits 0 and 1: cr=1, nl=2, nl&~2=0, so the count is 1.
    terminators += static_cast<uint64_t>(std::popcount(cr)) +
                   static_cast<uint64_t>(std::popcount(nl & ~((cr << 1) | cr_carry)));
    cr_carry = cr >> 63;
}

inline void count_masks(ScanState &st, uint64_t nl, uint64_t cr) noexcept {
    // A block with neither byte cannot end in CR, so the carry clears.
    if ((nl | cr) == 0)
        st.cr_carry = 0;
    else
        count_line_ends(st.terminators, st.cr_carry, nl, cr);
}

inline uint64_t mask16(__m128i v) noexcept {
    // The cast keeps the 16 bits unsigned so they shift cleanly into the 64-bit masks.
    return static_cast<uint32_t>(_mm_movemask_epi8(v)) & 0xFFFFu;
}

void sse2_scan(const uint8_t *p, size_t n, ScanState &st) noexcept {
    const __m128i vnl = _mm_set1_epi8('\n');
    const __m128i vcr = _mm_set1_epi8('\r');
    for (size_t off = 0; off < n; off += 64) {
        const uint8_t *c = p + off;
        uint64_t nl = 0, cr = 0, high = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 16 * k));
            // Collects the sign bits, so it is nonzero when any byte is 0x80 or above.
            high |= mask16(v);
            nl |= mask16(_mm_cmpeq_epi8(v, vnl)) << (16 * k);
            cr |= mask16(_mm_cmpeq_epi8(v, vcr)) << (16 * k);
        }
        // An ASCII-only block skips UTF-8 stepping unless st.utf8 is set from earlier blocks.
        if (high || st.utf8) detail::utf8_steps(st, c, 64);
        count_masks(st, nl, cr);
    }
}

const Kernel sse2_kernel = {"sse2", sse2_scan, detail::utf8_finish};
#endif

// Which kernels the processor runs.  The lookup kernels exist only where the
// build could compile them.
struct Entry {
    const Kernel *kernel;
    bool (*runs)() noexcept;
};

bool always() noexcept { return true; }
#ifdef PROBEWELL_HAVE_LOOKUP_KERNELS
// The build checked that the compiler provides these.  Some runtime libraries
// fill the processor model only when asked (not from a constructor of their
// own that runs before ours): without the init every feature reads false.
bool runs_ssse3() noexcept {
    static const bool ok = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return ok;
}
bool runs_avx2() noexcept {
    static const bool ok = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return ok;
}
bool runs_avx512() noexcept {
    static const bool ok = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") &&
                                                      __builtin_cpu_supports("avx512bw"));
    return ok;
}
bool runs_avx512vbmi() noexcept {
    // Builds on runs_avx512 and adds the VBMI and GFNI checks.
    static const bool ok =
        runs_avx512() && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
    return ok;
}
#endif

// Slowest first.
const Entry kAll[] = {
    {&detail::portable_kernel, always},
#ifdef PROBEWELL_X86_64
    {&sse2_kernel, always},
#endif
#ifdef PROBEWELL_HAVE_LOOKUP_KERNELS
    {&detail::ssse3_kernel, runs_ssse3},
    {&detail::avx2_kernel, runs_avx2},
    {&detail::avx512_kernel, runs_avx512},
    {&detail::avx512vbmi_kernel, runs_avx512vbmi},
#endif
#ifdef PROBEWELL_HAVE_NEON_KERNEL
    {&detail::neon_kernel, always},
#endif
};

}  // namespace

const Kernel *best_kernel() noexcept {
    // Computed on the first call only. Since kAll is slowest first, the last runnable entry wins.
    static const Kernel *const best = [] {
        const Kernel *k = &detail::portable_kernel;
        for (const Entry &e : kAll)
            if (e.runs()) k = e.kernel;
        return k;
    }();
    return best;
}

const Kernel *find_kernel(const char *name) noexcept {
    for (const Entry &e : kAll)
        if (std::strcmp(name, e.kernel->name) == 0) return e.runs() ? e.kernel : nullptr;
    return nullptr;
}

size_t kernel_names(const char **out, size_t cap) noexcept {
    size_t k = 0;
    for (const Entry &e : kAll)
        if (k < cap && e.runs()) out[k++] = e.kernel->name;
    return k;
}

}  // namespace probewell
