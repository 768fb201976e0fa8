#pragma once
// File names for objects that the Windows interface names freely (pipes, shared-memory blocks):
// every character outside a small safe set is escaped, so a name can never reach another folder,
// hide itself or collide with the library's own files, and a digest stands in for names that are
// too long for the file system.
#include <cstddef>
#include <string>
#include <string_view>

namespace hostkit::compat {

// Wide text as UTF-8 bytes, except that a surrogate that is not part of a pair keeps its own 3-byte
// form (WTF-8) instead of becoming U+FFFD: names are UTF-16 on Windows and may hold lone
// surrogates, and distinct names must stay distinct. Values beyond U+10FFFF become U+FFFD.
std::string to_name_bytes(std::wstring_view text);

// `text` (UTF-8) with every byte outside [a-z0-9._-] (and [A-Z] when `keep_upper`) written as
// "%XX" (two upper-case hexadecimal digits), and a leading "." escaped too. Distinct texts give
// distinct names; the result never contains "/" or "~".
std::string escape_file_name(std::string_view text, bool keep_upper);

// "~" followed by the 64 hexadecimal digits of the SHA-256 digest of `text`: the stand-in for a
// name that does not fit. It cannot equal an escaped name, which never contains "~". Empty if
// the digest could not be computed.
std::string digest_file_name(std::string_view text);
constexpr std::size_t kDigestFileNameLength = 65;

}  // namespace hostkit::compat
