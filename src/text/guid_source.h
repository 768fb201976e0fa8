#pragma once
// Where NewGuid takes its random bytes from. The system's generator serves; tests put a failing
// source in its place to check what NewGuid returns when no identifier can be made.
#include <cstddef>

namespace hostkit::text {

// Fills size bytes; false when no random bytes could be had.
using RandomFill = bool (*)(void *buffer, std::size_t size);

// The kernel's generator (getrandom).
bool system_random_fill(void *buffer, std::size_t size);

// Replaces the source and returns the previous one.
RandomFill set_guid_random_source(RandomFill fill);

}  // namespace hostkit::text
