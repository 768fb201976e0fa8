#pragma once
// File names for objects that the Windows interface names freely (pipes, shared-memory blocks):
// every character outside a small safe set is escaped, so a name can never reach another folder,
// hide itself or collide with the library's own files, and a digest stands in for names that are
// too long for the file system.
#include <cstddef>
#include <string>
#include <string_view>

namespace hostkit::compat {

// `text` (UTF-8; see to_wtf8 in platform/compat/utf.h) with every byte outside [a-z0-9._-] (and [A-Z] when `keep_upper`) written as
// "%XX" (two upper-case hexadecimal digits), and a leading "." escaped too. Distinct texts give
// distinct names; the result never contains "/" or "~".
std::string escape_file_name(std::string_view text, bool keep_upper);

// "~" followed by the 64 hexadecimal digits of the SHA-256 digest of `text`: the stand-in for a
// name that does not fit. It cannot equal an escaped name, which never contains "~". Empty if
// the digest could not be computed.
std::string digest_file_name(std::string_view text);
constexpr std::size_t kDigestFileNameLength = 65;

}  // namespace hostkit::compat
