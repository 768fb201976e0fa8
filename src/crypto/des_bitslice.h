#pragma once
// The bitsliced DES engine, written once for any word type V: a 64-bit integer or a GCC vector of
// 64-bit lanes. A batch holds 64 blocks per lane; after a 64 x 64 bit transpose per lane, word i
// holds bit i of every block, so the permutations IP, E, P and IP^-1 cost nothing and the S-boxes
// are Boolean circuits (multiplexer trees derived from the S-box tables at compile time).
//
// Each kernel source includes this header once, after choosing its instruction set; everything
// here has internal linkage so that code built for one instruction set never stands in for
// another's.
//
// Standard headers must be included by the kernel source before it changes the instruction set.
#include "crypto/des_fast.h"
#include "crypto/des_tables.h"

#if defined(__GNUC__)
#define HOSTKIT_DES_INLINE inline __attribute__((always_inline))
#else
#define HOSTKIT_DES_INLINE inline
#endif

namespace hostkit::crypto {
namespace {
namespace bitslice {

using Encrypt::CDesEncrypt;

template <class V>
constexpr std::size_t kLanes = sizeof(V) / 8;

template <class V>
HOSTKIT_DES_INLINE V splat(std::uint64_t m) {
  if constexpr (kLanes<V> == 1) {
    return m;
  } else {
    V v = {};
    return v + m;
  }
}

template <class V>
HOSTKIT_DES_INLINE V load(const unsigned char *p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  if constexpr (kLanes<V> == 1) {
    v = __builtin_bswap64(v);
  } else {
    for (std::size_t i = 0; i < kLanes<V>; ++i) v[i] = __builtin_bswap64(v[i]);
  }
#endif
  return v;
}

template <class V>
HOSTKIT_DES_INLINE void store(unsigned char *p, V v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  if constexpr (kLanes<V> == 1) {
    v = __builtin_bswap64(v);
  } else {
    for (std::size_t i = 0; i < kLanes<V>; ++i) v[i] = __builtin_bswap64(v[i]);
  }
#endif
  __builtin_memcpy(p, &v, sizeof v);
}

// a[c] bit r <- a[r] bit c, in every lane. Its own inverse.
template <class V>
HOSTKIT_DES_INLINE void transpose(V *a) {
  constexpr std::uint64_t kMasks[6] = {0x00000000FFFFFFFFull, 0x0000FFFF0000FFFFull, 0x00FF00FF00FF00FFull,
                                       0x0F0F0F0F0F0F0F0Full, 0x3333333333333333ull, 0x5555555555555555ull};
  int j = 32;
  for (int s = 0; s < 6; ++s, j >>= 1) {
    const V m = splat<V>(kMasks[s]);
    for (int k = 0; k < 64; ++k) {
      if (k & j) continue;
      V t = ((a[k] >> j) ^ a[k + j]) & m;
      a[k] ^= t << j;
      a[k + j] ^= t;
    }
  }
}

template <class V>
HOSTKIT_DES_INLINE V mux(V s, V a0, V a1) {
  return a0 ^ ((a0 ^ a1) & s);
}

// The 16 functions of two variables p and q, by truth table (bit 2*p + q set: true there).
template <class V>
HOSTKIT_DES_INLINE void two_variable_functions(V p, V q, V *f) {
  const V zero = splat<V>(0), ones = ~zero;
  f[0] = zero;
  f[1] = ~(p | q);
  f[2] = q & ~p;
  f[3] = ~p;
  f[4] = p & ~q;
  f[5] = ~q;
  f[6] = p ^ q;
  f[7] = ~(p & q);
  f[8] = p & q;
  f[9] = ~(p ^ q);
  f[10] = q;
  f[11] = ~f[4];
  f[12] = p;
  f[13] = ~f[2];
  f[14] = p | q;
  f[15] = ones;
}

// Output bit K of box J for inputs x[0..5] = b1..b6: leaves chosen by (b5, b6), then
// multiplexers on b4, b3, b2 and b1.
template <class V, int J, int K>
HOSTKIT_DES_INLINE V sbox_bit(const V *f, const V *x) {
  constexpr const auto &leaf = des_tables::kLeaves.id[J][K];
  V m1[8], m2[4], m3[2];
#pragma GCC unroll 8
  for (int h = 0; h < 8; ++h) m1[h] = mux(x[3], f[leaf[2 * h]], f[leaf[2 * h + 1]]);
#pragma GCC unroll 4
  for (int h = 0; h < 4; ++h) m2[h] = mux(x[2], m1[2 * h], m1[2 * h + 1]);
  m3[0] = mux(x[1], m2[0], m2[1]);
  m3[1] = mux(x[1], m2[2], m2[3]);
  return mux(x[0], m3[0], m3[1]);
}

// a ^= f(b, k) for box J: expansion, key, S-box J and P.
template <class V, int J>
HOSTKIT_DES_INLINE void feistel_box(V *__restrict a, const V *__restrict b, const std::uint64_t *k) {
  V x[6];
#pragma GCC unroll 6
  for (int t = 0; t < 6; ++t) x[t] = b[CDesEncrypt::E_Table[6 * J + t] - 1] ^ splat<V>(k[6 * J + t]);
  V f[16];
  two_variable_functions(x[4], x[5], f);
  a[des_tables::kPPosition.at[4 * J + 0]] ^= sbox_bit<V, J, 0>(f, x);
  a[des_tables::kPPosition.at[4 * J + 1]] ^= sbox_bit<V, J, 1>(f, x);
  a[des_tables::kPPosition.at[4 * J + 2]] ^= sbox_bit<V, J, 2>(f, x);
  a[des_tables::kPPosition.at[4 * J + 3]] ^= sbox_bit<V, J, 3>(f, x);
}

template <class V>
__attribute__((noinline)) void feistel(V *__restrict a, const V *__restrict b, const std::uint64_t *k) {
  feistel_box<V, 0>(a, b, k);
  feistel_box<V, 1>(a, b, k);
  feistel_box<V, 2>(a, b, k);
  feistel_box<V, 3>(a, b, k);
  feistel_box<V, 4>(a, b, k);
  feistel_box<V, 5>(a, b, k);
  feistel_box<V, 6>(a, b, k);
  feistel_box<V, 7>(a, b, k);
}

// Sixteen rounds on the halves p (left) and q (right). Encryption updates p, q, p, ... with round
// keys 1 to 16; decryption q, p, q, ... with round keys 16 to 1. Either way the halves end where
// the bit-array procedure leaves them, unexchanged.
template <class V>
HOSTKIT_DES_INLINE void rounds(V *p, V *q, const std::uint64_t (*masks)[48], bool decrypt) {
  for (int s = 0; s < 16; ++s) {
    int r = decrypt ? 15 - s : s;
    if (((s & 1) == 0) != decrypt)
      feistel<V>(p, q, masks[r]);
    else
      feistel<V>(q, p, masks[r]);
  }
}

template <class V>
void run(const DesKey &key, unsigned char *out, const unsigned char *in, std::size_t batches, bool decrypt) {
  constexpr std::size_t kStride = sizeof(V);  // bytes of one row of the batch
  for (std::size_t n = 0; n < batches; ++n, in += 64 * kStride, out += 64 * kStride) {
    V blk[64];
    for (int r = 0; r < 64; ++r) blk[r] = load<V>(in + r * kStride);
    transpose(blk);
    V l[32], r[32];
    for (int i = 0; i < 32; ++i) {
      l[i] = blk[CDesEncrypt::IP_Table[i] - 1];
      r[i] = blk[CDesEncrypt::IP_Table[32 + i] - 1];
    }
    rounds<V>(l, r, key.masks[0], decrypt);
    if (key.triple) {
      // IP^-1 then IP between the three passes cancel out.
      rounds<V>(l, r, key.masks[1], !decrypt);
      rounds<V>(l, r, key.masks[0], decrypt);
    }
    for (int i = 0; i < 64; ++i) {
      int s = CDesEncrypt::IPR_Table[i] - 1;
      blk[i] = s < 32 ? l[s] : r[s - 32];
    }
    transpose(blk);
    for (int r = 0; r < 64; ++r) store<V>(out + r * kStride, blk[r]);
  }
}

}  // namespace bitslice
}  // namespace
}  // namespace hostkit::crypto
