// Bitsliced kernels that every processor runs: 64-bit words, and 128-bit vectors (SSE2 on
// x86-64, the native vector unit or scalar code elsewhere).
#include <cstddef>
#include <cstdint>

#include "crypto/des_bitslice.h"
#include "crypto/des_kernels.h"

namespace hostkit::crypto {
namespace {

using Vector128 = std::uint64_t __attribute__((vector_size(16)));

bool always() { return true; }

void run_word64(const DesKey &key, unsigned char *out, const unsigned char *in, std::size_t batches, bool decrypt) {
  bitslice::run<std::uint64_t>(key, out, in, batches, decrypt);
}

void run_vector128(const DesKey &key, unsigned char *out, const unsigned char *in, std::size_t batches,
                   bool decrypt) {
  bitslice::run<Vector128>(key, out, in, batches, decrypt);
}

}  // namespace

const DesKernel kDesKernelWord64{"word64", 64, always, run_word64};
const DesKernel kDesKernelVector128{"vector128", 128, always, run_vector128};

}  // namespace hostkit::crypto
