// CPubFuncSecurity: XOR masks, DES buffers and sealed DES buffers.
//
// DES buffer: the plaintext and zero padding to a multiple of 8, encrypted block by block.
// Sealed buffer: the 16-byte MD5 digest of the plaintext, the plaintext and zero padding, all
// encrypted; a reader refuses a sealed buffer whose padding is not zero. Because the digest fills
// exactly two blocks, a sealed buffer is the encrypted digest followed by the DES buffer of the
// plaintext, and both are produced without a work copy.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <hostkit/crypto.h>

#include "crypto/des_fast.h"

namespace {

using hostkit::crypto::DesKey;

constexpr unsigned int kMaxDesPlain = 65536;
constexpr unsigned int kDigest = 16;
constexpr unsigned int kMaxSealedQuery = kMaxDesPlain + kDigest;  // a size query accepts up to here

unsigned int pad8(unsigned int n) { return (n + 7) & ~7u; }

// Des_Go cuts keys to 16 bytes; a huge unsigned length must not turn negative on the way.
int des_key_length(unsigned int key_length) { return key_length > 16 ? 16 : static_cast<int>(key_length); }

void prepare(DesKey &key, const unsigned char *bytes, unsigned int key_length, unsigned int plain_length) {
  hostkit::crypto::des_prepare_key(key, reinterpret_cast<const char *>(bytes), des_key_length(key_length),
                                   hostkit::crypto::des_wants_masks(pad8(plain_length) / 8));
}

// Encrypts n bytes, zero-padded to pad8(n), from in to out. out may equal in.
void encrypt_padded(const DesKey &key, unsigned char *out, const unsigned char *in, unsigned int n) {
  unsigned int whole = n & ~7u;
  unsigned char tail[8] = {};
  std::memcpy(tail, in + whole, n - whole);
  if (whole > 0) hostkit::crypto::des_ecb(key, out, in, whole / 8, false);
  if (n > whole) hostkit::crypto::des_ecb(key, out + whole, tail, 1, false);
}

// Decrypts the DES buffer of an n-byte plaintext and keeps its first n bytes.
void decrypt_padded(const DesKey &key, unsigned char *out, const unsigned char *in, unsigned int n) {
  unsigned int whole = n & ~7u;
  unsigned char tail[8];
  if (n > whole) hostkit::crypto::des_ecb(key, tail, in + whole, 1, true);
  if (whole > 0) hostkit::crypto::des_ecb(key, out, in, whole / 8, true);
  if (n > whole) std::memcpy(out + whole, tail, n - whole);
}

bool overlap(const void *a, std::size_t a_size, const void *b, std::size_t b_size) {
  auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + b_size && y < x + a_size;
}

// A work buffer that is wiped before it is released: it holds plaintext.
struct WorkBuffer {
  explicit WorkBuffer(std::size_t n) : size(n), bytes(new (std::nothrow) unsigned char[n]()) {}
  ~WorkBuffer() {
    if (bytes) ::explicit_bzero(bytes.get(), size);
  }
  std::size_t size;
  std::unique_ptr<unsigned char[]> bytes;
};

}  // namespace

void CPubFuncSecurity::EncryptBuffer(unsigned char *buffer, int length, unsigned char mask) {
  if (buffer == nullptr || length <= 0) return;
  for (int i = 0; i < length; ++i) buffer[i] ^= mask;
}

void CPubFuncSecurity::DecryptBuffer(unsigned char *buffer, int length) {
  if (buffer == nullptr || length <= 0) return;
  for (int i = 0; i < length; ++i) buffer[i] = static_cast<unsigned char>(~buffer[i]);
}

int CPubFuncSecurity::CalcByteAlign(int value, int alignment) {
  // An alignment of 0 would divide by zero; -1 would overflow for the smallest int. Neither
  // moves the value.
  if (alignment == 0 || alignment == -1) return value;
  int r = value % alignment;
  if (r == 0) return value;
  // Wraps like the 32-bit arithmetic it replaces when the result does not fit.
  return static_cast<int>(static_cast<std::int64_t>(value) - r + alignment);
}

