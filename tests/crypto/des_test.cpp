/*
 * Tests CDesEncrypt from the bottom up: first the bit helpers and their order conventions, then
 * the key schedule and one block, then Des_Go over whole buffers. The Des_Go tests fix how lengths
 * are rounded, how the key length picks the mode and which key bits count. After that each engine
 * the processor supports is held against the bit-array reference, and the last test runs several
 * threads with different keys at once. SetKey keeps its result in per-thread state, which one test
 * reads directly.
 */
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/crypto.h>

#include "crypto/des_fast.h"
#include "crypto/des_reference.h"

using Encrypt::CDesEncrypt;
using hostkit::crypto::DesForm;

namespace {

std::vector<char> bytes(std::initializer_list<int> values) {
  std::vector<char> v;
  for (int b : values) v.push_back(static_cast<char>(b));
  return v;
}

// Copies the input, since Des_Go takes a non-const pointer, and starts from a zeroed output of
// full size, so tests can see which bytes were not written. length may be smaller than the vector,
// but rounded up to 8 it must still fit.
std::vector<char> des_go(const std::vector<char> &in, long length, const std::vector<char> &key, bool decrypt) {
  std::vector<char> src(in), out(in.size(), 0);
  EXPECT_EQ(CDesEncrypt::Des_Go(out.data(), src.data(), length, key.data(), static_cast<int>(key.size()), decrypt), 1);
  return out;
}

}  // namespace

// Element 0 of a bit array is the least significant bit of the byte, so 0x01 sets bits[0] and a
// lone element 7 packs to 0x80. Lengths count bits, not bytes.
TEST(DesBits, ByteToBitAndBack) {
  bool bits[16];
  char one = 0x01;
  CDesEncrypt::ByteToBit(bits, &one, 8);
  EXPECT_TRUE(bits[0]);
  for (int i = 1; i < 8; ++i) EXPECT_FALSE(bits[i]);

  bool high[8] = {0, 0, 0, 0, 0, 0, 0, 1};
  // The old content matters: merging into 0x55 without clearing it would give 0xD5 instead of
  // 0x80.
  char packed = 0x55;
  CDesEncrypt::BitToByte(&packed, high, 8);
  EXPECT_EQ(static_cast<unsigned char>(packed), 0x80);

  char two[2] = {static_cast<char>(0xA5), 0x3C};
  char back[2];
  CDesEncrypt::ByteToBit(bits, two, 16);
  CDesEncrypt::BitToByte(back, bits, 16);
  EXPECT_EQ(std::memcmp(two, back, 2), 0);
}

TEST(DesBits, TransformXorRotate) {
  // In place goes through the scratch array: reversing {1, 1, 0, 1} element by element over itself
  // would give {1, 0, 0, 1}.
  bool in[4] = {1, 1, 0, 1};
  const char reverse[4] = {4, 3, 2, 1};
  CDesEncrypt::Transform(in, in, reverse, 4);
  EXPECT_EQ(std::vector<bool>(in, in + 4), (std::vector<bool>{1, 0, 1, 1}));
  bool a[4] = {1, 1, 0, 0};
  // Table entries count from 1: 3, 1, 1 reads a[2], a[0], a[0] and gives 0, 1, 1. An entry may
  // repeat, and the output may be shorter than the input.
  const char pick[3] = {3, 1, 1};
  bool out[3];
  CDesEncrypt::Transform(out, a, pick, 3);
  EXPECT_EQ(std::vector<bool>(out, out + 3), (std::vector<bool>{0, 1, 1}));

  bool x[4] = {1, 0, 1, 0};
  const bool y[4] = {1, 1, 0, 0};
  // The result replaces the first operand: 1^1, 0^1, 1^0 gives 0, 1, 1.
  CDesEncrypt::Xor(x, y, 3);
  EXPECT_EQ(std::vector<bool>(x, x + 4), (std::vector<bool>{0, 1, 1, 0}));

  bool r[5] = {1, 0, 0, 0, 0};
  CDesEncrypt::RotateL(r, 4, 1);  // element 0 moves to position length - shift; r[4] untouched
  EXPECT_EQ(std::vector<bool>(r, r + 5), (std::vector<bool>{0, 0, 0, 1, 0}));
  bool r2[4] = {1, 1, 0, 0};
  // One and two are the shifts that the DES key schedule uses.
  CDesEncrypt::RotateL(r2, 4, 2);
  EXPECT_EQ(std::vector<bool>(r2, r2 + 4), (std::vector<bool>{0, 0, 1, 1}));
}

