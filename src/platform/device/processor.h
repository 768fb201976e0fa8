#pragma once
// The processor's identification instruction.
#include <cstdint>
#include <optional>

#include "platform/device/backend.h"

namespace hostkit::platform::device {

// The registers that the instruction leaves for a leaf (sub-leaf 0), exactly as the processor
// answers, also for leaves above the highest it reports; nullopt on processors without it.
std::optional<CpuidRegs> processor_id(std::uint32_t leaf);

}  // namespace hostkit::platform::device
