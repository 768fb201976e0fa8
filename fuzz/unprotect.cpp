// The unprotect functions on arbitrary buffers and keys: DES buffers and sealed buffers are
// decrypted by the table-driven and bitsliced engines and checked against the bit-array
// procedure, a sealed buffer opens exactly when its digest (OpenSSL's MD5) and zero padding
// match, and what opens seals back to the same bytes. Streams of MD5 updates match OpenSSL.
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include <hostkit/crypto.h>

#include "crypto/des_reference.h"
#include "support/fuzz_input.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes openssl_md5(const unsigned char *data, std::size_t size) {
  Bytes digest(16);
  unsigned int length = 0;
  FUZZ_CHECK(EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr) == 1 && length == 16);
  return digest;
}

// The model decryption: the bit-array procedure, block by block.
Bytes model_decrypt(const Bytes &cipher, const std::string &key) {
  Bytes out(cipher.size());
  if (cipher.empty()) return out;
  const int ok = hostkit::crypto::des_reference_go(reinterpret_cast<char *>(out.data()),
                                                   reinterpret_cast<const char *>(cipher.data()),
                                                   static_cast<long>(cipher.size()), key.data(),
                                                   static_cast<int>(key.size()), true,
                                                   hostkit::crypto::DesForm::kLibrary);
  FUZZ_CHECK(ok == 1);
  return out;
}

unsigned int pad8(unsigned int n) { return (n + 7) & ~7u; }

void des_buffer(const std::string &key, const Bytes &cipher) {
  const auto *k = reinterpret_cast<const unsigned char *>(key.data());
  const auto kl = static_cast<unsigned int>(key.size());
  // Every plaintext length whose buffer is the input (a multiple of 8 bytes).
  if (cipher.empty()) return;
  for (unsigned int n = static_cast<unsigned int>(cipher.size()) - 7; n <= cipher.size(); ++n) {
    const Bytes in(cipher.begin(), cipher.begin() + pad8(n));
    Bytes out(n + 8, 0xA5);
    unsigned int length = 0;
    FUZZ_CHECK(CPubFuncSecurity::DecryptBufferDes(out.data(), &length, in.data(), n, k, kl) == 1);
    FUZZ_CHECK(length == n);
    const Bytes model = model_decrypt(in, key);
    FUZZ_CHECK(std::memcmp(out.data(), model.data(), n) == 0);
    FUZZ_CHECK(out[n] == 0xA5);  // nothing written past the plaintext
    // Encrypting what came out gives back the whole blocks (the tail's padding was dropped).
    Bytes again(pad8(n));
    FUZZ_CHECK(CPubFuncSecurity::EncryptBufferDes(again.data(), &length, out.data(), n, k, kl) == 1);
    FUZZ_CHECK(std::memcmp(again.data(), in.data(), n & ~7u) == 0);
  }
}

void sealed_buffer(const std::string &key, const Bytes &cipher) {
  const auto *k = reinterpret_cast<const unsigned char *>(key.data());
  const auto kl = static_cast<unsigned int>(key.size());
  if (cipher.size() < 24) return;
  const Bytes model = model_decrypt(cipher, key);
  for (unsigned int n = static_cast<unsigned int>(cipher.size()) - 16 - 7; n <= cipher.size() - 16; ++n) {
    if (n == 0 || pad8(n + 16) != cipher.size()) continue;
    Bytes in = cipher;
    Bytes out(n, 0xA5);
    unsigned int length = 4242;
    const int opened = CPubFuncSecurity::DecryptBufferDesWithVerify(out.data(), &length, in.data(), n, k, kl);
    FUZZ_CHECK(in == cipher);
    bool padding_zero = true;
    for (std::size_t i = 16 + n; i < model.size(); ++i) padding_zero = padding_zero && model[i] == 0;
    const bool should_open = padding_zero && openssl_md5(model.data() + 16, n) == Bytes(model.begin(), model.begin() + 16);
    FUZZ_CHECK(opened == (should_open ? 1 : 0));
    if (!opened) {
      FUZZ_CHECK(length == 4242 && out == Bytes(n, 0xA5));
      continue;
    }
    FUZZ_CHECK(length == n && std::memcmp(out.data(), model.data() + 16, n) == 0);
    Bytes again(cipher.size());
    FUZZ_CHECK(CPubFuncSecurity::EncryptBufferDesWithVerify(again.data(), &length, out.data(), n, k, kl) == 1);
    FUZZ_CHECK(again == cipher);
  }
}

