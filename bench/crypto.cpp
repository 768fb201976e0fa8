// Des_Go (single and two-key triple DES) and the MD5 classes against OpenSSL on the same buffers,
// in bytes per second. Pairs read side by side: DesGo/single/65536 next to OpenSSL/des-ecb/65536.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <hostkit/crypto.h>

#include "crypto/des_fast.h"

namespace {

// The single DES runs use the first 8 bytes and the two-key triple DES runs use all 16. Both
// libraries get the same array, so their key schedules match.
const unsigned char kKey[16] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1,
                                0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73};

// A repeatable pattern, so runs compare like with like: bytes 0, 1 and 2 are 7, 138 and 13 (269
// mod 256). As 131 is odd, each run of 256 bytes holds every byte value once.
std::vector<char> buffer(std::size_t n) {
  std::vector<char> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<char>(i * 131 + 7);
  return v;
}

// A null kernel times the public Des_Go entry; otherwise the given kernel does the work through
// the internal des_go. Filling out beforehand touches its pages, so first-use page faults stay out
// of the timing.
void des_go(benchmark::State &state, int key_length, const hostkit::crypto::DesKernel *kernel) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  auto in = buffer(n), out = buffer(n);
  for (auto _ : state) {
    int ok = kernel ? hostkit::crypto::des_go(out.data(), in.data(), static_cast<long>(n),
                                              reinterpret_cast<const char *>(kKey), key_length, false, kernel)
                    : Encrypt::CDesEncrypt::Des_Go(out.data(), in.data(), static_cast<long>(n),
                                                   reinterpret_cast<const char *>(kKey), key_length, false);
    benchmark::DoNotOptimize(ok);
    // DoNotOptimize(ok) covers the return value alone; this makes the compiler assume that the
    // output bytes are read too.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The cipher is fetched once, outside the loop, so the provider lookup is not timed. A cipher that
// no loaded provider offers ends in a skipped result, not a crash. ECB takes no IV, hence the null
// last argument of the init call.
void openssl_cipher(benchmark::State &state, const char *name) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (cipher == nullptr) {
    state.SkipWithError("cipher not available");
    return;
  }
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  auto in = buffer(n);
  // An update may write up to a block more than its input; 16 spare bytes cover the 8-byte DES
  // block.
  std::vector<unsigned char> out(n + 16);
  for (auto _ : state) {
    int len = 0;
    // A fresh key set-up per call, as Des_Go does.
    EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey, nullptr);
    // Must follow the init, which sets up the context. The sizes are multiples of 8, so without
    // padding the update alone emits everything, 65536 bytes in and 65536 out, and no final call
    // is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &len, reinterpret_cast<const unsigned char *>(in.data()), static_cast<int>(n));
    benchmark::DoNotOptimize(len);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void md5_buffer(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  auto in = buffer(n);
  // Room for the 16-byte digest as 32 hex digits and a terminating null; the other two MD5 runs
  // take raw bytes.
  char text[33];
  for (auto _ : state) {
    md5::MD5Buffer(reinterpret_cast<unsigned char *>(in.data()), static_cast<unsigned>(n), text);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void md5_op_jet(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  auto in = buffer(n);
  unsigned char digest[16];
  for (auto _ : state) {
    CMD5OpJet::GetMD5Code(reinterpret_cast<unsigned char *>(in.data()), static_cast<unsigned>(n), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void openssl_md5(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  auto in = buffer(n);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Fetched ahead so that EVP_Digest, which does init, update and final in one call, need not look
  // MD5 up on each pass.
  EVP_MD *md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  for (auto _ : state) {
    EVP_Digest(in.data(), n, digest, &len, md, nullptr);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Registered in pairs so that each result sits next to its baseline.
int register_all() {
  // Single DES-ECB lives in OpenSSL's legacy provider.
  OSSL_PROVIDER_load(nullptr, "legacy");
  // Loading any provider explicitly stops OpenSSL from loading the default one by itself, and MD5
  // and DES-EDE-ECB come from there.
  OSSL_PROVIDER_load(nullptr, "default");
  // The size argument completes each name: DesGo/single/65536.
  for (long size : {65536L, 4096L}) {
    // The trailing arguments go to des_go: 8 or 16 key bytes, and a null kernel for the public
    // entry.
    benchmark::RegisterBenchmark("DesGo/single", des_go, 8, nullptr)->Arg(size);
    benchmark::RegisterBenchmark("OpenSSL/des-ecb", openssl_cipher, "DES-ECB")->Arg(size);
    benchmark::RegisterBenchmark("DesGo/triple", des_go, 16, nullptr)->Arg(size);
    benchmark::RegisterBenchmark("OpenSSL/des-ede-ecb", openssl_cipher, "DES-EDE-ECB")->Arg(size);
  }
  benchmark::RegisterBenchmark("MD5Buffer", md5_buffer)->Arg(16384);
  benchmark::RegisterBenchmark("CMD5OpJet", md5_op_jet)->Arg(16384);
  benchmark::RegisterBenchmark("OpenSSL/md5", openssl_md5)->Arg(16384);
  // Each bitsliced kernel on its own (the portable ones included), single DES on 64 KiB.
  std::size_t count = 0;
  auto kernels = hostkit::crypto::des_kernels(&count);
  for (std::size_t i = 0; i < count; ++i) {
    // Kernels that report no support on this machine get no entry, so the list of results varies
    // between machines.
    if (!kernels[i]->supported()) continue;
    benchmark::RegisterBenchmark((std::string("DesKernel/") + kernels[i]->name + "/single").c_str(), des_go, 8,
                                 kernels[i])
        ->Arg(65536);
  }
  return 0;
}
// Initialising this constant is what runs register_all at program start, in place of the BENCHMARK
// macro.
const int registered = register_all();

}  // namespace