TEST(DesBits, SFuncUnpacksLeastSignificantBitFirst) {
  // All-zero input selects row 0, column 0 of every box: 14, 15, 10, 7, 2, 12, 4, 13.
  bool in[48] = {};
  bool out[32];
  CDesEncrypt::S_func(out, in);
  const int expected[8] = {14, 15, 10, 7, 2, 12, 4, 13};
  for (int j = 0; j < 8; ++j) {
    // Puts the four outputs of a box back together, lowest bit first: 14 arrives as the elements
    // 0, 1, 1, 1.
    int v = out[4 * j] | out[4 * j + 1] << 1 | out[4 * j + 2] << 2 | out[4 * j + 3] << 3;
    EXPECT_EQ(v, expected[j]) << "box " << j;
  }
  // b1 = b6 = 1 selects row 3; b2..b5 = 1 column 15: S1[3][15] = 13.
  bool in1[48] = {1, 1, 1, 1, 1, 1};
  CDesEncrypt::S_func(out, in1);
  // 13 in the same order is 1, 0, 1, 1; the bits of the other seven boxes are not looked at here.
  EXPECT_EQ(out[0] | out[1] << 1 | out[2] << 2 | out[3] << 3, 13);
}

TEST(DesBits, DesWithOwnScheduleInvertsAndMatchesDesGo) {
  const char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  bool schedule[16][48];
  // The schedule goes into the caller's array, so this test does not depend on the state that
  // SetKey keeps.
  CDesEncrypt::SetSubKey(&schedule, key);
  char in[8] = {'h', 'o', 's', 't', 'k', 'i', 't', '!'};
  char enc[8], dec[8];
  CDesEncrypt::DES(enc, in, &schedule, false);
  // Decryption takes the same schedule; only the flag differs.
  CDesEncrypt::DES(dec, enc, &schedule, true);
  EXPECT_EQ(std::memcmp(dec, in, 8), 0);
  // Without this check a DES that merely copied its input would pass the round trip.
  EXPECT_NE(std::memcmp(enc, in, 8), 0);
  char viaGo[8];
  ASSERT_EQ(CDesEncrypt::Des_Go(viaGo, in, 8, key, 8, false), 1);
  EXPECT_EQ(std::memcmp(viaGo, enc, 8), 0);
}