int CPubFuncSecurity::EncryptBufferDes(unsigned char *output, unsigned int *output_length, unsigned char *input,
                                       unsigned int input_length, const unsigned char *key, unsigned int key_length) {
  if (output_length == nullptr || input_length == 0 || input_length > kMaxDesPlain) return 0;
  const unsigned int padded = pad8(input_length);
  if (output == nullptr) {
    *output_length = padded;
    return 1;
  }
  if (input == nullptr || key == nullptr) return 0;
  DesKey prepared;
  prepare(prepared, key, key_length, input_length);
  if (output != input && overlap(output, padded, input, input_length)) {
    // Blocks written early would overwrite input still to be read: encrypt from a copy.
    WorkBuffer work(input_length);
    if (!work.bytes) return 0;
    std::memcpy(work.bytes.get(), input, input_length);
    encrypt_padded(prepared, output, work.bytes.get(), input_length);
  } else {
    encrypt_padded(prepared, output, input, input_length);
  }
  *output_length = padded;
  return 1;
}

int CPubFuncSecurity::DecryptBufferDes(unsigned char *output, unsigned int *output_length, const unsigned char *input,
                                       unsigned int plain_length, const unsigned char *key, unsigned int key_length) {
  if (output_length == nullptr || plain_length == 0 || plain_length > kMaxDesPlain) return 0;
  if (output == nullptr) {
    *output_length = plain_length;
    return 1;
  }
  if (input == nullptr || key == nullptr) return 0;
  DesKey prepared;
  prepare(prepared, key, key_length, plain_length);
  const unsigned int padded = pad8(plain_length);
  if (output != input && overlap(output, plain_length, input, padded)) {
    // Blocks written early would overwrite input still to be read: decrypt into a copy.
    WorkBuffer work(plain_length);
    if (!work.bytes) return 0;
    decrypt_padded(prepared, work.bytes.get(), input, plain_length);
    std::memcpy(output, work.bytes.get(), plain_length);
  } else {
    decrypt_padded(prepared, output, input, plain_length);
  }
  *output_length = plain_length;
  return 1;
}

int CPubFuncSecurity::EncryptBufferDesWithVerify(unsigned char *output, unsigned int *output_length,
                                                 const unsigned char *input, unsigned int input_length,
                                                 const unsigned char *key, unsigned int key_length) {
  if (output_length == nullptr || input_length == 0 || input_length > kMaxDesPlain ||
      input_length + kDigest > kMaxDesPlain)
    return 0;
  const unsigned int sealed = pad8(input_length + kDigest);
  if (output == nullptr) {
    *output_length = sealed;
    return 1;
  }
  if (input == nullptr || key == nullptr) return 0;
  unsigned char digest[kDigest];
  CMD5OpJet::GetMD5Code(const_cast<unsigned char *>(input), input_length, digest);
  DesKey prepared;
  prepare(prepared, key, key_length, input_length + kDigest);
  if (overlap(output, sealed, input, input_length)) {
    // Writing the digest first would overwrite input still to be read: seal through a copy.
    WorkBuffer work(input_length);
    if (!work.bytes) return 0;
    std::memcpy(work.bytes.get(), input, input_length);
    encrypt_padded(prepared, output + kDigest, work.bytes.get(), input_length);
  } else {
    encrypt_padded(prepared, output + kDigest, input, input_length);
  }
  hostkit::crypto::des_ecb(prepared, output, digest, kDigest / 8, false);
  *output_length = sealed;
  return 1;
}

int CPubFuncSecurity::DecryptBufferDesWithVerify(unsigned char *output, unsigned int *output_length,
                                                 unsigned char *input, unsigned int plain_length,
                                                 const unsigned char *key, unsigned int key_length) {
  if (output_length == nullptr || plain_length == 0 || plain_length > kMaxSealedQuery) return 0;
  if (output == nullptr) {
    *output_length = plain_length;
    return 1;
  }
  if (plain_length + kDigest > kMaxDesPlain) return 0;
  if (input == nullptr || key == nullptr) return 0;
  // Output and output length stay untouched unless the digest matches, so decrypt into a copy.
  const unsigned int sealed = pad8(plain_length + kDigest);
  WorkBuffer work(sealed);
  if (!work.bytes) return 0;
  DesKey prepared;
  prepare(prepared, key, key_length, plain_length + kDigest);
  hostkit::crypto::des_ecb(prepared, work.bytes.get(), input, sealed / 8, true);
  unsigned char digest[kDigest];
  CMD5OpJet::GetMD5Code(work.bytes.get() + kDigest, plain_length, digest);
  if (std::memcmp(digest, work.bytes.get(), kDigest) != 0) return 0;
  // Every writer pads with zeros and the digest covers only the record, so the padding is checked
  // too: any changed bit of the sealed buffer is refused, also in the last block's padding.
  for (unsigned int i = kDigest + plain_length; i < sealed; ++i)
    if (work.bytes[i] != 0) return 0;
  std::memcpy(output, work.bytes.get() + kDigest, plain_length);
  *output_length = plain_length;
  return 1;
}
