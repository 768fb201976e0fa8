// The bit-array procedure switched to the published DES form (bit order inside bytes, S-box
// unpacking, exchange of halves) must give published DES results: this checks the tables, the
// key schedule and the round order. OpenSSL's libcrypto serves as the oracle.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/crypto.h>

#include "crypto/des_reference.h"

using hostkit::crypto::DesForm;

namespace {

// Reads two digits per byte and stops at the end of the text; a lone last digit is dropped, so
// "ABC" gives just 0xAB.
std::vector<unsigned char> hex(const char *text) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; text[i] && text[i + 1]; i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(text + i, 2), nullptr, 16)));
  }
  return out;
}

// Runs the bit-array procedure in the chosen form. The input must be whole blocks, because the
// procedure rounds the length up to 8 while the output is only as long as the input.
std::vector<unsigned char> published(const std::vector<unsigned char> &in, const std::vector<unsigned char> &key,
                                     bool decrypt, DesForm form = DesForm::kPublished) {
  std::vector<unsigned char> out(in.size());
  EXPECT_EQ(hostkit::crypto::des_reference_go(reinterpret_cast<char *>(out.data()),
                                              reinterpret_cast<const char *>(in.data()), static_cast<long>(in.size()),
                                              reinterpret_cast<const char *>(key.data()),
                                              static_cast<int>(key.size()), decrypt, form),
            1);
  return out;
}

// Encrypts block by block in ECB mode. A key longer than 8 bytes must have 16 and means two-key
// triple DES, with k1 used again as the third key; k2 is set only in that case.
std::vector<unsigned char> oracle(const std::vector<unsigned char> &in, const std::vector<unsigned char> &key,
                                  bool decrypt) {
  DES_key_schedule k1, k2;
  DES_cblock c1, c2;
  std::memcpy(c1, key.data(), 8);
  // The unchecked call skips the parity and weak-key tests, which random key bytes would often
  // fail.
  DES_set_key_unchecked(&c1, &k1);
  bool triple = key.size() > 8;
  if (triple) {
    std::memcpy(c2, key.data() + 8, 8);
    DES_set_key_unchecked(&c2, &k2);
  }
  std::vector<unsigned char> out(in.size());
  for (std::size_t i = 0; i < in.size(); i += 8) {
    DES_cblock src, dst;
    std::memcpy(src, in.data() + i, 8);
    if (triple)
      DES_ecb3_encrypt(&src, &dst, &k1, &k2, &k1, decrypt ? DES_DECRYPT : DES_ENCRYPT);
    else
      DES_ecb_encrypt(&src, &dst, &k1, decrypt ? DES_DECRYPT : DES_ENCRYPT);
    std::memcpy(out.data() + i, dst, 8);
  }
  return out;
}

}  // namespace

// The last two vectors isolate single bits: one produces a ciphertext with just its first bit set,
// the other sets one key bit beside parity bits.
TEST(DesPublishedForm, PublishedVectorsHold) {
  struct Case {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
      {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
      {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
  };
  for (const auto &c : cases) {
    auto key = hex(c.key), plain = hex(c.plain), cipher = hex(c.cipher);
    EXPECT_EQ(published(plain, key, false), cipher) << c.key;
    EXPECT_EQ(published(cipher, key, true), plain) << c.key;
    // The library's own form is a different cipher.
    EXPECT_NE(published(plain, key, false, DesForm::kLibrary), cipher) << c.key;
  }
}

TEST(DesPublishedForm, AgreesWithOracleOnRandomKeys) {
  // The fixed seed makes a failing case number reproducible.
  std::mt19937 rng(46);
  for (int n = 0; n < 40; ++n) {
    // Odd cases use a 16-byte key and even ones 8 bytes, with one to five blocks of data.
    std::vector<unsigned char> key(n % 2 ? 16 : 8), data(8 * (1 + n % 5));
    for (auto &b : key) b = static_cast<unsigned char>(rng());
    for (auto &b : data) b = static_cast<unsigned char>(rng());
    // Steps of 3 against steps of 2 pair both directions with both key sizes.
    bool decrypt = n % 3 == 0;
    EXPECT_EQ(published(data, key, decrypt), oracle(data, key, decrypt)) << "case " << n;
  }
}
