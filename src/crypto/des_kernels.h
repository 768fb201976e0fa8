#pragma once
// The bitsliced kernels, each defined in a source of its own (built for its instruction set).
#include "crypto/des_fast.h"

namespace hostkit::crypto {

extern const DesKernel kDesKernelWord64;
extern const DesKernel kDesKernelVector128;
#if defined(__x86_64__) || defined(__i386__)
extern const DesKernel kDesKernelAvx2;
#endif

}  // namespace hostkit::crypto
