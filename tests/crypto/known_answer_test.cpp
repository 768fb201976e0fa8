// The bytes that stored files depend on, fixed: every other cipher test compares one engine with
// another or round-trips, which a change moving both engines alike would pass. The answers are in
// fixtures/ (known_answers.txt and one record file of each kind).
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/crypto.h>
#include <hostkit/record_file.h>

#include "crypto/des_reference.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;
// The build has to define this macro as the path of the fixture directory.
const std::filesystem::path kFixtures = HOSTKIT_CRYPTO_FIXTURES;

// Converts pairs of digits; an odd last digit is ignored, and std::stoi throws on a pair that does
// not start with a hex digit.
Bytes unhex(const std::string &text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// A file that cannot be opened gives an empty vector, so callers check for that.
Bytes file_bytes(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Uses OpenSSL's digest, so the check does not lean on the library's own MD5.
Bytes openssl_md5(const Bytes &data) {
  Bytes digest(16);
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr);
  return digest;
}

// One line of the table. length is kept apart from the size of input because the buffer functions
// take lengths that are not whole blocks, and line is kept to name the case in a failure.
struct Answer {
  std::string kind;
  Bytes key, input;
  long length;
  Bytes output;
  std::string line;
};

// Fields are separated by white space: kind, key, input, length, output. A missing file gives an
// empty list, not an error, which the set of kinds at the end of the test catches.
std::vector<Answer> answers() {
  std::ifstream in(kFixtures / "known_answers.txt");
  std::vector<Answer> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Answer a;
    std::string key, input, output;
    fields >> a.kind >> key >> input >> a.length >> output;
    a.key = unhex(key);
    // This word is a marker, not hex; such an input is generated by pattern300 instead of being
    // stored.
    a.input = input == "pattern300" ? Bytes() : unhex(input);
    a.output = unhex(output);
    a.line = line;
    out.push_back(a);
  }
  return out;
}

// Both engines: Des_Go (table-driven and bitsliced) and the bit-array procedure.
Bytes des(const Bytes &in, long length, const Bytes &key, bool decrypt, bool reference) {
  // The output is as long as the input, so the input must already cover the length rounded up to
  // 8.
  Bytes out(in.size());
  const auto *k = reinterpret_cast<const char *>(key.data());
  const int kl = static_cast<int>(key.size());
  const int ok = reference ? hostkit::crypto::des_reference_go(reinterpret_cast<char *>(out.data()),
                                                              reinterpret_cast<const char *>(in.data()), length, k, kl,
                                                              decrypt, hostkit::crypto::DesForm::kLibrary)
                           : Encrypt::CDesEncrypt::Des_Go(reinterpret_cast<char *>(out.data()),
                                                          reinterpret_cast<char *>(const_cast<unsigned char *>(in.data())),
                                                          length, k, kl, decrypt);
  EXPECT_EQ(ok, 1);
  return out;
}

// 300 blocks of 8 bytes: block k starts at 7 * k and rises by one per byte, modulo 256, so block 1
// holds 7 to 14.
Bytes pattern300() {
  Bytes b(2400);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(i / 8 * 7 + i % 8);
  return b;
}

}  // namespace

