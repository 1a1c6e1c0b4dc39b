// Times the reader's scan kernels without the interpreter, built by
// bench_kernels.py against one source tree of extensions/probewell.
//
//     kernel_timing ROUNDS FILE...
//
// For every kernel the processor runs and every file it prints two figures in
// nanoseconds a byte, each the least over ROUNDS rounds:
//   cached  the first 256 KiB scanned again and again from the cache, in
//           1 MiB calls as the module makes them: the kernel's own work;
//   read    the whole file read with pread into one 1 MiB buffer and scanned
//           block by block, as the module reads (the file in the page cache).
// and the line count and verdict, which must agree between kernels.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "linescan.hpp"

namespace {

using probewell::Kernel;
using probewell::ScanState;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct File {
    const char *name;
    int fd;
    std::vector<uint8_t> bytes;  // whole 64-byte steps only
};

constexpr size_t kBlock = 1 << 20;
constexpr size_t kCached = 256 << 10;

double cached_ns(const Kernel &k, const File &f) {
    // A fresh state each pass: the byte-at-a-time kernels stop checking after
    // a refusal, which the pass's end cutting a character short would cause.
    const size_t n = std::min(kCached, f.bytes.size());
    const double t0 = now();
    for (int i = 0; i < 16; ++i) {
        ScanState st;
        k.scan(f.bytes.data(), n, st);
    }
    return (now() - t0) / (16.0 * static_cast<double>(n)) * 1e9;
}

double read_ns(const Kernel &k, const File &f, std::vector<uint8_t> &buf, ScanState &st) {
    const size_t size = f.bytes.size();
    const double t0 = now();
    for (size_t off = 0; off < size; off += kBlock) {
        const size_t n = std::min(kBlock, size - off);
        if (pread(f.fd, buf.data(), n, static_cast<off_t>(off)) != static_cast<ssize_t>(n)) {
            std::perror(f.name);
            std::exit(2);
        }
        k.scan(buf.data(), n, st);
    }
    return (now() - t0) / static_cast<double>(size) * 1e9;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROUNDS FILE...\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<File> files;
    for (int a = 2; a < argc; ++a) {
        File f{argv[a], open(argv[a], O_RDONLY), {}};
        if (f.fd < 0) {
            std::perror(argv[a]);
            return 2;
        }
        const off_t size = lseek(f.fd, 0, SEEK_END) & ~off_t{63};
        f.bytes.resize(static_cast<size_t>(size));
        if (pread(f.fd, f.bytes.data(), f.bytes.size(), 0) != static_cast<ssize_t>(size)) {
            std::perror(argv[a]);
            return 2;
        }
        files.push_back(std::move(f));
    }
    const char *names[16];
    const size_t nk = probewell::kernel_names(names, 16);
    std::vector<double> cached(nk * files.size(), 1e9), read(nk * files.size(), 1e9);
    std::vector<uint8_t> buf(kBlock);
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < nk; ++k)
            for (size_t f = 0; f < files.size(); ++f) {
                const Kernel &kernel = *probewell::find_kernel(names[k]);
                const size_t i = k * files.size() + f;
                cached[i] = std::min(cached[i], cached_ns(kernel, files[f]));
                ScanState st;
                read[i] = std::min(read[i], read_ns(kernel, files[f], buf, st));
                if (r == 0)
                    std::printf("lines %s %s %llu %d\n", names[k], files[f].name,
                                static_cast<unsigned long long>(st.terminators),
                                kernel.finish(st) ? 1 : 0);
            }
    for (size_t k = 0; k < nk; ++k)
        for (size_t f = 0; f < files.size(); ++f)
            std::printf("time %s %s %.5f %.5f\n", names[k], files[f].name,
                        cached[k * files.size() + f], read[k * files.size() + f]);
    return 0;
}
