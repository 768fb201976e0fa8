/*
 * Turns a secret into a line of text that carries its own scope and key id, and back. Sealing
 * takes the machine key, or failing that the user's key, making either if it is missing. Opening
 * parses the line, loads the key its scope names without making one, compares ids and only then
 * decrypts. Text that does not parse comes back as plain, so callers can pass stored values of
 * both kinds. The state that calls share is the key files on disk.
 */
#include "platform/protect/data_protection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <hostkit/settings.h>

#include "platform/settings/folders.h"

namespace hostkit::platform::protect {
namespace {

constexpr std::size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;
constexpr std::string_view kMagic = "HKDP1:";

// Each Key wipes its own bytes when it goes out of scope, on early returns too. OPENSSL_cleanse is
// used because a plain memset before destruction may be optimised away.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  std::string id;     // 16 hex digits
  std::string scope;  // "M" or "U<uid>"
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Hashes the key and writes the first 8 digest bytes as 16 hex digits, high half first: a byte
// 0xA7 becomes "a7". The id tells keys apart without revealing their bytes.
std::string key_id(const std::array<unsigned char, kKeySize> &key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
  static const char hex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 8; ++i) {
    id.push_back(hex[digest[i] >> 4]);
    id.push_back(hex[digest[i] & 15]);
  }
  return id;
}

// Reads exactly a key's bytes from a regular file.
bool read_key(const std::string &path, std::array<unsigned char, kKeySize> &out) {
  // O_NOFOLLOW makes a symbolic link at this path fail to open instead of being followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeySize);
  // A successful fstat leaves errno as it was, so it is set here; a leftover ENOENT would make the
  // callers try to create a key.
  if (!ok) errno = EINVAL;  // a key file of the wrong kind is never replaced
  std::size_t got = 0;
  while (ok && got < kKeySize) {
    const ssize_t n = ::read(fd, out.data() + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok;
}

// Makes the key file atomically: a complete temporary file is linked to the name, which fails
// when another process made the key first (that key is then read and used).
bool make_key(const std::string &dir, const std::string &path, mode_t mode, std::array<unsigned char, kKeySize> &out) {
  std::array<unsigned char, kKeySize> fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return false;
  // The temporary file lies in the key's own folder because link cannot cross file systems.
  std::string temporary = dir + "/.key-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file with mode 0600, so fchmod sets the wanted mode, unaffected by the
  // umask. A short write counts as failure, and fsync comes before the link so that the final name
  // leads to complete content.
  bool ok = ::fchmod(fd, mode) == 0 && ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (ok && ::link(temporary.c_str(), path.c_str()) != 0) ok = false;
  // Saved before unlink can overwrite it; EEXIST is what tells a lost race from a real failure.
  const int link_error = errno;
  ::unlink(temporary.c_str());
  if (ok) {
    // Syncing the folder makes the new name itself durable. This is best effort: a failure here
    // does not undo the key.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    out = fresh;
  } else if (link_error == EEXIST) {
    ok = read_key(path, out);  // the other maker's key
  }
  OPENSSL_cleanse(fresh.data(), fresh.size());
  return ok;
}

std::string machine_dir(const KeyPlaces &places) {
  if (!places.machine_dir.empty()) return places.machine_dir;
  // An environment variable set to nothing counts as unset.
  if (const char *dir = std::getenv("HOSTKIT_STATE_DIR"); dir && *dir) return dir;
  return settings::FolderDefaults{}.machine_state;
}

std::string user_dir(const KeyPlaces &places) {
  if (!places.user_dir.empty()) return places.user_dir;
  try {
    return hostkit::settings::user_dir();
  } catch (const std::exception &) {
    // The empty string tells user_key that there is no folder, and it then fails without touching
    // the disk.
    return std::string();
  }
}

std::string user_scope() { return "U" + std::to_string(::geteuid()); }

// The machine key, made if missing and possible.
bool machine_key(const KeyPlaces &places, bool create, Key &key) {
  const std::string dir = machine_dir(places);
  const std::string path = dir + "/machine.key";
  key.scope = "M";
  bool ok = read_key(path, key.bytes);
  // errno still comes from read_key here, so nothing may be called in between. Only a missing file
  // leads to a new key; an unreadable or malformed one is left alone.
  if (!ok && create && errno == ENOENT && settings::ensure_dir(dir, settings::kMachineStateMode))
    ok = make_key(dir, path, 0644, key.bytes);
  if (ok) key.id = key_id(key.bytes);
  return ok;
}

bool user_key(const KeyPlaces &places, bool create, Key &key) {
  const std::string dir = user_dir(places);
  if (dir.empty()) return false;
  const std::string path = dir + "/user.key";
  key.scope = user_scope();
  bool ok = read_key(path, key.bytes);
  if (!ok && create && errno == ENOENT && settings::ensure_dir(dir, settings::kPrivateMode, settings::kPrivateMode))
    ok = make_key(dir, path, 0600, key.bytes);
  if (ok) key.id = key_id(key.bytes);
  return ok;
}

std::string base64(const std::vector<unsigned char> &data) {
  // Four characters per started group of 3 bytes, plus one for the NUL that EVP_EncodeBlock
  // appends. For 28 bytes that is 4 * 10 + 1 = 41, and the resize then drops the NUL to leave 40.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data.data(), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::vector<unsigned char>> unbase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes. 40 characters ending in "==" give n =
  // 30, and the two decrements bring it to the true 28.
  std::size_t size = static_cast<std::size_t>(n);
  if (text.size() >= 1 && text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

struct Parsed {
  std::string scope, id, header;
  std::vector<unsigned char> data;
};

std::optional<Parsed> parse(std::string_view stored) {
  if (stored.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  const std::size_t scope_end = stored.find(':', kMagic.size());
  if (scope_end == std::string_view::npos) return std::nullopt;
  const std::size_t id_end = stored.find(':', scope_end + 1);
  if (id_end == std::string_view::npos) return std::nullopt;
  Parsed p;
  p.scope = std::string(stored.substr(kMagic.size(), scope_end - kMagic.size()));
  p.id = std::string(stored.substr(scope_end + 1, id_end - scope_end - 1));
  p.header = std::string(stored.substr(0, id_end));
  if (p.scope.empty() || (p.scope != "M" && p.scope[0] != 'U') || p.id.size() != 16) return std::nullopt;
  auto data = unbase64(stored.substr(id_end + 1));
  // Nonce and tag alone take 12 + 16 = 28 bytes, which is exactly what an empty secret gives. This
  // lower bound keeps the size subtraction in open from wrapping.
  if (!data || data->size() < kNonceSize + kTagSize) return std::nullopt;
  p.data = std::move(*data);
  return p;
}

bool aes_gcm(bool encrypt, const Key &key, const std::string &aad, const unsigned char *nonce, const unsigned char *in,
             std::size_t size, unsigned char *out, unsigned char *tag) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return false;
  int n = 0;
  // The order matters: cipher first, then the nonce length, then key and nonce. The header goes in
  // with a null output, which marks it as authenticated but not encrypted, and must precede the
  // data.
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_CipherInit_ex(ctx, nullptr, nullptr, key.bytes.data(), nonce, encrypt ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char *>(aad.data()), static_cast<int>(aad.size())) == 1 &&
            (size == 0 || EVP_CipherUpdate(ctx, out, &n, in, static_cast<int>(size)) == 1);
  // Decryption needs the expected tag before the final step, which does the comparison; encryption
  // can fetch its tag only after that step.
  if (ok && !encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1;
  unsigned char final_block[16];
  if (ok) ok = EVP_CipherFinal_ex(ctx, final_block, &n) == 1;
  if (ok && encrypt) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

bool is_sealed(std::string_view stored) { return parse(stored).has_value(); }

std::optional<std::string> seal(std::string_view secret, const KeyPlaces &places) {
  Key key;
  // The user key is tried after any failure of the machine key, and user_key then overwrites the
  // scope set by the first attempt.
  if (!machine_key(places, true, key) && !user_key(places, true, key)) return std::nullopt;
  const std::string header = std::string(kMagic) + key.scope + ":" + key.id;
  // Laid out as nonce, cipher text, tag. A 5-byte secret takes 33 bytes, with the cipher text at
  // 12 and the tag at 17.
  std::vector<unsigned char> data(kNonceSize + secret.size() + kTagSize);
  if (RAND_bytes(data.data(), static_cast<int>(kNonceSize)) != 1) return std::nullopt;
  if (!aes_gcm(true, key, header, data.data(), reinterpret_cast<const unsigned char *>(secret.data()), secret.size(),
               data.data() + kNonceSize, data.data() + kNonceSize + secret.size()))
    return std::nullopt;
  return header + ":" + base64(data);
}

OpenResult open(std::string_view stored, const KeyPlaces &places) {
  auto parsed = parse(stored);
  if (!parsed) return {Opened::plain, std::string(stored)};
  Key key;
  if (parsed->scope == "M") {
    // Passing false matters: a newly made key could not open existing text. A key that cannot be
    // read gives the same status as one with another id.
    if (!machine_key(places, false, key) || key.id != parsed->id) return {Opened::machine_key_differs, {}};
  } else {
    if (parsed->scope != user_scope()) return {Opened::other_user, {}};
    if (!user_key(places, false, key) || key.id != parsed->id) return {Opened::machine_key_differs, {}};
  }
  const std::size_t size = parsed->data.size() - kNonceSize - kTagSize;
  std::string secret(size, '\0');
  if (!aes_gcm(false, key, parsed->header, parsed->data.data(), parsed->data.data() + kNonceSize, size,
               reinterpret_cast<unsigned char *>(secret.data()), parsed->data.data() + kNonceSize + size)) {
    // Decryption writes its output before the tag is checked, so unauthenticated bytes are already
    // here and are wiped.
    OPENSSL_cleanse(secret.data(), secret.size());
    return {Opened::damaged, {}};
  }
  return {Opened::recovered, std::move(secret)};
}

}  // namespace hostkit::platform::protect
