// The md5 class: RFC 1321 digests as lowercase hexadecimal text.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <hostkit/compat/utf.h>
#include <hostkit/crypto.h>

#include "crypto/md5_core.h"
#include "platform/files/file.h"
#include "platform/files/path.h"

namespace {
constexpr std::size_t kSlice = 1024;             // MD5Buffer feeds this much at a time
constexpr std::size_t kFileChunk = 256 * 1024;  // MD5File reads this much at a time
}  // namespace

md5::md5() {
  std::memset(buffer, 0, sizeof buffer);
  std::memset(digest, 0, sizeof digest);
  Init();
}

// The digest of the last Finalize stays readable until the next one.
void md5::Init() {
  std::memcpy(state, hostkit::crypto::kMd5Init, sizeof state);
  count[0] = count[1] = 0;
}

void md5::Update(unsigned char *input, unsigned int input_length) {
  if (input == nullptr) return;
  hostkit::crypto::md5_update(state, count, buffer, input, input_length);
}

void md5::Finalize() {
  hostkit::crypto::md5_final(state, count, buffer, digest);
}

unsigned char *md5::Digest() { return digest; }

void md5::PrintMD5(unsigned char *const md5Digest, char *output) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    output[2 * i] = kHex[md5Digest[i] >> 4];
    output[2 * i + 1] = kHex[md5Digest[i] & 15];
  }
  output[32] = '\0';
}

void md5::MD5String(char *szString, char *output) {
  MD5Buffer(reinterpret_cast<unsigned char *>(szString), static_cast<unsigned int>(std::strlen(szString)), output);
}

void md5::MD5Buffer(unsigned char *buffer, unsigned int len, char *output) {
  md5 m;
  for (unsigned int done = 0; done < len;) {
    unsigned int n = len - done < kSlice ? len - done : static_cast<unsigned int>(kSlice);
    m.Update(buffer + done, n);
    done += n;
  }
  m.Finalize();
  PrintMD5(m.Digest(), output);
}

void md5::MD5File(char *szFilename, char *output) {
  if (szFilename == nullptr) return;
  namespace pf = hostkit::platform::files;
  // A narrow path of ported code is read by the same rules as a wide one ("logs\\a.bin").
  const std::optional<std::string> path = pf::to_linux(std::string_view(szFilename));
  pf::File file;
  // A folder opens on Linux but is no file to digest (it does not open on Windows): refused.
  if (!path || !file.open(*path, pf::Access::kRead, pf::Disposition::kOpenExisting)) return;
  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kFileChunk]);
  if (!chunk) return;
  md5 m;
  long long n;
  while ((n = file.read(chunk.get(), kFileChunk)) > 0) m.Update(chunk.get(), static_cast<unsigned int>(n));
  if (n < 0) return;  // a read error gives no digest, not the digest of what was read
  m.Finalize();
  PrintMD5(m.Digest(), output);
}

wchar_t *md5::GetFileMD5(const wchar_t *szFilename) {
  thread_local wchar_t result[33];
  result[0] = L'\0';
  if (szFilename == nullptr || std::wcslen(szFilename) >= MAX_PATH) return result;
  std::string path = hostkit::compat::to_utf8(szFilename);
  char text[33] = {};
  MD5File(path.data(), text);
  for (int i = 0; i < 33; ++i) result[i] = static_cast<unsigned char>(text[i]);  // hex digits are ASCII
  return result;
}