TEST(DesBits, SetKeyBuildsTheThreadsKeyState) {
  const char key[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  CDesEncrypt::SetKey(key, 9);
  // The reference stays bound to the thread's state, so the SetKey calls further down are seen
  // through it.
  const auto &state = hostkit::crypto::des_thread_key_state();
  EXPECT_TRUE(state.triple);
  // The ninth key byte switches to triple mode, and the remaining seven bytes are filled with
  // zeros.
  const char expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(std::memcmp(state.key, expected, 16), 0);
  bool second[16][48];
  // The second schedule is built from bytes 8 to 15 of the completed key, here 9 followed by
  // zeros.
  const char k2[8] = {9};
  CDesEncrypt::SetSubKey(&second, k2);
  EXPECT_EQ(std::memcmp(state.second, second, sizeof second), 0);
  CDesEncrypt::SetKey(key, 8);
  EXPECT_FALSE(state.triple);
  CDesEncrypt::SetKey(key, -3);  // a negative length is an all-zero key
  EXPECT_FALSE(state.triple);
  EXPECT_EQ(std::memcmp(state.key, std::string(16, '\0').data(), 16), 0);
}

TEST(DesGo, RejectsNullPointersAndEmptyLengths) {
  char buf[16] = {}, out[16] = {};
  const char key[8] = {1};
  EXPECT_EQ(CDesEncrypt::Des_Go(nullptr, buf, 8, key, 8), 0);
  EXPECT_EQ(CDesEncrypt::Des_Go(out, nullptr, 8, key, 8), 0);
  EXPECT_EQ(CDesEncrypt::Des_Go(out, buf, 8, nullptr, 8), 0);
  // Lengths that cannot be rounded up to 8 in a long are refused before the rounding overflows.
  for (long length : {0L, -1L, -8L, -9L, LONG_MIN, LONG_MAX, LONG_MAX - 6}) {
    // LONG_MAX - 6 is the smallest length that fails this way: adding 7 would give LONG_MAX + 1,
    // whereas LONG_MAX - 7 still fits.
    EXPECT_EQ(CDesEncrypt::Des_Go(out, buf, length, key, 8), 0) << length;
    EXPECT_EQ(hostkit::crypto::des_reference_go(out, buf, length, key, 8, false, hostkit::crypto::DesForm::kLibrary), 0)
        << length;
  }
  // The refused calls must not have written to the output.
  for (char c : out) EXPECT_EQ(c, 0);
}

TEST(DesGo, LengthIsRoundedUpToWholeBlocks) {
  const std::vector<char> key = bytes({0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1});
  std::vector<char> data(24, 'x');
  // Makes block 1 differ from blocks 0 and 2, so a result taken from the wrong block would show.
  data[9] = 'y';
  auto whole = des_go(data, 24, key, false);
  for (long length : {1L, 5L, 8L}) {
    // The bytes between length and the end of the block come from the input and are not replaced
    // by zeros: with length 5 the result equals that of eight x. A caller must therefore own the
    // rounded-up size on both sides.
    auto part = des_go(data, length, key, false);
    EXPECT_EQ(std::memcmp(part.data(), whole.data(), 8), 0) << length;
    EXPECT_EQ(std::string(part.begin() + 8, part.end()), std::string(16, '\0')) << length;
  }
  // 9 rounds up to 16, so two blocks are written and the third stays zero.
  auto nine = des_go(data, 9, key, false);
  EXPECT_EQ(std::memcmp(nine.data(), whole.data(), 16), 0);
  EXPECT_EQ(std::string(nine.begin() + 16, nine.end()), std::string(8, '\0'));
}

TEST(DesGo, KeyLengthSelectsSingleOrTripleMode) {
  std::vector<char> data(64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 1);
  const std::vector<char> k8 = bytes({1, 2, 3, 4, 5, 6, 7, 8});
  std::vector<char> k16 = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});

  // Round trips in both modes.
  for (const auto &key : {k8, k16}) {
    auto enc = des_go(data, 64, key, false);
    EXPECT_NE(enc, data);
    EXPECT_EQ(des_go(enc, 64, key, true), data) << key.size();
  }

  // Nine bytes: triple mode whose second key is byte 8 followed by zeros.
  std::vector<char> k9 = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9});
  std::vector<char> k9z = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(des_go(data, 64, k9, false), des_go(data, 64, k9z, false));
  EXPECT_NE(des_go(data, 64, k9, false), des_go(data, 64, k8, false));
  std::vector<char> e1 = des_go(data, 64, k8, false);
  // Spells out triple mode with single-mode calls: encrypt with the first key, decrypt with the
  // second, encrypt with the first again.
  std::vector<char> manual = des_go(des_go(e1, 64, bytes({9, 0, 0, 0, 0, 0, 0, 0}), true), 64, k8, false);
  EXPECT_EQ(des_go(data, 64, k9, false), manual);

  // Keys longer than 16 bytes behave as their first 16 bytes.
  std::vector<char> k20 = k16;
  for (int b : {0x55, 0x66, 0x77, 0x88}) k20.push_back(static_cast<char>(b));
  EXPECT_EQ(des_go(data, 64, k20, false), des_go(data, 64, k16, false));

  // Equal halves reduce E-D-E to one E.
  std::vector<char> twice = k8;
  twice.insert(twice.end(), k8.begin(), k8.end());
  // The middle decryption cancels the first encryption when both keys are the same, which leaves
  // the last one.
  EXPECT_EQ(des_go(data, 64, twice, false), des_go(data, 64, k8, false));

  // A negative length is an all-zero key, as is a length of 0.
  std::vector<char> negative(64);
  // Called directly because the helper takes the key length from the vector and so cannot pass a
  // negative one.
  ASSERT_EQ(CDesEncrypt::Des_Go(negative.data(), data.data(), 64, k8.data(), -3), 1);
  EXPECT_EQ(negative, des_go(data, 64, std::vector<char>(8, 0), false));
  ASSERT_EQ(CDesEncrypt::Des_Go(negative.data(), data.data(), 64, k8.data(), 0), 1);
  EXPECT_EQ(negative, des_go(data, 64, std::vector<char>(8, 0), false));

  // Shorter keys are completed with zeros.
  EXPECT_EQ(des_go(data, 64, bytes({1, 2, 3}), false), des_go(data, 64, bytes({1, 2, 3, 0, 0, 0, 0, 0}), false));
}

