// The reader's scan kernels against a plain reference, without the
// interpreter: built and run by .ci/kernels-cross natively and, cross-built,
// under user-mode emulation (ARM64, and s390x for a big-endian processor).
//
//     exactness [--kernel NAME]... [--rounds N]
//
// For every kernel the processor runs (or those named) it feeds streams in
// calls of whole 64-byte steps, zero-padded at the end as the reader pads a
// file, and compares after every call the line ends counted and whether the
// UTF-8 check has refused something, and at the end the kernel's verdict:
//   - every piece (line ends, characters at the edges of their ranges, and
//     faults) at every offset of a stream long enough for the vector kernels'
//     single steps and 256-byte groups, in ASCII, two-, three- and four-byte
//     text, with text after it and at the stream's end, fed in one call and
//     64 bytes a call;
//   - every pair of a lead byte and the byte after it, followed by each of a
//     few bytes, on both sides of a step boundary;
//   - long runs of line ends (lane counters that must not overflow);
//   - random text with random mutations, fed in calls of random sizes.
// Prints one line a kernel and exits 1 at the first difference.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "linescan.hpp"

namespace {

using probewell::Kernel;
using probewell::ScanState;
using Bytes = std::string;

// --- the reference -----------------------------------------------------------

// Line ends up to each position, and where a strict UTF-8 decoder first
// becomes sure of a fault: the index of the byte it refuses (npos if none).
struct Reference {
    std::vector<uint64_t> ends;  // ends[i]: line ends in bytes [0, i)
    size_t refused = std::string::npos;
    bool open_at_end = false;  // the stream ends inside a character
};

// Decodes the character at i: its length, or 0 with *at the byte refused.
size_t decode(const Bytes &s, size_t i, size_t *at, bool *open) {
    const auto b = static_cast<uint8_t>(s[i]);
    size_t len;
    uint32_t cp;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0)
        len = 2, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0)
        len = 3, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0)
        len = 4, cp = b & 0x07;
    else
        return *at = i, 0;
    for (size_t k = 1; k < len; ++k) {
        if (i + k == s.size()) return *open = true, 0;
        const auto c = static_cast<uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) return *at = i + k, 0;
        cp = cp << 6 | (c & 0x3F);
        // Refused as soon as the bytes so far cannot start a valid character.
        const int shift = 6 * static_cast<int>(len - 1 - k);
        const uint32_t lo = cp << shift, hi = lo | ((1u << shift) - 1);
        const uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (hi < min || lo > 0x10FFFF || (lo >= 0xD800 && hi <= 0xDFFF)) return *at = i + k, 0;
    }
    // C0, C1 and F5..F7 are refused on sight, before their continuations.
    return len;
}

Reference reference(const Bytes &s) {
    Reference r;
    r.ends.assign(s.size() + 1, 0);
    for (size_t i = 0; i < s.size(); ++i) {
        const bool end = s[i] == '\r' || (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'));
        r.ends[i + 1] = r.ends[i] + end;
    }
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        if ((b >= 0xC0 && b < 0xC2) || b >= 0xF5) {
            r.refused = i;
            break;
        }
        size_t at = 0;
        bool open = false;
        const size_t len = decode(s, i, &at, &open);
        if (open) {
            r.open_at_end = true;
            break;
        }
        if (!len) {
            r.refused = at;
            break;
        }
        i += len;
    }
    return r;
}

// --- feeding a kernel --------------------------------------------------------

const char *g_kernel = "";
std::string g_case;
long g_checked = 0;

[[noreturn]] void fail(const char *what, size_t fed, uint64_t got, uint64_t want) {
    std::printf("FAIL %s: %s after %zu bytes: got %llu, want %llu\n  case: %s\n", g_kernel, what,
                fed, static_cast<unsigned long long>(got), static_cast<unsigned long long>(want),
                g_case.c_str());
    std::exit(1);
}

