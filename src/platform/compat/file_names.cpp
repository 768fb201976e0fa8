/*
 * Turns free-form names into file names, either by escaping bytes reversibly or by hashing the
 * whole text to a fixed length.
 */
#include "platform/compat/file_names.h"

#include <openssl/evp.h>

namespace hostkit::compat {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

bool is_plain(unsigned char c, bool keep_upper) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' ||
         (keep_upper && c >= 'A' && c <= 'Z');
}

}  // namespace

std::string escape_file_name(std::string_view text, bool keep_upper) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The percent sign is not plain either and becomes "%25", so an escape cannot be confused with
    // literal text. Without keep_upper, ".a B" becomes "%2Ea%20%42".
    if (is_plain(c, keep_upper) && !(i == 0 && c == '.')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0xF];
    }
  }
  return out;
}

std::string digest_file_name(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The length check guarantees 1 + 2 * 32 = 65 characters, matching kDigestFileNameLength.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32) return {};
  std::string out = "~";
  for (unsigned i = 0; i < length; ++i) {
    out += kLowerHex[digest[i] >> 4];
    out += kLowerHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace hostkit::compat