// Key bytes are unpacked with the lowest bit first, so the position that DES skips falls on bit
// 0x80 of each byte, not on 0x01 as in the published form.
TEST(DesGo, MostSignificantKeyBitsAreIgnored) {
  std::vector<char> data(32, 'q');
  std::vector<char> key = bytes({0x10, 0x22, 0x34, 0x46, 0x58, 0x6A, 0x7C, 0x0E, 0x11, 0x23, 0x35, 0x47, 0x59, 0x6B,
                                 0x7D, 0x0F});
  auto base = des_go(data, 32, key, false);
  for (std::size_t i = 0; i < key.size(); ++i) {
    auto flipped = key;
    flipped[i] = static_cast<char>(flipped[i] ^ 0x80);
    EXPECT_EQ(des_go(data, 32, flipped, false), base) << "byte " << i;
    // Starts again from key[i], not from flipped[i], so the flip of the top bit is gone and a
    // single counted bit differs: 0x10 becomes 0x11.
    flipped[i] = static_cast<char>(key[i] ^ 0x01);
    EXPECT_NE(des_go(data, 32, flipped, false), base) << "byte " << i;
  }
}

TEST(DesGo, InPlaceAndNoChaining) {
  // Ten bytes, so this runs in triple mode.
  const std::vector<char> key = bytes({7, 6, 5, 4, 3, 2, 1, 0, 9, 9});
  for (std::size_t size : {24u, 2048u, 4096u}) {
    std::vector<char> data(size);
    // Even blocks hold a to h, odd blocks run down from r to k, so equal and different neighbours
    // both occur.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i / 8) % 2 == 0 ? 'a' + i % 8 : 'z' - i % 16);
    auto separate = des_go(data, static_cast<long>(size), key, false);
    std::vector<char> inplace = data;
    ASSERT_EQ(CDesEncrypt::Des_Go(inplace.data(), inplace.data(), static_cast<long>(size), key.data(),
                                  static_cast<int>(key.size()), false),
              1);
    EXPECT_EQ(inplace, separate) << size;
    // Blocks 0 and 2 hold the same bytes, so do their ciphertexts.
    EXPECT_EQ(std::memcmp(separate.data(), separate.data() + 16, 8), 0);
  }
}