TEST(KnownAnswers, CipherAndBuffersGiveTheStoredBytes) {
  const std::vector<Answer> table = answers();
  std::set<std::string> kinds;
  for (const Answer &a : table) {
    SCOPED_TRACE(a.line);
    kinds.insert(a.kind);
    const auto *key = a.key.data();
    const auto key_length = static_cast<unsigned int>(a.key.size());
    if (a.kind == "des_go") {
      for (bool reference : {false, true}) {
        EXPECT_EQ(des(a.input, a.length, a.key, false, reference), a.output) << "reference " << reference;
        // Decrypts the stored answer, not the result just computed, so each direction is checked
        // on its own.
        EXPECT_EQ(des(a.output, a.length, a.key, true, reference), a.input) << "reference " << reference;
      }
    } else if (a.kind == "des_go_md5") {
      const Bytes in = pattern300();
      // The table holds the 16-byte digest of the ciphertext in place of its 2400 bytes.
      for (bool reference : {false, true}) EXPECT_EQ(openssl_md5(des(in, a.length, a.key, false, reference)), a.output);
    } else if (a.kind == "des_buffer" || a.kind == "sealed") {
      const bool sealed = a.kind == "sealed";
      const auto n = static_cast<unsigned int>(a.length);
      Bytes out(a.output.size() + 8, 0);
      unsigned int length = 0;
      Bytes input = a.input;
      ASSERT_EQ(sealed ? CPubFuncSecurity::EncryptBufferDesWithVerify(out.data(), &length, input.data(), n, key, key_length)
                       : CPubFuncSecurity::EncryptBufferDes(out.data(), &length, input.data(), n, key, key_length),
                1);
      // Trimming to the reported length lets one comparison check both the length and the bytes.
      out.resize(length);
      EXPECT_EQ(out, a.output);
      Bytes plain(n);
      // A mutable copy, since the functions take a non-const input. It comes from the table, so
      // decryption is tested on stored bytes.
      Bytes stored = a.output;
      ASSERT_EQ(sealed ? CPubFuncSecurity::DecryptBufferDesWithVerify(plain.data(), &length, stored.data(), n, key, key_length)
                       : CPubFuncSecurity::DecryptBufferDes(plain.data(), &length, stored.data(), n, key, key_length),
                1);
      EXPECT_EQ(plain, a.input);
    } else {
      // A kind without a branch fails the test, so a misspelt line cannot pass unnoticed.
      ADD_FAILURE() << "unknown kind " << a.kind;
    }
  }
  // Without this check an empty table would pass, because the loop would not run at all.
  EXPECT_EQ(kinds, (std::set<std::string>{"des_go", "des_go_md5", "des_buffer", "sealed"})) << "the table is incomplete";
}

TEST(KnownAnswers, RecordFilesOfEachKind) {
  // The accented letter takes two bytes in UTF-8, so 20 characters make 21 bytes.
  const Bytes record = unhex("6120726563c3b67264206f66203231206279746573");  // "a recörd of 21 bytes"
  const Bytes key8 = unhex("133457799bbcdff1"), key16 = unhex("0123456789abcdeffedcba9876543210");
  struct Kind {
    const char *file;
    int encrypt, verify;
    // A reference to key8 or key16 above, both of which outlive the array.
    const Bytes &key;
  } kinds[] = {{"record_plain.bin", 0, 0, key8}, {"record_des.bin", 1, 0, key8}, {"record_sealed.bin", 1, 1, key16}};
  hostkit::test::TempDir dir;
  for (const Kind &k : kinds) {
    SCOPED_TRACE(k.file);
    const Bytes stored = file_bytes(kFixtures / k.file);
    ASSERT_FALSE(stored.empty());
    Bytes key = k.key, data = record;
    // The prefix keeps the newly written file apart from the fixture copy that goes into the same
    // directory.
    const std::wstring written = (dir / (std::string("new-") + k.file)).wstring();
    ASSERT_EQ(FileOp::CByteFileOp::WriteByteFile(written.c_str(), data.data(), 21, k.encrypt, key.data(),
                                                 static_cast<unsigned>(key.size()), k.verify),
              1);
    // Whole files are compared, so the format can hold nothing that varies between runs, such as a
    // time or a random value.
    EXPECT_EQ(file_bytes(written), stored);
    const std::filesystem::path copy = dir / k.file;
    // Reading works on a copy, so the code under test does not open the fixture itself.
    std::filesystem::copy_file(kFixtures / k.file, copy);
    Bytes back(21);
    ASSERT_EQ(FileOp::CByteFileOp::ReadByteFile(copy.wstring().c_str(), back.data(), 21, k.encrypt, key.data(),
                                                static_cast<unsigned>(key.size()), k.verify),
              1);
    EXPECT_EQ(back, record);
  }
}
