/*
 * Drives the buffer functions of CPubFuncSecurity through sizes, stored layouts, refusals and
 * overlap, using Des_Go and GetMD5Code to build the expected bytes independently. Four thin
 * adapters give the DES functions one pointer type, so that a table or the helper run can take
 * them as values. run first queries the size with a null output, then calls again with a real
 * buffer. Tests about refusals call the functions directly instead, with marker values in the
 * output and the length, because they must see that a failing call wrote nothing.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/crypto.h>

#include "support/random_bytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A key of 8 bytes selects the single mode of the cipher and one of 16 bytes the triple mode, so
// tests that take both keys cover both modes.
const Bytes kKey8 = {0x31, 0x41, 0x59, 0x26, 0x53, 0x58, 0x97, 0x93};
const Bytes kKey16 = {0x27, 0x18, 0x28, 0x18, 0x28, 0x45, 0x90, 0x45, 0x23, 0x53, 0x60, 0x28, 0x74, 0x71, 0x35, 0x26};

using hostkit::test::random_bytes;

using Fn = int (*)(unsigned char *, unsigned int *, unsigned char *, unsigned int, const unsigned char *, unsigned int);

int encrypt_des(unsigned char *o, unsigned int *l, unsigned char *i, unsigned int n, const unsigned char *k,
                unsigned int kl) {
  return CPubFuncSecurity::EncryptBufferDes(o, l, i, n, k, kl);
}
int decrypt_des(unsigned char *o, unsigned int *l, unsigned char *i, unsigned int n, const unsigned char *k,
                unsigned int kl) {
  return CPubFuncSecurity::DecryptBufferDes(o, l, i, n, k, kl);
}
int seal(unsigned char *o, unsigned int *l, unsigned char *i, unsigned int n, const unsigned char *k, unsigned int kl) {
  return CPubFuncSecurity::EncryptBufferDesWithVerify(o, l, i, n, k, kl);
}
int unseal(unsigned char *o, unsigned int *l, unsigned char *i, unsigned int n, const unsigned char *k,
           unsigned int kl) {
  return CPubFuncSecurity::DecryptBufferDesWithVerify(o, l, i, n, k, kl);
}

// Returns the output trimmed to its reported length when the second call gives 1. A failed size
// query sets *result to -1 and returns an empty vector, which keeps it apart from a 0 given by the
// real call. When the real call fails, the whole filled buffer comes back.
Bytes run(Fn fn, const Bytes &in, unsigned int n, const Bytes &key, int *result) {
  unsigned int size = 0;
  // The functions take a non-const input pointer, so they get a copy and the caller's vector stays
  // as it was.
  Bytes src = in;
  if (fn(nullptr, &size, src.data(), n, key.data(), static_cast<unsigned>(key.size())) != 1) {
    *result = -1;
    return {};
  }
  Bytes out(size + 8, 0xEE);
  // A start value that matches no size used in these tests: if the function left the length
  // unwritten, the comparison with size would fail.
  unsigned int length = 12345;
  *result = fn(out.data(), &length, src.data(), n, key.data(), static_cast<unsigned>(key.size()));
  if (*result == 1) {
    EXPECT_EQ(length, size);
    out.resize(length);
  }
  return out;
}

}  // namespace

// Encryption rounds up to whole blocks of 8, so 9 gives 16. Sealing adds 16 bytes first: 5 + 16 =
// 21 gives 24, and 65520 + 16 lands exactly on 65536, which makes 65520 the largest record. The
// two decrypting functions report n itself as the size.
TEST(BufferProtection, SizeQueriesAndLimits) {
  struct Case {
    Fn fn;
    unsigned int n;
    int result;
    // Compared only when result is 1; for a refused length the test expects the caller's value to
    // survive.
    unsigned int size;
  } cases[] = {
      {encrypt_des, 5, 1, 8},      {encrypt_des, 8, 1, 8},          {encrypt_des, 9, 1, 16},
      {encrypt_des, 65536, 1, 65536}, {encrypt_des, 65537, 0, 0},   {encrypt_des, 0, 0, 0},
      {decrypt_des, 5, 1, 5},      {decrypt_des, 65536, 1, 65536},  {decrypt_des, 65537, 0, 0},
      {decrypt_des, 0, 0, 0},      {seal, 5, 1, 24},                {seal, 8, 1, 24},
      {seal, 65520, 1, 65536},     {seal, 65521, 0, 0},             {seal, 0, 0, 0},
      {unseal, 5, 1, 5},           {unseal, 65552, 1, 65552},       {unseal, 65553, 0, 0},
      {unseal, 0, 0, 0},
  };
  for (const auto &c : cases) {
    unsigned int size = 777;
    // The input pointer is null too, so a size query has to be answered from the length without
    // reading data.
    EXPECT_EQ(c.fn(nullptr, &size, nullptr, c.n, kKey8.data(), 8), c.result) << c.n;
    EXPECT_EQ(size, c.result ? c.size : 777u) << c.n;
  }
}

TEST(BufferProtection, DesBufferRoundTripsAndDropsPadding) {
  for (const Bytes &key : {kKey8, kKey16}) {
    // 1, 5 and 9 leave a partial last block, 8 and 4000 are whole blocks, and 65536 is the largest
    // length that encryption accepts.
    for (unsigned int n : {1u, 5u, 8u, 9u, 4000u, 65536u}) {
      Bytes plain = random_bytes(n, n);
      int r = 0;
      Bytes enc = run(encrypt_des, plain, n, key, &r);
      ASSERT_EQ(r, 1);
      // For n = 9 this is 16 / 8 * 8 = 16; for n = 8 the integer division drops the 7 and leaves
      // 8.
      ASSERT_EQ(enc.size(), (n + 7) / 8 * 8);
      // The buffer is Des_Go over the zero-padded plaintext.
      Bytes padded = plain;
      padded.resize(enc.size(), 0);
      Bytes direct(enc.size());
      Encrypt::CDesEncrypt::Des_Go(reinterpret_cast<char *>(direct.data()), reinterpret_cast<char *>(padded.data()),
                                   static_cast<long>(padded.size()), reinterpret_cast<const char *>(key.data()),
                                   static_cast<int>(key.size()), false);
      EXPECT_EQ(enc, direct) << n;
      // Extra zero bytes after the ciphertext must not matter, because n alone says how much is to
      // be decrypted.
      enc.resize(enc.size() + 8);
      // n is the length of the plaintext, not of the ciphertext: for n = 9 both stored blocks are
      // needed, yet 9 bytes come back.
      EXPECT_EQ(run(decrypt_des, enc, n, key, &r), plain) << n;
      EXPECT_EQ(r, 1);
    }
  }
  // Five bytes read back with n = 8 come with the three padding zeros.
  Bytes five = {1, 2, 3, 4, 5};
  int r = 0;
  Bytes enc = run(encrypt_des, five, 5, kKey8, &r);
  EXPECT_EQ(run(decrypt_des, enc, 8, kKey8, &r), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
  // A wrong key cannot be told without a seal: 1 and other bytes.
  Bytes wrong = kKey8;
  // The lowest bit is flipped on purpose. The cipher ignores the top bit of a key byte, so a
  // change of 0x80 would still be the same key.
  wrong[0] ^= 1;
  Bytes garbage = run(decrypt_des, enc, 5, wrong, &r);
  EXPECT_EQ(r, 1);
  EXPECT_NE(garbage, five);
}

// 16 digest bytes and 21 record bytes make 37, rounded up to 40, so this layout ends in three
// zeros.
TEST(BufferProtection, SealedBufferLayout) {
  Bytes plain = random_bytes(21, 3);
  int r = 0;
  Bytes sealed = run(seal, plain, 21, kKey16, &r);
  ASSERT_EQ(r, 1);
  ASSERT_EQ(sealed.size(), 40u);
  // digest | plaintext | zeros, encrypted as one buffer.
  Bytes image(40, 0);
  // The digest is taken over the 21 plaintext bytes alone, without the padding, and fills bytes 0
  // to 15 of the image.
  CMD5OpJet::GetMD5Code(plain.data(), 21, image.data());
  std::memcpy(image.data() + 16, plain.data(), 21);
  Bytes direct(40);
  Encrypt::CDesEncrypt::Des_Go(reinterpret_cast<char *>(direct.data()), reinterpret_cast<char *>(image.data()), 40,
                               reinterpret_cast<const char *>(kKey16.data()), 16, false);
  EXPECT_EQ(sealed, direct);

  // Sealing in place (output over the input, large enough) gives the same bytes.
  Bytes inplace = plain;
  // The buffer has to hold the sealed size of 40, not just the 21 input bytes, since the output is
  // written over it.
  inplace.resize(40);
  unsigned int length = 0;
  // The record moves from offset 0 to offset 16 within the same memory. Writing the digest first
  // would destroy the start of the record, so this call checks that the order of the steps copes
  // with that.
  ASSERT_EQ(CPubFuncSecurity::EncryptBufferDesWithVerify(inplace.data(), &length, inplace.data(), 21, kKey16.data(), 16),
            1);
  EXPECT_EQ(inplace, sealed);
}

TEST(BufferProtection, SealedBufferRefusesEveryChange) {
  const unsigned int n = 100;
  Bytes plain = random_bytes(n, 9);
  int r = 0;
  Bytes sealed = run(seal, plain, n, kKey8, &r);
  ASSERT_EQ(r, 1);
  EXPECT_EQ(run(unseal, sealed, n, kKey8, &r), plain);
  EXPECT_EQ(r, 1);

  // A refusal means more than a result of 0: the length keeps its old value and the output keeps
  // its fill, so no partly decrypted bytes reach the caller.
  auto refused = [&](const Bytes &input, unsigned int length, const Bytes &key) {
    Bytes out(length + 8, 0x5A);
    unsigned int out_length = 4242;
    Bytes in = input;
    int result = CPubFuncSecurity::DecryptBufferDesWithVerify(out.data(), &out_length, in.data(), length, key.data(),
                                                              static_cast<unsigned>(key.size()));
    return result == 0 && out_length == 4242 && out == Bytes(length + 8, 0x5A);
  };
  // 100 + 16 rounds up to 120 sealed bytes, or 960 bits. Since 13 has no common factor with 8, the
  // steps pass through all eight bit positions, and being shorter than the 64 bits of a block they
  // damage every block several times.
  for (std::size_t bit = 0; bit < sealed.size() * 8; bit += 13) {
    Bytes damaged = sealed;
    damaged[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
    EXPECT_TRUE(refused(damaged, n, kKey8)) << "bit " << bit;
  }
  Bytes other = kKey8;
  other[3] ^= 0x02;
  EXPECT_TRUE(refused(sealed, n, other));
  // 99 + 16 = 115 still rounds up to 120, so the block count is unchanged and only the content can
  // give the wrong length away. 95 + 16 = 111 rounds up to 112, one block fewer.
  EXPECT_TRUE(refused(sealed, n - 1, kKey8));
  EXPECT_TRUE(refused(sealed, n - 5, kKey8));
  // Above 65520 only a size query passes.
  Bytes big(65560);
  // 65521 + 16 rounds up to 65544, which fits in the 65560 bytes of big, so the input buffer is
  // long enough for the claimed length.
  EXPECT_TRUE(refused(big, 65521, kKey8));
}

// The digest covers only the record, so a change in the last block that leaves the record bytes
// as they were would pass the digest: the padding must be zero as every writer writes it.
TEST(BufferProtection, SealedBufferRefusesNonZeroPadding) {
  // With the 16 digest bytes these lengths leave 7, 7, 1 and 4 bytes of padding.
  for (unsigned int n : {1u, 9u, 15u, 100u}) {
    const Bytes plain = random_bytes(n, 40 + n);
    int r = 0;
    const Bytes sealed = run(seal, plain, n, kKey16, &r);
    ASSERT_EQ(r, 1);
    // used is the offset of the first padding byte and last that of the final block. Padding is
    // shorter than a block, so used lies beyond last and at - last is a valid index into block:
    // for n = 1 it runs from 17 - 16 = 1 to 7.
    const unsigned int used = 16 + n, last = static_cast<unsigned int>(sealed.size()) - 8;
    ASSERT_LT(used, sealed.size()) << "the case needs padding";
    for (unsigned int at = used; at < sealed.size(); ++at) {
      // Decrypt the last block, set one padding byte, encrypt it again: the record is unchanged.
      char block[8];
      Bytes damaged = sealed;
      // Blocks are encrypted without chaining, so the last one can be decrypted and replaced on
      // its own.
      Encrypt::CDesEncrypt::Des_Go(block, reinterpret_cast<char *>(damaged.data() + last), 8,
                                   reinterpret_cast<const char *>(kKey16.data()), 16, true);
      block[at - last] ^= 0x01;
      Encrypt::CDesEncrypt::Des_Go(reinterpret_cast<char *>(damaged.data() + last), block, 8,
                                   reinterpret_cast<const char *>(kKey16.data()), 16, false);
      Bytes out(n, 0x5A);
      unsigned int out_length = 4242;
      // The digest and the record still agree here, which leaves the padding as the sole reason to
      // refuse.
      EXPECT_EQ(CPubFuncSecurity::DecryptBufferDesWithVerify(out.data(), &out_length, damaged.data(), n,
                                                             kKey16.data(), 16),
                0)
          << "length " << n << ", padding byte " << at;
      EXPECT_EQ(out_length, 4242u);
      EXPECT_EQ(out, Bytes(n, 0x5A));
    }
  }
}

TEST(BufferProtection, NullPointersFail) {
  Bytes in(16, 1), out(32, 0);
  // Checked once after the refused calls below: none of them may change the length or the output.
  unsigned int length = 99;
  EXPECT_EQ(CPubFuncSecurity::EncryptBufferDes(out.data(), &length, in.data(), 8, nullptr, 8), 0);
  EXPECT_EQ(CPubFuncSecurity::DecryptBufferDes(out.data(), &length, in.data(), 8, nullptr, 8), 0);
  EXPECT_EQ(CPubFuncSecurity::EncryptBufferDesWithVerify(out.data(), &length, in.data(), 8, nullptr, 8), 0);
  EXPECT_EQ(CPubFuncSecurity::DecryptBufferDesWithVerify(out.data(), &length, in.data(), 8, nullptr, 8), 0);
  EXPECT_EQ(CPubFuncSecurity::EncryptBufferDes(out.data(), nullptr, in.data(), 8, kKey8.data(), 8), 0);
  EXPECT_EQ(CPubFuncSecurity::EncryptBufferDes(out.data(), &length, nullptr, 8, kKey8.data(), 8), 0);
  EXPECT_EQ(length, 99u);
  EXPECT_EQ(out, Bytes(32, 0));
  // A key length of 0 with a key is the all-zero key.
  int r = 0;
  Bytes zero_key(8, 0);
  unsigned char any = 7;
  ASSERT_EQ(CPubFuncSecurity::EncryptBufferDes(out.data(), &length, in.data(), 16, &any, 0), 1);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), run(encrypt_des, in, 16, zero_key, &r));
}

// DecryptBuffer takes no mask argument. It undoes EncryptBuffer for the mask 0xFF, while data
// masked with 0x5A does not come back.
TEST(BufferProtection, MaskAndAlignment) {
  Bytes data = random_bytes(64, 5), copy = data;
  CPubFuncSecurity::EncryptBuffer(data.data(), 64, 0xFF);
  EXPECT_NE(data, copy);
  CPubFuncSecurity::DecryptBuffer(data.data(), 64);
  EXPECT_EQ(data, copy);
  CPubFuncSecurity::EncryptBuffer(data.data(), 64, 0x5A);
  CPubFuncSecurity::DecryptBuffer(data.data(), 64);
  EXPECT_NE(data, copy);
  // A length of zero or below must leave the buffer alone; a negative one must not turn into a
  // huge unsigned count.
  for (int length : {0, -1}) {
    Bytes same = copy;
    CPubFuncSecurity::EncryptBuffer(same.data(), length, 0xFF);
    CPubFuncSecurity::DecryptBuffer(same.data(), length);
    EXPECT_EQ(same, copy);
  }
  // Nothing is compared here: the calls pass by returning without touching the null pointer.
  CPubFuncSecurity::EncryptBuffer(nullptr, 10, 1);
  CPubFuncSecurity::DecryptBuffer(nullptr, 10);

  struct Case {
    int value, alignment, result;
  } cases[] = {{0, 8, 0}, {1, 8, 8}, {17, 4, 20}, {13, 8, 16}, {16, 8, 16}, {-5, 8, 8}, {7, 0, 7}, {5, -1, 5}};
  // Values are rounded up to the next multiple, as 17 with 4 gives 20. The special cases are a
  // value of 0, which stays 0, a negative value, which gives one full unit (-5 with 8 gives 8),
  // and an alignment of 0 or less, which returns the value unchanged.
  for (const auto &c : cases) EXPECT_EQ(CPubFuncSecurity::CalcByteAlign(c.value, c.alignment), c.result) << c.value;
}

// Output and input may overlap at any offset, as with a work copy: the bytes are those of separate
// buffers (long enough for the bitsliced kernels, and with a partial last block).
TEST(BufferProtection, OverlappingBuffersGiveTheSeparateResult) {
  for (unsigned int n : {21u, 4096u}) {
    const Bytes plain = random_bytes(n, n);
    int r = 0;
    const Bytes cipher = run(encrypt_des, plain, n, kKey8, &r);
    ASSERT_EQ(r, 1);
    const unsigned int padded = static_cast<unsigned int>(cipher.size());
    // With a shift of 8, plain forward work would write block 0 over the input of block 1 before
    // reading it. Shifts of 3 and -3 make the overlap cut through blocks.
    for (int shift : {8, 3, -3, -8, 0}) {
      // The 64 extra bytes leave 32 on either side of the input, enough for the largest shift of
      // 8.
      Bytes space(padded + 64, 0);
      unsigned char *in = space.data() + 32;
      unsigned int length = 0;
      std::memcpy(in, plain.data(), n);
      ASSERT_EQ(CPubFuncSecurity::EncryptBufferDes(in + shift, &length, in, n, kKey8.data(), 8), 1);
      EXPECT_EQ(Bytes(in + shift, in + shift + padded), cipher) << "encrypt n " << n << " shift " << shift;

      // The encryption above wrote over part of the input area, so the ciphertext is loaded afresh
      // before decrypting.
      std::memcpy(in, cipher.data(), padded);
      ASSERT_EQ(CPubFuncSecurity::DecryptBufferDes(in + shift, &length, in, n, kKey8.data(), 8), 1);
      EXPECT_EQ(Bytes(in + shift, in + shift + n), plain) << "decrypt n " << n << " shift " << shift;
    }
  }
}
