#pragma once
// The MD5 block function of RFC 1321, shared by both digest classes.
#include <cstddef>
#include <cstdint>

namespace hostkit::crypto {

// Runs the MD5 compression over `blocks` consecutive 64-byte blocks.
void md5_compress(std::uint32_t state[4], const unsigned char *data, std::size_t blocks);

// The RFC 1321 update and final steps over a state, a 64-bit bit count (two words, low first)
// and a 64-byte pending buffer, as both classes keep them. The final step clears all three.
void md5_update(std::uint32_t state[4], std::uint32_t count[2], unsigned char buffer[64], const unsigned char *input,
                std::size_t length);
void md5_final(std::uint32_t state[4], std::uint32_t count[2], unsigned char buffer[64], unsigned char digest[16]);

inline constexpr std::uint32_t kMd5Init[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

}  // namespace hostkit::crypto
