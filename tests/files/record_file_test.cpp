/*
 * Writes and reads records through CByteFileOp in a temporary folder, as plain bytes, encrypted,
 * or encrypted with a seal, and checks the file's size and bytes between the calls. The fixture's
 * write and read turn a name, a length, a Mode and a key into the library's arguments; tests call
 * the library directly when they need a null pointer or a special path. Existing or damaged files
 * are prepared with put_file and inspected with file_bytes, which work without the library. The
 * last two tests cover CPubFuncFile::ReadWriteSecrecyInforFile, which returns 0 when it cannot
 * open the file but throws when the transfer itself fails.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/crypto.h>
#include <hostkit/files.h>
#include <hostkit/record_file.h>

#include "support/random_bytes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using FileOp::CByteFileOp;
using Bytes = std::vector<unsigned char>;

namespace {

using hostkit::test::random_bytes;

Bytes file_bytes(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Opening truncates, so a longer earlier file leaves no tail. The temporary stream closes at the
// end of the statement, so the bytes are written before the next library call opens the file.
void put_file(const fs::path &p, const Bytes &b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), static_cast<long>(b.size()));
}

// Flags handed on unchanged. Verify adds a seal only together with encrypt: {0, 1} gives the same
// file size as {0, 0}.
struct Mode {
  int encrypt, verify;
};

class RecordFile : public ::testing::Test {
 protected:
  std::wstring path(const std::string &name) const { return (dir_ / name).wstring(); }
  fs::path fs_path(const std::string &name) const { return dir_ / name; }

  // Data and key are copies, so the library gets the mutable pointers it asks for while the
  // caller's vectors and the const keys stay unchanged. The length is separate from data.size() so
  // that tests can ask for lengths that must be refused.
  int write(const std::string &name, Bytes data, int length, Mode m, Bytes key) {
    return CByteFileOp::WriteByteFile(path(name).c_str(), data.data(), length, m.encrypt, key.data(),
                                      static_cast<unsigned>(key.size()), m.verify);
  }
  // Data is a reference here because the caller checks what arrived, and also that a refused read
  // left the buffer alone.
  int read(const std::string &name, Bytes &data, int length, Mode m, Bytes key) {
    return CByteFileOp::ReadByteFile(path(name).c_str(), data.data(), length, m.encrypt, key.data(),
                                     static_cast<unsigned>(key.size()), m.verify);
  }

  hostkit::test::TempDir dir_;
  const Bytes key8_ = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes key16_ = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 22, 33, 44, 55, 66};
};

}  // namespace

// Encryption rounds the length up to a multiple of 8, and the seal adds 16 bytes: 5 becomes 8, or
// 8 + 16 = 24 with the seal. 65520 + 16 = 65536 is the largest sealed image.
TEST_F(RecordFile, SizesAndRoundTrips) {
  struct Case {
    Mode mode;
    int length;
    std::size_t file_size;
  } cases[] = {
      {{0, 0}, 5, 5},         {{0, 1}, 5, 5},       {{1, 0}, 5, 8},          {{1, 1}, 5, 24},
      {{1, 0}, 65536, 65536}, {{1, 1}, 65520, 65536}, {{0, 0}, 100000, 100000}, {{1, 1}, 1, 24},
  };
  int n = 0;
  for (const auto &c : cases) {
    for (const Bytes &key : {key8_, key16_}) {
      // The counter moves on for each key as well as each case, so no combination meets a file
      // left by another. It also seeds the data.
      const std::string name = "record" + std::to_string(n++);
      Bytes data = random_bytes(static_cast<std::size_t>(c.length), static_cast<unsigned>(n));
      ASSERT_EQ(write(name, data, c.length, c.mode, key), 1) << name;
      EXPECT_EQ(fs::file_size(fs_path(name)), c.file_size) << name;
      Bytes back(data.size(), 0);
      ASSERT_EQ(read(name, back, c.length, c.mode, key), 1) << name;
      EXPECT_EQ(back, data) << name;
    }
  }
  // The encrypted image is exactly the buffer of CPubFuncSecurity.
  Bytes data = random_bytes(30, 77), image(56);
  // A 30-byte record needs 32 + 16 = 48 bytes of the 56 in image. The call reports the size it
  // used, and the resize drops the rest before the comparison.
  unsigned int length = 0;
  ASSERT_EQ(write("sealed", data, 30, {1, 1}, key16_), 1);
  ASSERT_EQ(CPubFuncSecurity::EncryptBufferDesWithVerify(image.data(), &length, data.data(), 30, key16_.data(), 16), 1);
  image.resize(length);
  // Equality holds only while sealing is deterministic: the same data and key must give the same
  // bytes in two separate calls.
  EXPECT_EQ(file_bytes(fs_path("sealed")), image);
}

TEST_F(RecordFile, SealedRecordsRefuseWrongKeyLengthOrBytes) {
  Bytes data = random_bytes(40, 5);
  ASSERT_EQ(write("r", data, 40, {1, 1}, key8_), 1);
  const Bytes untouched(48, 0xCC);
  // A refusal means both a return of 0 and an output buffer still full of 0xCC, so no unverified
  // bytes reach the caller. The 48 bytes cover the longest length asked for, 41.
  auto refused = [&](int length, const Bytes &key) {
    Bytes out = untouched;
    return read("r", out, length, {1, 1}, key) == 0 && out == untouched;
  };
  Bytes other = key8_;
  // DES ignores one parity bit at the end of each key byte. A bit in the middle is flipped so that
  // the effective key really changes.
  other[7] ^= 0x10;
  EXPECT_TRUE(refused(40, other));
  // 39 and 40 both round up to 40 and need the same 56-byte file, so the size cannot reveal the
  // wrong length; the seal has to.
  EXPECT_TRUE(refused(39, key8_));
  EXPECT_TRUE(refused(41, key8_));  // needs 64 bytes: the file is too short
  Bytes image = file_bytes(fs_path("r"));
  // Each round starts from the intact image, so exactly one bit differs, and the seal's own bytes
  // are covered as well as the record's.
  for (std::size_t i = 0; i < image.size(); ++i) {
    Bytes damaged = image;
    damaged[i] ^= 0x01;
    put_file(fs_path("r"), damaged);
    EXPECT_TRUE(refused(40, key8_)) << "byte " << i;
  }
  // A record of 41 bytes leaves 7 bytes of padding in the last block: a last block re-encrypted
  // with the record bytes kept and one padding bit changed is refused too.
  Bytes odd = random_bytes(41, 6);
  // 41 rounds up to 48, and 48 + 16 = 64, so the last block starts at offset 56.
  ASSERT_EQ(write("odd", odd, 41, {1, 1}, key8_), 1);
  Bytes sealed = file_bytes(fs_path("odd"));
  ASSERT_EQ(sealed.size(), 64u);
  char block[8];
  // Passing true decrypts and false encrypts. Treating the last 8 bytes alone works because each
  // block is encrypted independently of the others.
  Encrypt::CDesEncrypt::Des_Go(block, reinterpret_cast<char *>(sealed.data() + 56), 8,
                               reinterpret_cast<const char *>(key8_.data()), 8, true);
  // block[0] is the record's last byte and block[1] to block[7] are padding. The 41 record bytes
  // still decrypt correctly, so only a check that covers the padding can refuse this file.
  block[7] ^= 0x40;
  Encrypt::CDesEncrypt::Des_Go(reinterpret_cast<char *>(sealed.data() + 56), block, 8,
                               reinterpret_cast<const char *>(key8_.data()), 8, false);
  put_file(fs_path("odd"), sealed);
  Bytes out_odd(41, 0xCC);
  EXPECT_EQ(read("odd", out_odd, 41, {1, 1}, key8_), 0);
  EXPECT_EQ(out_odd, Bytes(41, 0xCC));

  // Without a seal a wrong key reads as other bytes.
  ASSERT_EQ(write("plain-des", data, 40, {1, 0}, key8_), 1);
  Bytes out(40);
  EXPECT_EQ(read("plain-des", out, 40, {1, 0}, other), 1);
  EXPECT_NE(out, data);
}

// The write lays its image over the start of the file without truncating, so a reader must take
// the record's size from the length it passes and not from the file.
TEST_F(RecordFile, ShortRecordOverLongerFileKeepsTheTail) {
  Bytes old = random_bytes(100, 1);
  put_file(fs_path("f"), old);
  for (Mode m : {Mode{0, 0}, Mode{1, 0}, Mode{1, 1}}) {
    put_file(fs_path("f"), old);
    Bytes record = {10, 20, 30, 40, 50};
    ASSERT_EQ(write("f", record, 5, m, key8_), 1);
    Bytes now = file_bytes(fs_path("f"));
    ASSERT_EQ(now.size(), 100u);
    // The image sizes for 5 bytes: 5 plain, 8 encrypted, 8 + 16 = 24 sealed. Everything from that
    // offset to byte 100 must still be the old content.
    std::size_t image = m.encrypt ? (m.verify ? 24 : 8) : 5;
    EXPECT_TRUE(std::equal(now.begin() + static_cast<long>(image), now.end(), old.begin() + static_cast<long>(image)));
    Bytes back(5);
    ASSERT_EQ(read("f", back, 5, m, key8_), 1);
    EXPECT_EQ(back, record);
  }
}

TEST_F(RecordFile, RefusalsTouchNothing) {
  Bytes data = random_bytes(16, 2);
  // Missing key for an encrypted record: no file.
  for (Mode m : {Mode{1, 0}, Mode{1, 1}}) {
    EXPECT_EQ(CByteFileOp::WriteByteFile(path("nokey").c_str(), data.data(), 16, m.encrypt, nullptr, 8, m.verify), 0);
    // An empty vector gives key length 0, the other way a key can be missing.
    EXPECT_EQ(write("nokey", data, 16, m, Bytes{}), 0);
  }
  EXPECT_FALSE(fs::exists(fs_path("nokey")));
  // Over-long encrypted records, both ways.
  Bytes big(65600);
  // Each upper length is one past the limit: 65537 rounds up to 65544, and 65521 gives 65528 + 16
  // = 65544, both over 65536. Encrypted records also refuse zero and negative lengths.
  for (auto [m, length] : {std::pair{Mode{1, 0}, 65537}, std::pair{Mode{1, 1}, 65521}, std::pair{Mode{1, 0}, 0},
                           std::pair{Mode{1, 1}, -1}}) {
    EXPECT_EQ(write("big", big, length, m, key8_), 0) << length;
    EXPECT_EQ(read("big", big, length, m, key8_), 0) << length;
  }
  // A read that gets as far as opening creates a missing file, as a later test shows. Its absence
  // here proves that both calls refused the length before the open.
  EXPECT_FALSE(fs::exists(fs_path("big")));
  // Null data.
  for (Mode m : {Mode{0, 0}, Mode{1, 1}}) {
    // The data bytes stand in as a key, so the null data pointer is the only reason to refuse.
    EXPECT_EQ(CByteFileOp::WriteByteFile(path("null").c_str(), nullptr, 4, m.encrypt, data.data(), 8, m.verify), 0);
    EXPECT_EQ(CByteFileOp::ReadByteFile(path("null").c_str(), nullptr, 4, m.encrypt, data.data(), 8, m.verify), 0);
  }
  EXPECT_FALSE(fs::exists(fs_path("null")));
  // A missing folder.
  EXPECT_EQ(write("no/such/folder", data, 16, {0, 0}, key8_), 0);
}

TEST_F(RecordFile, ReadingAMissingFileLeavesAnEmptyOne) {
  Bytes out(8, 0x11);
  EXPECT_EQ(read("missing", out, 8, {1, 0}, key8_), 0);
  EXPECT_EQ(out, Bytes(8, 0x11));
  ASSERT_TRUE(fs::exists(fs_path("missing")));
  EXPECT_EQ(fs::file_size(fs_path("missing")), 0u);
  // A short file fails the read too.
  put_file(fs_path("short"), Bytes{1, 2, 3});
  EXPECT_EQ(read("short", out, 8, {0, 0}, key8_), 0);
}

TEST_F(RecordFile, AnOpenerWorkingOnTheFileShutsOthersOut) {
  Bytes data = random_bytes(8, 3);
  ASSERT_EQ(write("busy", data, 8, {1, 1}, key8_), 1);
  // flock belongs to the open file description, so this descriptor conflicts with the library's
  // own open even within one process. A read-only descriptor is enough for an exclusive lock.
  int fd = ::open(fs_path("busy").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // as another record-file call at work would hold it
  Bytes out(8);
  EXPECT_EQ(read("busy", out, 8, {1, 1}, key8_), 0);
  EXPECT_EQ(write("busy", data, 8, {1, 1}, key8_), 0);
  int value = 0;
  EXPECT_EQ(CPubFuncFile::ReadWriteSecrecyInforFile(path("busy").c_str(), 1, &value, sizeof value), 0);
  EXPECT_EQ(CPubFuncFile::ReadWriteSecrecyInforFile(path("busy").c_str(), 0, &value, sizeof value), 0);
  // Writing this kind of file replaces its content, so the lock must be won before the file is
  // cut. The size is still 8 + 16.
  EXPECT_EQ(fs::file_size(fs_path("busy")), 24u);  // the refused truncating open cut nothing
  ::close(fd);
  // Closing the descriptor released the lock, and the record is intact after all the refused
  // calls.
  EXPECT_EQ(read("busy", out, 8, {1, 1}, key8_), 1);
  EXPECT_EQ(out, data);
}

TEST_F(RecordFile, AFifoFailsInsteadOfHanging) {
  // A blocking open of a FIFO waits for the other end, so losing the non-blocking behaviour would
  // make this test hang instead of fail.
  ASSERT_EQ(::mkfifo(fs_path("fifo").c_str(), 0600), 0);
  Bytes data(8);
  EXPECT_EQ(write("fifo", data, 8, {0, 0}, key8_), 0);  // no reader: the open fails at once
  EXPECT_EQ(read("fifo", data, 8, {0, 0}, key8_), 0);   // no writer: nothing to read, no wait
}

TEST_F(RecordFile, NonAsciiFileName) {
  Bytes data = random_bytes(12, 4);
  const std::wstring name = dir_.wstr() + L"/r\u00e9cord-\u8a18\u9332.bin";
  ASSERT_EQ(CByteFileOp::WriteByteFile(name.c_str(), data.data(), 12, 1, const_cast<unsigned char *>(key8_.data()), 8, 1),
            1);
  // The file name on disk is UTF-8. The literal is split after \xa9 because the following c is a
  // hexadecimal digit and would be taken into the escape.
  EXPECT_TRUE(fs::exists(dir_.str() + "/r\xc3\xa9" "cord-\xe8\xa8\x98\xe9\x8c\xb2.bin"));
}

TEST_F(RecordFile, SecrecyInformationFile) {
  const std::wstring p = path("info");
  char text[12] = "hello world";
  // The second argument selects the direction: 0 writes the buffer, 1 reads into it.
  ASSERT_EQ(CPubFuncFile::ReadWriteSecrecyInforFile(p.c_str(), 0, text, 12), 1);
  EXPECT_EQ(fs::file_size(fs_path("info")), 12u);
  // Writing replaces the whole file.
  ASSERT_EQ(CPubFuncFile::ReadWriteSecrecyInforFile(p.c_str(), 0, text, 5), 1);
  EXPECT_EQ(fs::file_size(fs_path("info")), 5u);
  // Reading a shorter file leaves the rest of the buffer zero.
  char back[12];
  // The filler makes sure that the zeros expected after the 5 bytes read come from the call.
  std::memset(back, 'x', sizeof back);
  ASSERT_EQ(CPubFuncFile::ReadWriteSecrecyInforFile(p.c_str(), 1, back, 12), 1);
  EXPECT_EQ(std::string(back, 12), std::string("hello") + std::string(7, '\0'));
  // A missing file is not created by a read.
  EXPECT_EQ(CPubFuncFile::ReadWriteSecrecyInforFile(path("absent").c_str(), 1, back, 12), 0);
  EXPECT_FALSE(fs::exists(fs_path("absent")));
  EXPECT_EQ(CPubFuncFile::ReadWriteSecrecyInforFile(dir_.wstr().c_str(), 1, back, 12), 0);  // a folder
  EXPECT_EQ(CPubFuncFile::ReadWriteSecrecyInforFile(p.c_str(), 1, nullptr, 12), 0);
  EXPECT_EQ(CPubFuncFile::ReadWriteSecrecyInforFile(p.c_str(), 1, back, -1), 0);
}

// An error after a successful open arrives as a thrown CFileException pointer carrying the cause
// and the file name, so callers must handle both a 0 and an exception.
TEST_F(RecordFile, SecrecyInformationFileErrorsAfterTheOpenThrow) {
  char buffer[16];
  struct Case {
    const wchar_t *file;
    int read;
    int cause;
  } cases[] = {
      {L"/proc/self/mem", 1, CFileException::hardIO},  // reading address 0 fails with EIO
      {L"/dev/full", 0, CFileException::diskFull},
  };
  for (const auto &c : cases) {
    try {
      CPubFuncFile::ReadWriteSecrecyInforFile(c.file, c.read, buffer, sizeof buffer);
      ADD_FAILURE() << "no exception for " << std::string(c.file, c.file + wcslen(c.file));
    } catch (CFileException *e) {
      EXPECT_EQ(e->m_cause, c.cause);
      EXPECT_EQ(std::wstring(e->m_strFileName), c.file);
      // The exception was thrown as a pointer, so the catcher has to release it, and only after
      // its last use.
      e->Delete();
    }
  }
}