// Feeds s, zero-padded to whole steps, in calls of the given sizes (whole
// steps; the last call takes the rest) and checks after every call.
void feed(const Kernel &k, Bytes s, const std::vector<size_t> &calls) {
    s.resize((s.size() + 63) / 64 * 64, '\0');
    const Reference ref = reference(s);
    // 64-byte alignment as the reader's block has it at worst (16 past a page).
    std::vector<uint8_t> buf(16 + s.size());
    std::copy(s.begin(), s.end(), buf.begin() + 16);
    const uint8_t *p = buf.data() + 16;
    ScanState st;
    size_t fed = 0;
    for (size_t c = 0; fed < s.size(); ++c) {
        const size_t n = c < calls.size() ? std::min(calls[c], s.size() - fed) : s.size() - fed;
        k.scan(p + fed, n, st);
        fed += n;
        if (st.terminators != ref.ends[fed]) fail("line ends", fed, st.terminators, ref.ends[fed]);
        // A fault must be reported once the byte after the one refused is
        // in (the vector kernels judge each byte with the one before it),
        // and never before the refused byte is.
        if (st.suspect && (ref.refused == std::string::npos || fed <= ref.refused))
            fail("refused too early", fed, 1, 0);
        if (!st.suspect && ref.refused != std::string::npos && fed > ref.refused + 1)
            fail("fault not seen", fed, 0, 1);
    }
    const bool bad = ref.refused != std::string::npos || ref.open_at_end;
    if (k.finish(st) != bad) fail("verdict", fed, k.finish(st), bad);
    ++g_checked;
}

void feed_whole_and_by_step(const Kernel &k, const Bytes &s) {
    feed(k, s, {});
    feed(k, s, std::vector<size_t>(s.size() / 64 + 1, 64));
}

// --- the cases ---------------------------------------------------------------

const char *const kPieces[] = {
    // line ends
    "\n", "\r", "\r\n", "\n\r", "\r\r\n\n",
    // characters at the edges of their ranges
    "\xC2\x80", "\xDF\xBF", "\xC3\xA9", "\xE0\xA0\x80", "\xE2\x82\xAC", "\xED\x9F\xBF",
    "\xEE\x80\x80", "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF3\xBF\xBF\xBF", "\xF4\x8F\xBF\xBF",
    // faults
    "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xC2", "\xC2\xC2\x80", "\xC3\xA9\xA9", "\xDF",
    "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xE2\x82", "\xE2\x82\xAC\x80",
    "\xF0\x8F\xBF\xBF", "\xF0\x9F\x98", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
    "\xF8\x88\x80\x80\x80", "\xFE", "\xFF", "\xE2\x28\xA1", "\xF0\x28\x8C\xBC"};

// Background text: ASCII lines, accented, three-byte and four-byte.
const char *const kBackgrounds[] = {
    "id;name;12,5\n",
    "caf\xC3\xA9;gr\xC3\xB6\xC3\x9F"
    "e;\xC3\xA0\n",
    "\xE2\x80\x9C"
    "x\xE2\x80\x9D;\xE4\xB8\xAD\xE6\x96\x87\r\n",
    "\xF0\x9F\x98\x80;\xC3\xA9\xE2\x82\xAC\n",
};

