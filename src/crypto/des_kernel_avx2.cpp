// The bitsliced kernel for 256-bit AVX2 vectors, chosen at run time on processors that have them.
#include <cstddef>
#include <cstdint>

#include "crypto/des_fast.h"
#include "crypto/des_kernels.h"
#include "crypto/des_tables.h"

#if defined(__x86_64__) || defined(__i386__)

// Everything declared from here to the pop is built for AVX2: GCC takes the target pragma; clang
// ignores it and takes the target attribute on every function instead.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "crypto/des_bitslice.h"

namespace hostkit::crypto {
namespace {

using Vector256 = std::uint64_t __attribute__((vector_size(32)));

void run_avx2(const DesKey &key, unsigned char *out, const unsigned char *in, std::size_t batches, bool decrypt) {
  bitslice::run<Vector256>(key, out, in, batches, decrypt);
}

}  // namespace
}  // namespace hostkit::crypto
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace hostkit::crypto {
namespace {
bool has_avx2() { return __builtin_cpu_supports("avx2"); }
}  // namespace

const DesKernel kDesKernelAvx2{"avx2", 256, has_avx2, run_avx2};

}  // namespace hostkit::crypto

#endif