// Every engine (each bitsliced kernel this processor runs and the table-driven one) against the
// bit-array procedure, over random keys of 0 to 20 bytes, lengths (including kernel tails) and
// directions.
TEST(DesGo, FastPathEqualsBitArrayProcedure) {
  std::mt19937 rng(20261222);
  std::size_t count = 0;
  auto kernels = hostkit::crypto::des_kernels(&count);
  std::vector<const hostkit::crypto::DesKernel *> engines;
  for (std::size_t i = 0; i < count; ++i)
    if (kernels[i]->supported()) engines.push_back(kernels[i]);
  ASSERT_FALSE(engines.empty());
  // Includes lengths that are not whole blocks, such as 63 and 4100, and lengths one block past
  // 512, 1024 and 2048 bytes, which leave a kernel with a remainder.
  const long lengths[] = {1, 7, 8, 9, 63, 64, 120, 512, 520, 1024, 1032, 2040, 2048, 2056, 4096, 4100, 6000};
  for (const auto *engine : engines) {
    for (long length : lengths) {
      for (bool decrypt : {false, true}) {
        int key_length = static_cast<int>(rng() % 21);
        // The key vector has one byte more than the key length, so its data pointer is not null at
        // length 0, which would be refused. The input is rounded up to whole blocks: 9 gives 16 &
        // ~7 = 16.
        std::vector<char> key(static_cast<std::size_t>(key_length) + 1), in((length + 7) & ~7L);
        for (auto &c : key) c = static_cast<char>(rng());
        for (auto &c : in) c = static_cast<char>(rng());
        std::vector<char> want(in.size()), got(in.size());
        ASSERT_EQ(hostkit::crypto::des_reference_go(want.data(), in.data(), length, key.data(), key_length, decrypt), 1);
        ASSERT_EQ(hostkit::crypto::des_go(got.data(), in.data(), length, key.data(), key_length, decrypt, engine), 1);
        // Stops at the first difference, and the message names the engine and the inputs that led
        // to it.
        ASSERT_EQ(got, want) << engine->name << " length " << length << " key " << key_length << " decrypt "
                             << decrypt;
      }
    }
    // The table-driven engine alone, on every block of a long buffer.
    std::vector<char> key(16), in(800), want(800), got(800);
    for (auto &c : key) c = static_cast<char>(rng());
    for (auto &c : in) c = static_cast<char>(rng());
    hostkit::crypto::DesKey prepared;
    hostkit::crypto::des_prepare_key(prepared, key.data(), 16, false);
    // The count is in blocks, not bytes: 100 blocks are the 800 bytes. The key is prepared for the
    // same direction that the call uses.
    hostkit::crypto::des_table_blocks(prepared, reinterpret_cast<unsigned char *>(got.data()),
                                      reinterpret_cast<const unsigned char *>(in.data()), 100, false);
    hostkit::crypto::des_reference_go(want.data(), in.data(), 800, key.data(), 16, false);
    EXPECT_EQ(got, want);
  }
}

TEST(DesGo, ConcurrentCallsOnDifferentKeys) {
  constexpr int kThreads = 6;
  std::vector<std::vector<char>> keys, inputs, expected(kThreads), results(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // Key lengths run 4, 6, 8, 10, 12, 14, so three threads work in single mode and three in
    // triple mode.
    keys.push_back(std::vector<char>(static_cast<std::size_t>(4 + 2 * t), static_cast<char>(t * 31 + 5)));
    // 3000 and 512 are both multiples of 8, so rounding up cannot run past the vectors.
    std::vector<char> in(3000 + 512 * t);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<char>(i * (t + 3));
    inputs.push_back(in);
    expected[t].resize(in.size());
    // Expected results are computed before a thread starts, by the reference procedure; odd
    // threads decrypt.
    hostkit::crypto::des_reference_go(expected[t].data(), in.data(), static_cast<long>(in.size()), keys[t].data(),
                                      static_cast<int>(keys[t].size()), t % 2 == 1);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      std::vector<char> out(inputs[t].size());
      for (int round = 0; round < 20; ++round) {
        CDesEncrypt::Des_Go(out.data(), inputs[t].data(), static_cast<long>(out.size()), keys[t].data(),
                            static_cast<int>(keys[t].size()), t % 2 == 1);
        // Leaving at the first wrong round keeps that output, so the comparison after the join
        // reports it.
        if (out != expected[t]) break;
      }
      // Each thread writes its own element of a vector sized beforehand, so no lock is needed.
      results[t] = out;
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], expected[t]) << "thread " << t;
}
