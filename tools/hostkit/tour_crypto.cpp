// Tour step: a record sealed with its MD5 digest and DES, written to a file and read back; a
// changed byte and a wrong key are both refused.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <hostkit/compat/utf.h>
#include <hostkit/crypto.h>
#include <hostkit/record_file.h>

#include "command.h"
#include "tour_folder.h"

namespace hostkit::cli {
namespace {

// Seals a sample record into a file in a temporary folder, reads it back, then tries a read with a
// changed key and a read of a changed file. The step passes if the first read returns the same
// bytes and the other two return 0. The reads share one path, key and buffer, and damaging the
// file comes last because it would spoil the other reads. size_of serves the printed report and
// gives -1 when stat fails.
long long size_of(const std::string &path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool tour_crypto() {
  // The folder's destructor deletes the record file on whichever return is taken.
  const TourFolder dir;
  if (!dir.made()) {
    std::printf("   cannot make a temporary folder: %s\n", std::strerror(errno));
    return false;
  }
  const std::string path = (dir.path() / "licence.rec").string();
  const std::wstring wide = compat::from_utf8(path);

  char sample[] = "seat=42;owner=Example Ltd;expires=2030-12-31";
  // strlen leaves out the terminating zero, so n is 44. With the 16-byte digest that makes 60
  // bytes, which pads to 64 in blocks of 8.
  const int n = static_cast<int>(std::strlen(sample));
  // A fresh random key: the tour protects nothing and needs no key of its own.
  unsigned char key[16];
  std::random_device random;
  // The cast keeps the low 8 bits of what the generator returns.
  for (auto &b : key) b = static_cast<unsigned char>(random());

  bool ok = true;
  unsigned char digest[16];
  CMD5OpJet::GetMD5Code(reinterpret_cast<unsigned char *>(sample), static_cast<unsigned>(n), digest);
  // 16 digest bytes print as 32 hex digits, plus the terminating zero.
  char digest_text[33];
  md5::PrintMD5(digest, digest_text);
  std::printf("   record (%d bytes): %s\n   MD5 of the record: %s\n", n, sample, digest_text);

  // The call stands to the left of && ok, so it runs whatever ok holds, and an earlier failure is
  // still kept. The later checks keep the same order.
  ok = FileOp::CByteFileOp::WriteByteFile(wide.c_str(), reinterpret_cast<unsigned char *>(sample), n, 1, key, 16, 1) &&
       ok;
  std::printf("   sealed with triple DES into %s: %lld bytes (digest + record, padded to 8)\n", path.c_str(),
              size_of(path));

  // The buffer has room for exactly n bytes, and the reads below pass that same n; a larger length
  // needs a larger buffer.
  std::vector<unsigned char> back(static_cast<std::size_t>(n));
  int read = FileOp::CByteFileOp::ReadByteFile(wide.c_str(), back.data(), n, 1, key, 16, 1);
  std::printf("   read back with the same key and length: %s \"%.*s\"\n", read ? "intact," : "FAILED", n,
              reinterpret_cast<const char *>(back.data()));
  // A return of 1 is not enough: the bytes are compared with the sample too.
  ok = read == 1 && std::memcmp(back.data(), sample, static_cast<std::size_t>(n)) == 0 && ok;

  unsigned char wrong[16];
  std::memcpy(wrong, key, 16);
  wrong[15] ^= 1;
  int refused_key = FileOp::CByteFileOp::ReadByteFile(wide.c_str(), back.data(), n, 1, wrong, 16, 1);
  std::printf("   read with a key that differs in one bit: %s\n", refused_key ? "ACCEPTED" : "refused");
  ok = refused_key == 0 && ok;

  // If the file cannot be opened it stays intact, the next read succeeds, and the step then fails
  // on refused_byte.
  if (std::FILE *f = std::fopen(path.c_str(), "r+b")) {
    std::fseek(f, 20, SEEK_SET);
    int c = std::fgetc(f);
    // fgetc has moved on to offset 21, so the position is set back to 20. C also requires a seek
    // between reading and writing on a stream opened for update.
    std::fseek(f, 20, SEEK_SET);
    // XOR with 0x04 flips one bit, so the byte differs from the old one whatever its value was.
    std::fputc(c ^ 0x04, f);
    std::fclose(f);
  }
  int refused_byte = FileOp::CByteFileOp::ReadByteFile(wide.c_str(), back.data(), n, 1, key, 16, 1);
  std::printf("   read after one bit of the file was changed: %s\n", refused_byte ? "ACCEPTED" : "refused");
  ok = refused_byte == 0 && ok;
  return ok;
}

HOSTKIT_TOUR_STEP(20, "Sealed record files (MD5 + DES)", tour_crypto);

}  // namespace
}  // namespace hostkit::cli
