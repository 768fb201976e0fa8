/*
 * Checks the md5 class and CMD5OpJet against published digests of short messages and against
 * OpenSSL's MD5 on longer data. Results meet as hex text: one-call forms write it into a 33-byte
 * buffer, while raw 16-byte digests pass through hex(), as oracle() does with OpenSSL's result.
 * The same bytes go in whole, in pieces, through reused and copied objects and through files, so a
 * mistake in buffering, reset or reading appears as a differing string. The macro has to be
 * defined before the OpenSSL header is read, since that header otherwise marks MD5 as deprecated.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/crypto.h>
#include <hostkit/files.h>

#include "support/random_bytes.h"
#include "support/temp_dir.h"

namespace {

struct Vector {
  const char *input, *digest;
};
// The test suite of RFC 1321.
const Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Sixteen bytes give 32 hex digits, and the 33rd character is the terminating NUL. The cast is
// needed because PrintMD5 takes a non-const pointer. Returning std::string copies the text out of
// the local buffer.
std::string hex(const unsigned char *d) {
  char out[33];
  md5::PrintMD5(const_cast<unsigned char *>(d), out);
  return out;
}

using hostkit::test::random_bytes;

// The digest comes from OpenSSL, but its formatting shares PrintMD5 with the tested side. The
// literal digests in the other tests are what pin the formatting down.
std::string oracle(const std::vector<unsigned char> &data) {
  unsigned char d[16];
  MD5(data.data(), data.size(), d);
  return hex(d);
}

}  // namespace

TEST(Md5, Rfc1321SuiteInEveryForm) {
  for (const auto &v : kRfc1321) {
    // A writable copy, because the functions take non-const pointers. MD5String gets no length, so
    // it depends on the NUL that data() guarantees at the end.
    std::string input = v.input;
    char text[33];
    md5::MD5String(input.data(), text);
    EXPECT_STREQ(text, v.digest) << '"' << input << '"';
    md5::MD5Buffer(reinterpret_cast<unsigned char *>(input.data()), static_cast<unsigned>(input.size()), text);
    EXPECT_STREQ(text, v.digest);

    // No Init call comes first: a newly constructed object must already be ready for Update.
    md5 object;
    object.Update(reinterpret_cast<unsigned char *>(input.data()), static_cast<unsigned>(input.size()));
    object.Finalize();
    EXPECT_EQ(hex(object.Digest()), v.digest);

    unsigned char raw[16];
    CMD5OpJet::GetMD5Code(reinterpret_cast<unsigned char *>(input.data()), static_cast<unsigned>(input.size()), raw);
    EXPECT_EQ(hex(raw), v.digest);
  }
}

// Lengths around the padding boundaries (55, 56, 63, 64 bytes ...) and long buffers, fed whole and
// in pieces of several sizes, against OpenSSL.
TEST(Md5, PiecesOfAnySizeGiveTheWholeDigest) {
  // Padding adds one marker byte and an 8-byte length, in blocks of 64. So 55 bytes still fit one
  // block (55 + 1 + 8 = 64) and 56 need a second; 119 and 120 are the same border one block later.
  const std::size_t lengths[] = {55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000, 1024, 1025, 5000, 70000};
  // Size 1 fills the block buffer byte by byte, 64 ends each full piece on a block border, and 63
  // and 65 shift the leftover with every call.
  const std::size_t pieces[] = {1, 63, 64, 65, 1024, 3000};
  for (std::size_t length : lengths) {
    auto data = random_bytes(length, static_cast<unsigned>(length));
    const std::string want = oracle(data);
    char text[33];
    md5::MD5Buffer(data.data(), static_cast<unsigned>(length), text);
    EXPECT_EQ(text, want) << length;
    for (std::size_t piece : pieces) {
      md5 a;
      CMD5OpJet b;
      for (std::size_t at = 0; at < length; at += piece) {
        // The last piece is cut to what remains: 1000 bytes in pieces of 64 are fifteen full ones
        // and one of 40.
        unsigned n = static_cast<unsigned>(std::min(piece, length - at));
        a.Update(data.data() + at, n);
        b.MD5Update(data.data() + at, n);
      }
      a.Finalize();
      unsigned char raw[16];
      b.MD5Final(raw);
      EXPECT_EQ(hex(a.Digest()), want) << length << " in pieces of " << piece;
      EXPECT_EQ(hex(raw), want) << length << " in pieces of " << piece;
    }
  }
}

TEST(Md5, ObjectsAfterTheFinalStep) {
  unsigned char abc[] = "abc", a[] = "a";
  // CMD5OpJet starts over after MD5Final.
  CMD5OpJet jet;
  unsigned char d1[16], d2[16];
  CMD5OpJet::GetMD5Code(&jet, abc, 3, d1);
  CMD5OpJet::GetMD5Code(&jet, a, 1, d2);
  EXPECT_EQ(hex(d1), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hex(d2), "0cc175b9c0f1b6a831c399e269772661");

  // A null object leaves the digest untouched.
  unsigned char untouched[16];
  // A known fill makes a stray write visible; the new array's own contents are indeterminate.
  std::memset(untouched, 0xAB, 16);
  CMD5OpJet::GetMD5Code(nullptr, abc, 3, untouched);
  for (unsigned char c : untouched) EXPECT_EQ(c, 0xAB);

  // md5 needs Init between messages; the digest stays readable until then.
  md5 m;
  m.Update(abc, 3);
  m.Finalize();
  EXPECT_EQ(hex(m.Digest()), "900150983cd24fb0d6963f7d28e17f72");
  m.Init();
  EXPECT_EQ(hex(m.Digest()), "900150983cd24fb0d6963f7d28e17f72");  // readable until the next Finalize
  m.Update(a, 1);
  m.Finalize();
  EXPECT_EQ(hex(m.Digest()), "0cc175b9c0f1b6a831c399e269772661");

  // Copies are independent.
  md5 first;
  // The copy is taken in mid-message, with two of three bytes already fed. Only if the buffered
  // bytes and the count come along does one more byte give the digest of "abc".
  first.Update(abc, 2);
  md5 second = first;
  second.Update(abc + 2, 1);
  second.Finalize();
  EXPECT_EQ(hex(second.Digest()), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, Files) {
  hostkit::test::TempDir dir;
  auto data = random_bytes(3000, 7);  // more than two read chunks
  const auto path = dir / "data.bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is hashed.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), 3000);
  const std::string want = oracle(data);

  char text[33];
  std::string narrow = path.string();
  md5::MD5File(narrow.data(), text);
  EXPECT_EQ(text, want);
  EXPECT_EQ(std::wstring(md5::GetFileMD5(path.wstring().c_str())), std::wstring(want.begin(), want.end()));
  EXPECT_EQ(CPubFuncFile::GetFileMD5Code(path.wstring().c_str()), CString(std::wstring(want.begin(), want.end()).c_str()));

  // A file named in non-ASCII text.
  std::ofstream(dir.str() + "/pr\xc3\xbc" "fsumme.bin", std::ios::binary).write("abc", 3);
  // The bytes C3 BC are the UTF-8 form of U+00FC, so both spellings name one file. The narrow
  // literal is split because the following f would otherwise be read as a further hex digit of the
  // escape.
  const std::wstring wide = dir.wstr() + L"/pr\u00fc" L"fsumme.bin";
  EXPECT_EQ(CPubFuncFile::GetFileMD5Code(wide.c_str()), CString(L"900150983cd24fb0d6963f7d28e17f72"));

  // Separators written the Windows way, in both text widths.
  std::string backslashed = dir.str() + "\\data.bin";
  md5::MD5File(backslashed.data(), text);
  EXPECT_EQ(text, want);
  EXPECT_EQ(CPubFuncFile::GetFileMD5Code((dir.wstr() + L"\\\\data.bin").c_str()),
            CString(std::wstring(want.begin(), want.end()).c_str()));

  // What cannot be opened (missing, a folder, a path of 260 characters or more) or read (the
  // process's memory at address 0) gives nothing.
  char kept[33] = "untouched";
  std::string unreadable = "/proc/self/mem";
  md5::MD5File(unreadable.data(), kept);
  EXPECT_STREQ(kept, "untouched");
  std::string missing = (dir / "missing").string();
  md5::MD5File(missing.data(), kept);
  EXPECT_STREQ(kept, "untouched");
  std::string folder = dir.str();
  md5::MD5File(folder.data(), kept);
  EXPECT_STREQ(kept, "untouched");
  // The two forms report failure differently: GetFileMD5Code returns an empty string, while
  // MD5File leaves the buffer alone, so its caller must preset the buffer to notice.
  EXPECT_TRUE(CPubFuncFile::GetFileMD5Code((dir / "missing").wstring().c_str()).IsEmpty());
  std::wstring long_path = dir.wstr() + L"/" + std::wstring(300, L'x');
  EXPECT_TRUE(CPubFuncFile::GetFileMD5Code(long_path.c_str()).IsEmpty());
  EXPECT_TRUE(CPubFuncFile::GetFileMD5Code(nullptr).IsEmpty());
}
