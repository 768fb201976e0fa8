/*
 * Runs the CPUID instruction for a leaf on x86 builds and gives nullopt on builds for other
 * processors.
 */
#include "platform/device/processor.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace hostkit::platform::device {

std::optional<CpuidRegs> processor_id(std::uint32_t leaf) {
#if defined(__i386__) || defined(__x86_64__)
  CpuidRegs r;
  __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
  return r;
#else
  (void)leaf;
  return std::nullopt;
#endif
}

}  // namespace hostkit::platform::device
