#pragma once
// Tables of the fast DES path, computed at compile time from the published tables of
// Encrypt::CDesEncrypt, with the library's bit order: bit n of a block is bit n % 8 of byte n / 8,
// which is bit n of the block read as a little-endian 64-bit word.
#include <cstdint>

#include <hostkit/crypto.h>

namespace hostkit::crypto::des_tables {

using Encrypt::CDesEncrypt;

// The S-box value for six input bits b1..b6 given as bits 0..5 of x (b1 in bit 0).
constexpr int sbox_value(int box, int x) {
  int b1 = x & 1, b2 = (x >> 1) & 1, b3 = (x >> 2) & 1, b4 = (x >> 3) & 1, b5 = (x >> 4) & 1, b6 = (x >> 5) & 1;
  return CDesEncrypt::S_Box[box][2 * b1 + b6][8 * b2 + 4 * b3 + 2 * b4 + b5];
}

// Where bit k of the output of box j (the library unpacks S-box values least significant bit
// first) lands after the permutation P: the position m with P[m] - 1 == 4j + k.
// (Plain arrays inside structs: indexing them calls no function, which matters to the kernels
// built for other instruction sets.)
struct PPosition {
  int at[32];
};
constexpr PPosition make_p_position() {
  PPosition pos{};
  for (int m = 0; m < 32; ++m) pos.at[CDesEncrypt::P_Table[m] - 1] = m;
  return pos;
}
inline constexpr PPosition kPPosition = make_p_position();

// Combined S-box and P tables: sp[j][x] is f's contribution of box j for input bits x.
struct SPTables {
  std::uint32_t box[8][64];
};
constexpr SPTables make_sp() {
  SPTables sp{};
  for (int j = 0; j < 8; ++j)
    for (int x = 0; x < 64; ++x) {
      int v = sbox_value(j, x);
      std::uint32_t word = 0;
      for (int k = 0; k < 4; ++k)
        if ((v >> k) & 1) word |= std::uint32_t{1} << kPPosition.at[4 * j + k];
      sp.box[j][x] = word;
    }
  return sp;
}
inline constexpr SPTables kSP = make_sp();

// A 64-bit permutation applied byte by byte: lut[k][b] is the output for byte k equal to b and
// every other byte zero.
struct ByteLut {
  std::uint64_t byte[8][256];
};
template <int N>
constexpr ByteLut make_permutation_lut(const char (&table)[N]) {
  ByteLut lut{};
  for (int i = 0; i < N; ++i) {
    int src = table[i] - 1;
    for (int b = 0; b < 256; ++b)
      if ((b >> (src & 7)) & 1) lut.byte[src >> 3][b] |= std::uint64_t{1} << i;
  }
  return lut;
}
inline constexpr ByteLut kIPLut = make_permutation_lut(CDesEncrypt::IP_Table);
inline constexpr ByteLut kIPRLut = make_permutation_lut(CDesEncrypt::IPR_Table);
// The key schedule's permuted choices: PC-1 of the 64 key bits, PC-2 of C (bits 0..27) and D
// (bits 28..55) side by side.
inline constexpr ByteLut kPC1Lut = make_permutation_lut(CDesEncrypt::PC1_Table);
inline constexpr ByteLut kPC2Lut = make_permutation_lut(CDesEncrypt::PC2_Table);

// Bitsliced S-boxes as multiplexer trees. The 64 entries of an output bit split into 16 leaves of
// four by (b5, b6); each leaf is one of the 16 functions of two variables, numbered by its truth
// table (bit 2*b5 + b6). leaf[j][k][g] is that number for output bit k of box j and
// g = 8*b1 + 4*b2 + 2*b3 + b4.
struct Leaves {
  std::uint8_t id[8][4][16];
};
constexpr Leaves make_leaves() {
  Leaves leaf{};
  for (int j = 0; j < 8; ++j)
    for (int k = 0; k < 4; ++k)
      for (int g = 0; g < 16; ++g) {
        int id = 0;
        for (int t = 0; t < 4; ++t) {
          int b1 = (g >> 3) & 1, b2 = (g >> 2) & 1, b3 = (g >> 1) & 1, b4 = g & 1;
          int b5 = (t >> 1) & 1, b6 = t & 1;
          int x = b1 | b2 << 1 | b3 << 2 | b4 << 3 | b5 << 4 | b6 << 5;
          if ((sbox_value(j, x) >> k) & 1) id |= 1 << t;
        }
        leaf.id[j][k][g] = static_cast<std::uint8_t>(id);
      }
  return leaf;
}
inline constexpr Leaves kLeaves = make_leaves();

}  // namespace hostkit::crypto::des_tables
