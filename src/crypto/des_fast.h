#pragma once
// The fast DES path behind Encrypt::CDesEncrypt::Des_Go. It gives exactly the results of the
// bit-array procedure (des_reference.h): the round keys come from that procedure's key schedule
// and every table here is derived from the same published tables.
//
// Two engines: a table-driven one (combined S-box and P tables, one block at a time) for short
// buffers and tails, and bitsliced kernels that run 64 blocks per 64-bit word of vector width at
// once (portable 64-bit words everywhere; 128-bit SSE2 and 256-bit AVX2 vectors on x86-64,
// chosen at run time). All state lives in a DesKey on the caller's stack: no locks, no allocation.
#include <cstddef>
#include <cstdint>

namespace hostkit::crypto {

struct DesKey {
  bool triple;
  // Round keys of the table-driven engine: the 48 key bits of each round, laid out for the two
  // rotated copies of the right half (boxes 1, 3, 5, 7 and 2, 4, 6, 8).
  std::uint32_t even[2][16];
  std::uint32_t odd[2][16];
  // Round keys of the bitsliced engine: one all-zero or all-one word per key bit.
  bool has_masks;
  std::uint64_t masks[2][16][48];
};

// Prepares the key as Des_Go does (first 16 bytes, zero-completed; more than 8 bytes selects
// triple DES). with_masks also prepares the bitsliced round keys.
void des_prepare_key(DesKey &key, const char *bytes, int length, bool with_masks);

// A bitsliced kernel: transforms `batches` groups of blocks_per_batch blocks.
struct DesKernel {
  const char *name;
  std::size_t blocks_per_batch;
  bool (*supported)();
  void (*run)(const DesKey &key, unsigned char *out, const unsigned char *in, std::size_t batches, bool decrypt);
};

// Every kernel built into the library (supported or not on this processor), widest first.
const DesKernel *const *des_kernels(std::size_t *count);
// The widest kernel that this processor supports.
const DesKernel &des_best_kernel();

// The table-driven engine, one block at a time.
void des_table_blocks(const DesKey &key, unsigned char *out, const unsigned char *in, std::size_t blocks,
                      bool decrypt);

// Electronic-codebook DES over whole blocks with the given kernel (null: the best one), the
// table-driven engine for tails too short for a batch. out may equal in.
void des_ecb(const DesKey &key, unsigned char *out, const unsigned char *in, std::size_t blocks, bool decrypt,
             const DesKernel *kernel = nullptr);

// Whether a run of `blocks` blocks goes through the best bitsliced kernel (and so needs a key
// prepared with masks).
bool des_wants_masks(std::size_t blocks);

// Des_Go's work: prepares the key and transforms the rounded length. Returns 0 for null pointers
// or a rounded length that is not positive.
int des_go(char *out, const char *in, long length, const char *key, int key_length, bool decrypt,
           const DesKernel *kernel = nullptr);

}  // namespace hostkit::crypto