// Seals the data, damages one bit if asked, and opens it again.
void seal_round_trip(const std::string &key, const Bytes &plain, unsigned int flip) {
  const auto *k = reinterpret_cast<const unsigned char *>(key.data());
  const auto kl = static_cast<unsigned int>(key.size());
  const auto n = static_cast<unsigned int>(plain.size());
  if (n == 0 || n > 65520) return;
  unsigned int length = 0;
  Bytes sealed(pad8(n + 16));
  FUZZ_CHECK(CPubFuncSecurity::EncryptBufferDesWithVerify(sealed.data(), &length, plain.data(), n, k, kl) == 1);
  FUZZ_CHECK(length == sealed.size());
  const Bytes model = model_decrypt(sealed, key);
  FUZZ_CHECK(Bytes(model.begin(), model.begin() + 16) == openssl_md5(plain.data(), n));
  FUZZ_CHECK(std::memcmp(model.data() + 16, plain.data(), n) == 0);
  const bool damaged = flip < sealed.size() * 8;
  if (damaged) sealed[flip / 8] ^= static_cast<unsigned char>(1u << (flip % 8));
  Bytes out(n);
  const int opened = CPubFuncSecurity::DecryptBufferDesWithVerify(out.data(), &length, sealed.data(), n, k, kl);
  FUZZ_CHECK(opened == (damaged ? 0 : 1));
  if (opened) FUZZ_CHECK(out == plain);
}

void digests(const Bytes &data, const std::string &cuts) {
  unsigned char digest[16];
  CMD5OpJet::GetMD5Code(const_cast<unsigned char *>(data.data()), static_cast<unsigned int>(data.size()), digest);
  const Bytes expected = openssl_md5(data.data(), data.size());
  FUZZ_CHECK(std::memcmp(digest, expected.data(), 16) == 0);
  // The same message fed in pieces whose sizes the input chooses.
  md5 stream;
  std::size_t at = 0;
  for (unsigned char cut : cuts) {
    const std::size_t piece = std::min<std::size_t>(cut, data.size() - at);
    stream.Update(const_cast<unsigned char *>(data.data()) + at, static_cast<unsigned int>(piece));
    at += piece;
  }
  stream.Update(const_cast<unsigned char *>(data.data()) + at, static_cast<unsigned int>(data.size() - at));
  stream.Finalize();
  FUZZ_CHECK(std::memcmp(stream.Digest(), expected.data(), 16) == 0);
  char hex[33];
  md5::MD5Buffer(const_cast<unsigned char *>(data.data()), static_cast<unsigned int>(data.size()), hex);
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i)
    FUZZ_CHECK(hex[2 * i] == digits[expected[i] >> 4] && hex[2 * i + 1] == digits[expected[i] & 15]);
  FUZZ_CHECK(hex[32] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  const int mode = in.byte() % 4;
  // Keys of 1 to 20 bytes: single DES up to 8, triple DES above (bytes past 16 are ignored).
  const std::string key = in.bytes(20);
  if (key.empty() && mode != 3) return 0;
  if (mode == 0) {
    const std::string rest = in.rest();
    Bytes cipher(rest.begin(), rest.end());
    cipher.resize(cipher.size() & ~std::size_t{7});
    des_buffer(key, cipher);
  } else if (mode == 1) {
    const std::string rest = in.rest();
    Bytes cipher(rest.begin(), rest.end());
    cipher.resize(cipher.size() & ~std::size_t{7});
    sealed_buffer(key, cipher);
  } else if (mode == 2) {
    const auto flip = in.integral<std::uint16_t>();
    const std::string rest = in.rest();
    seal_round_trip(key, Bytes(rest.begin(), rest.end()), flip);
  } else {
    const std::string cuts = in.bytes(16);
    const std::string rest = in.rest();
    digests(Bytes(rest.begin(), rest.end()), cuts);
  }
  return 0;
}
