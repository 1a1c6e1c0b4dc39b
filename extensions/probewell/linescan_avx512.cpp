// AVX-512BW kernel, compiled with -mavx512f -mavx512bw and chosen at run time.
#include "linescan_avx512.hpp"

namespace probewell::detail {
const Kernel avx512_kernel = {"avx512", lookup_scan<Avx512>, lookup_finish<Avx512>};
}
