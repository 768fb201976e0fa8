// The record reader on arbitrary file contents, lengths, flags and keys. Model: a plain record is
// the file's first bytes; an encrypted one is what DecryptBufferDes gives for them; a sealed one
// opens exactly when DecryptBufferDesWithVerify opens the image, and what opens is written back
// by WriteByteFile as the very same bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <hostkit/crypto.h>
#include <hostkit/record_file.h>

#include "support/fuzz_input.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One private folder for the life of the process, removed at exit.
const std::filesystem::path &folder() {
  static const std::filesystem::path path = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "hostkit-fuzz-record-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(templ.data()) != nullptr);
    static const std::string removed = templ;
    std::atexit([] { std::filesystem::remove_all(removed); });
    return std::filesystem::path(templ);
  }();
  return path;
}

void put(const std::filesystem::path &p, const std::string &bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  FUZZ_CHECK(out.good());
}

Bytes get(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

unsigned int pad8(unsigned int n) { return (n + 7) & ~7u; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const int encrypt = flags & 1, verify = (flags >> 1) & 1;
  // Lengths around the file's size, and sometimes far from it (negative, huge). Keys may be empty:
  // the reader then decrypts with the all-zero key, as DecryptBufferDes does.
  const auto raw_length = in.integral<std::int16_t>();
  std::string key = in.bytes(20);
  const std::string contents = in.rest();
  const int length = (flags & 4) ? static_cast<int>(raw_length) * 65536 : raw_length;

  const std::filesystem::path file = folder() / "record", copy = folder() / "copy";
  put(file, contents);
  const std::wstring wide = file.wstring();
  auto *k = reinterpret_cast<unsigned char *>(key.data());
  const auto kl = static_cast<unsigned int>(key.size());

  const std::size_t room = length > 0 ? static_cast<std::size_t>(length) + 8 : 8;
  if (room > (1u << 20)) return 0;
  Bytes out(room, 0xA5);
  const int got = FileOp::CByteFileOp::ReadByteFile(wide.c_str(), out.data(), length, encrypt, k, kl, verify);

  if (!encrypt) {
    const bool fits = length >= 0 && static_cast<std::size_t>(length) <= contents.size();
    FUZZ_CHECK(got == (fits ? 1 : 0));
    if (got) FUZZ_CHECK(std::memcmp(out.data(), contents.data(), static_cast<std::size_t>(length)) == 0);
    return 0;
  }
  // The image the reader must have used: the file's first (sealed) buffer size bytes.
  unsigned int image = 0;
  const auto n = static_cast<unsigned int>(length);
  const int sized = verify ? CPubFuncSecurity::EncryptBufferDesWithVerify(nullptr, &image, nullptr, n, nullptr, 0)
                           : CPubFuncSecurity::EncryptBufferDes(nullptr, &image, nullptr, n, nullptr, 0);
  if (!sized || image > contents.size()) {
    FUZZ_CHECK(got == 0);
    return 0;
  }
  Bytes buffer(contents.begin(), contents.begin() + image);
  Bytes model(room, 0xA5);
  unsigned int model_length = 0;
  const int expected = verify ? CPubFuncSecurity::DecryptBufferDesWithVerify(model.data(), &model_length, buffer.data(),
                                                                             n, k, kl)
                              : CPubFuncSecurity::DecryptBufferDes(model.data(), &model_length, buffer.data(), n, k, kl);
  FUZZ_CHECK(got == expected);
  FUZZ_CHECK(out == model);
  if (got && verify) {
    // What opens seals back to the same image.
    std::filesystem::remove(copy);
    FUZZ_CHECK(FileOp::CByteFileOp::WriteByteFile(copy.wstring().c_str(), out.data(), length, 1, k, kl, 1) == 1);
    FUZZ_CHECK(get(copy) == Bytes(contents.begin(), contents.begin() + pad8(n + 16)));
  }
  return 0;
}
