// FileOp::CByteFileOp: one record per file at offset 0, plain, as a DES buffer or sealed.
#include <cstring>
#include <memory>
#include <new>

#include <hostkit/compat/utf.h>
#include <hostkit/crypto.h>
#include <hostkit/record_file.h>

#include "platform/files/file.h"

namespace {

using hostkit::platform::files::Access;
using hostkit::platform::files::Disposition;
using hostkit::platform::files::File;
using hostkit::platform::files::Share;

// Gives null instead of throwing when memory runs out, so the callers can return 0.
std::unique_ptr<unsigned char[]> zeroed(std::size_t n) { return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[n]()); }

// The number of file bytes that hold a record of `length` bytes, 0 when the length is refused.
// Encrypted sizes and limits are the cipher's own, asked with a size query.
std::size_t image_size(int length, int encrypt, int verify) {
  // 0 is also the size of a valid empty plain record, so both callers refuse a negative length
  // themselves before relying on this.
  if (!encrypt) return length < 0 ? 0 : static_cast<std::size_t>(length);
  // A negative length wraps to a large value, -1 to 4294967295, and is left for the cipher to
  // judge.
  const unsigned int n = static_cast<unsigned int>(length);
  unsigned int size = 0;
  const int ok = verify ? CPubFuncSecurity::EncryptBufferDesWithVerify(nullptr, &size, nullptr, n, nullptr, 0)
                        : CPubFuncSecurity::EncryptBufferDes(nullptr, &size, nullptr, n, nullptr, 0);
  return ok ? size : 0;
}

}  // namespace

namespace FileOp {

// The whole image is built in memory before the file is opened, so a missing key or a failed
// encryption leaves the file untouched.
int CByteFileOp::WriteByteFile(const wchar_t *fileName, unsigned char *data, int length, int encrypt,
                               unsigned char *key, unsigned int keyLength, int verify) {
  if (data == nullptr || fileName == nullptr) return 0;
  if (!encrypt && length < 0) return 0;
  const unsigned char *bytes = data;
  std::size_t size = image_size(length, encrypt, verify);
  std::unique_ptr<unsigned char[]> image;
  if (encrypt) {
    if (key == nullptr || keyLength == 0 || size == 0) return 0;
    image = zeroed(size);
    if (!image) return 0;
    unsigned int written = 0;
    unsigned int n = static_cast<unsigned int>(length);
    int ok = verify ? CPubFuncSecurity::EncryptBufferDesWithVerify(image.get(), &written, data, n, key, keyLength)
                    : CPubFuncSecurity::EncryptBufferDes(image.get(), &written, data, n, key, keyLength);
    // ReadByteFile works out the size from the length again and demands exactly that many bytes,
    // so an image of another size could not be read back.
    if (!ok || written != size) return 0;
    bytes = image.get();
  }
  File file;
  if (!file.open(hostkit::compat::to_native_path(fileName), Access::kWrite, Disposition::kOpenAlways, Share::kNone))
    return 0;
  long long written = file.write_at(bytes, size, 0);
  file.close();
  return written == static_cast<long long>(size) ? 1 : 0;
}

// The length, encrypt and verify arguments have to match those of the write, because they decide
// how many bytes are expected and which decryption runs.
int CByteFileOp::ReadByteFile(const wchar_t *fileName, unsigned char *data, int length, int encrypt,
                              unsigned char *key, unsigned int keyLength, int verify) {
  if (data == nullptr || fileName == nullptr) return 0;
  if (!encrypt && length < 0) return 0;
  std::size_t size = image_size(length, encrypt, verify);
  std::unique_ptr<unsigned char[]> work;
  if (encrypt) {
    if (size == 0) return 0;
    work = zeroed(size);
    if (!work) return 0;
  }
  File file;
  if (!file.open(hostkit::compat::to_native_path(fileName), Access::kRead, Disposition::kOpenAlways, Share::kNone))
    return 0;
  // A plain record is read straight into data, so a failed read may already have changed part of
  // it. An encrypted one goes through work, and data is not touched before the decryption.
  long long got = file.read_at(encrypt ? work.get() : data, size, 0);
  file.close();
  // Covers a read error and a file that is too short; bytes beyond the record are ignored.
  if (got != static_cast<long long>(size)) return 0;
  if (!encrypt) return 1;
  unsigned int out_length = 0;
  // The decryption is given the record's length, as the encryption was, not the size of the image
  // in work.
  unsigned int n = static_cast<unsigned int>(length);
  return verify ? CPubFuncSecurity::DecryptBufferDesWithVerify(data, &out_length, work.get(), n, key, keyLength)
                : CPubFuncSecurity::DecryptBufferDes(data, &out_length, work.get(), n, key, keyLength);
}

}  // namespace FileOp
