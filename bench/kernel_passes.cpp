// Scans the first 256 KiB of a file with one kernel, PASSES times, in calls
// of 64 KiB: a program for counting a kernel's instructions.  Run it with
// PASSES 1 and 2 under an instruction counter (callgrind natively, or qemu's
// execution log for another processor): the difference is one pass, without
// the start-up.  bench_kernels.py --count builds and runs it.
//
//     kernel_passes KERNEL FILE PASSES
//     kernel_passes list            (the kernels this processor runs)
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "linescan.hpp"

int main(int argc, char **argv) {
    if (argc == 2 && std::string_view(argv[1]) == "list") {
        const char *names[16];
        const size_t n = probewell::kernel_names(names, 16);
        for (size_t i = 0; i < n; ++i) std::printf("%s\n", names[i]);
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s KERNEL FILE PASSES\n", argv[0]);
        return 2;
    }
    const probewell::Kernel *k = probewell::find_kernel(argv[1]);
    std::FILE *f = std::fopen(argv[2], "rb");
    if (!k || !f) {
        std::fprintf(stderr, "no kernel %s or no file %s\n", argv[1], argv[2]);
        return 2;
    }
    std::vector<uint8_t> bytes(256 << 10);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f) & ~size_t{63};
    std::fclose(f);
    // A fresh state each pass: the end of one pass and the start of the next
    // may cut a character, and a kernel stops checking after a fault.
    probewell::ScanState st;
    for (int pass = std::atoi(argv[3]); pass > 0; --pass) {
        st = probewell::ScanState{};
        for (size_t off = 0; off < n; off += 64 << 10) {
            const size_t len = n - off < (64 << 10) ? n - off : 64 << 10;
            k->scan(bytes.data() + off, len, st);
        }
    }
    std::printf("%llu %d %zu\n", static_cast<unsigned long long>(st.terminators), k->finish(st), n);
    return 0;
}
