#pragma once
// Reproducible test data: the same seed gives the same bytes in every run.
#include <cstddef>
#include <random>
#include <vector>

namespace hostkit::test {

inline std::vector<unsigned char> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> v(n);
  for (auto &b : v) b = static_cast<unsigned char>(rng());
  return v;
}

}  // namespace hostkit::test
