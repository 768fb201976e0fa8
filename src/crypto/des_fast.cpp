// Des_Go and the table-driven DES engine; dispatch to the bitsliced kernels.
#include "crypto/des_fast.h"

#include <climits>
#include <cstring>

#include <hostkit/crypto.h>

#include "crypto/des_kernels.h"
#include "crypto/des_tables.h"

namespace hostkit::crypto {
namespace {

using des_tables::kSP;

std::uint64_t load_le64(const unsigned char *p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

void store_le64(unsigned char *p, std::uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, 8);
}

std::uint64_t permute(const des_tables::ByteLut &lut, std::uint64_t w) {
  std::uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v |= lut.byte[k][(w >> (8 * k)) & 0xFF];
  return v;
}

std::uint32_t rotl32(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// f(r, k): the expansion takes bits 4j-1 .. 4j+4 of r (modulo 32) for box j, which are bits
// 4j .. 4j+5 of r rotated left by one (even boxes, counting from 0) and bits 4j-4 .. 4j+1 of r
// rotated right by three (odd boxes).
inline std::uint32_t f_table(std::uint32_t r, std::uint32_t even_key, std::uint32_t odd_key) {
  std::uint32_t u = rotl32(r, 1) ^ even_key;
  std::uint32_t v = rotl32(r, 29) ^ odd_key;
  return kSP.box[0][u & 63] | kSP.box[2][(u >> 8) & 63] | kSP.box[4][(u >> 16) & 63] | kSP.box[6][(u >> 24) & 63] |
         kSP.box[1][v & 63] | kSP.box[3][(v >> 8) & 63] | kSP.box[5][(v >> 16) & 63] | kSP.box[7][(v >> 24) & 63];
}

inline void table_rounds(std::uint32_t &l, std::uint32_t &r, const std::uint32_t *even, const std::uint32_t *odd,
                         bool decrypt) {
  if (!decrypt) {
    for (int i = 0; i < 16; i += 2) {
      l ^= f_table(r, even[i], odd[i]);
      r ^= f_table(l, even[i + 1], odd[i + 1]);
    }
  } else {
    for (int i = 15; i > 0; i -= 2) {
      r ^= f_table(l, even[i], odd[i]);
      l ^= f_table(r, even[i - 1], odd[i - 1]);
    }
  }
}

const DesKernel *const kKernels[] = {
#if defined(__x86_64__) || defined(__i386__)
    &kDesKernelAvx2,
#endif
    &kDesKernelVector128,
    &kDesKernelWord64,
};

}  // namespace

// The key schedule of the bit-array procedure on words: bit i of a word is element i of its bit
// array. RotateL moves element 0 to the end, which is a right rotation of the 28-bit word.
void des_round_keys(const char key[8], std::uint64_t round_keys[16]) {
  const std::uint64_t cd = permute(des_tables::kPC1Lut, load_le64(reinterpret_cast<const unsigned char *>(key)));
  constexpr std::uint32_t kMask28 = (1u << 28) - 1;
  std::uint32_t c = static_cast<std::uint32_t>(cd) & kMask28, d = static_cast<std::uint32_t>(cd >> 28) & kMask28;
  for (int i = 0; i < 16; ++i) {
    int s = Encrypt::CDesEncrypt::LOOP_Table[i];
    c = ((c >> s) | (c << (28 - s))) & kMask28;
    d = ((d >> s) | (d << (28 - s))) & kMask28;
    round_keys[i] = permute(des_tables::kPC2Lut, c | static_cast<std::uint64_t>(d) << 28);
  }
}

void des_prepare_key(DesKey &key, const char *bytes, int length, bool with_masks) {
  // As SetKey: the first min(length, 16) bytes, completed with zeros; a negative length or a null
  // key is an all-zero key; more than 8 bytes selects triple DES.
  char buffer[16] = {};
  int copied = bytes == nullptr || length < 0 ? 0 : (length > 16 ? 16 : length);
  if (copied > 0) std::memcpy(buffer, bytes, static_cast<std::size_t>(copied));
  key.triple = bytes != nullptr && length > 8;
  key.has_masks = with_masks;
  for (int s = 0; s < (key.triple ? 2 : 1); ++s) {
    std::uint64_t round_keys[16];
    des_round_keys(buffer + 8 * s, round_keys);
    for (int i = 0; i < 16; ++i) {
      const std::uint64_t k = round_keys[i];
      std::uint32_t even = 0, odd = 0;
      for (int j = 0; j < 8; ++j) {
        std::uint32_t six = static_cast<std::uint32_t>(k >> (6 * j)) & 63;
        if (j % 2 == 0)
          even |= six << (4 * j);
        else
          odd |= six << (4 * j - 4);
      }
      key.even[s][i] = even;
      key.odd[s][i] = odd;
      if (with_masks)
        for (int b = 0; b < 48; ++b) key.masks[s][i][b] = 0 - ((k >> b) & 1);
    }
  }
}

void des_table_blocks(const DesKey &key, unsigned char *out, const unsigned char *in, std::size_t blocks,
                      bool decrypt) {
  for (std::size_t n = 0; n < blocks; ++n, in += 8, out += 8) {
    std::uint64_t v = permute(des_tables::kIPLut, load_le64(in));
    std::uint32_t l = static_cast<std::uint32_t>(v), r = static_cast<std::uint32_t>(v >> 32);
    table_rounds(l, r, key.even[0], key.odd[0], decrypt);
    if (key.triple) {
      table_rounds(l, r, key.even[1], key.odd[1], !decrypt);
      table_rounds(l, r, key.even[0], key.odd[0], decrypt);
    }
    store_le64(out, permute(des_tables::kIPRLut, l | static_cast<std::uint64_t>(r) << 32));
  }
}

const DesKernel *const *des_kernels(std::size_t *count) {
  *count = sizeof kKernels / sizeof kKernels[0];
  return kKernels;
}

const DesKernel &des_best_kernel() {
  static const DesKernel *best = [] {
    for (const DesKernel *k : kKernels)
      if (k->supported()) return k;
    return &kDesKernelWord64;
  }();
  return *best;
}

// A tail of at least a quarter batch is cheaper through the kernel (padded) than block by block.
static bool worth_a_batch(std::size_t blocks, const DesKernel &kernel) {
  return blocks >= kernel.blocks_per_batch / 4;
}

bool des_wants_masks(std::size_t blocks) { return worth_a_batch(blocks, des_best_kernel()); }

void des_ecb(const DesKey &key, unsigned char *out, const unsigned char *in, std::size_t blocks, bool decrypt,
             const DesKernel *kernel) {
  const DesKernel &k = kernel ? *kernel : des_best_kernel();
  if (key.has_masks) {
    std::size_t batches = blocks / k.blocks_per_batch;
    if (batches > 0) {
      k.run(key, out, in, batches, decrypt);
      std::size_t done = batches * k.blocks_per_batch;
      in += done * 8;
      out += done * 8;
      blocks -= done;
    }
    if (blocks > 0 && worth_a_batch(blocks, k) && k.blocks_per_batch <= 256) {
      unsigned char tail[256 * 8];
      std::memcpy(tail, in, blocks * 8);
      std::memset(tail + blocks * 8, 0, (k.blocks_per_batch - blocks) * 8);
      k.run(key, tail, tail, 1, decrypt);
      std::memcpy(out, tail, blocks * 8);
      return;
    }
  }
  des_table_blocks(key, out, in, blocks, decrypt);
}

int des_go(char *out, const char *in, long length, const char *key, int key_length, bool decrypt,
           const DesKernel *kernel) {
  if (out == nullptr || in == nullptr || key == nullptr) return 0;
  // A length that cannot be rounded up to 8 within a long (or is not positive) is refused before
  // the rounding, which would overflow.
  if (length <= 0 || length > LONG_MAX - 7) return 0;
  long rounded = (length + 7) & ~7L;
  std::size_t blocks = static_cast<std::size_t>(rounded) / 8;
  const DesKernel &k = kernel ? *kernel : des_best_kernel();
  DesKey prepared;
  des_prepare_key(prepared, key, key_length, worth_a_batch(blocks, k));
  des_ecb(prepared, reinterpret_cast<unsigned char *>(out), reinterpret_cast<const unsigned char *>(in), blocks,
          decrypt, &k);
  return 1;
}

}  // namespace hostkit::crypto

namespace Encrypt {

int CDesEncrypt::Des_Go(char *Out, char *In, long datalen, const char *Key, int keylen, bool Type) {
  return hostkit::crypto::des_go(Out, In, datalen, Key, keylen, Type);
}

}  // namespace Encrypt