size_t char_len(uint8_t b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

// bg repeated up to exactly n bytes, cut at a character boundary and the rest
// filled with 'x'.
Bytes text_of(const std::string &bg, size_t n) {
    Bytes out;
    size_t i = 0;
    while (out.size() + char_len(static_cast<uint8_t>(bg[i])) <= n) {
        const size_t len = char_len(static_cast<uint8_t>(bg[i]));
        out.append(bg, i, len);
        i = (i + len) % bg.size();
    }
    out.append(n - out.size(), 'x');
    return out;
}

// One single step, two groups of four and single steps again, whatever a
// call's first step is.
constexpr size_t kLength = 64 * 11;

void every_piece_at_every_offset(const Kernel &k) {
    for (const char *bg : kBackgrounds)
        for (const char *piece : kPieces)
            for (size_t at = 0; at + std::strlen(piece) <= kLength; ++at) {
                const Bytes head = text_of(bg, at);
                const Bytes tail = text_of(bg, kLength - at - std::strlen(piece));
                g_case = "piece at " + std::to_string(at);
                feed_whole_and_by_step(k, head + piece + tail);
                g_case += " at the end";
                feed_whole_and_by_step(k, head + piece);
            }
}

void every_lead_and_next_byte(const Kernel &k) {
    const char kThen[] = {'\x80', '\xBF', 'a'};
    for (size_t at : {size_t{30}, size_t{62}, size_t{63}, size_t{64 * 5 - 1}})
        for (int lead = 0; lead < 256; ++lead)
            for (int next = 0; next < 256; ++next)
                for (char then : kThen) {
                    Bytes s = text_of(kBackgrounds[0], at);
                    s += static_cast<char>(lead);
                    s += static_cast<char>(next);
                    s.append(2, then);
                    s += text_of(kBackgrounds[1], 64 * 6 - s.size());
                    g_case = "lead " + std::to_string(lead) + " next " + std::to_string(next) +
                             " then " + std::to_string(static_cast<uint8_t>(then)) + " at " +
                             std::to_string(at);
                    feed(k, s, {});
                }
}

void long_runs_of_line_ends(const Kernel &k) {
    for (const char *unit : {"\n", "\r", "\r\n", "\n\r", "\r\r\n"}) {
        Bytes s;
        while (s.size() < 70000) s += unit;
        g_case = std::string("a run of ") + (unit[0] == '\n' ? "LF..." : "CR...");
        feed(k, s, {});
        feed(k, s, {64 * 3, 64 * 1000});
    }
}

void random_mutations(const Kernel &k, int rounds) {
    const char *const pieces[] = {"a",
                                  ";",
                                  "\n",
                                  "\r",
                                  "\r\n",
                                  "\xC3\xA9",
                                  "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80",
                                  "\xED\x9F\xBF",
                                  "1",
                                  "\xEE\x80\x80",
                                  "\xF4\x8F\xBF\xBF",
                                  "word "};
    std::mt19937_64 rng(7);
    for (int r = 0; r < rounds; ++r) {
        Bytes s;
        const size_t len = rng() % 1500;
        while (s.size() < len) s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        for (int m = static_cast<int>(rng() % 4); m > 0 && !s.empty(); --m) {
            const size_t at = rng() % s.size();
            const char b = static_cast<char>(rng() % 3 ? 0x80 + rng() % 0x80 : rng() % 0x100);
            switch (rng() % 3) {
                case 0: s[at] = b; break;
                case 1: s.insert(s.begin() + static_cast<long>(at), b); break;
                default: s.erase(at, 1);
            }
        }
        std::vector<size_t> calls;
        for (size_t total = 0; total < s.size(); total += calls.back())
            calls.push_back(64 * (1 + rng() % 9));
        g_case = "random round " + std::to_string(r);
        feed(k, s, calls);
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> wanted;
    int rounds = 20000;
    for (int a = 1; a < argc; ++a) {
        if (!std::strcmp(argv[a], "--kernel") && a + 1 < argc) {
            wanted.push_back(argv[++a]);
        } else if (!std::strcmp(argv[a], "--rounds") && a + 1 < argc) {
            rounds = std::atoi(argv[++a]);
        } else {
            std::fprintf(stderr, "usage: %s [--kernel NAME]... [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    const char *names[16];
    const size_t nk = probewell::kernel_names(names, 16);
    if (wanted.empty()) wanted.assign(names, names + nk);
    std::printf("kernels this processor runs:");
    for (size_t i = 0; i < nk; ++i) std::printf(" %s", names[i]);
    std::printf("\n");
    for (const std::string &name : wanted) {
        const Kernel *k = probewell::find_kernel(name.c_str());
        if (!k) {
            std::printf("FAIL: no kernel %s on this processor\n", name.c_str());
            return 1;
        }
        g_kernel = k->name;
        g_checked = 0;
        every_piece_at_every_offset(*k);
        every_lead_and_next_byte(*k);
        long_runs_of_line_ends(*k);
        random_mutations(*k, rounds);
        std::printf("ok %s: %ld streams\n", k->name, g_checked);
    }
    return 0;
}
