#pragma once
// The one UTF codec of the library: wide text (wchar_t, UTF-32 on Linux) to and from UTF-8 and
// UTF-16. Invalid input never throws: undecodable sequences and lone surrogates become U+FFFD.
// The "ANSI" code page of the Windows interface is UTF-8 here; characters that cannot be
// represented in narrow text become "?".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <hostkit/export.h>

namespace hostkit::compat {

HOSTKIT_API std::string to_utf8(std::wstring_view text);
HOSTKIT_API std::wstring from_utf8(std::string_view text);

// UTF-16 code units; characters outside the BMP become surrogate pairs.
HOSTKIT_API std::u16string to_utf16(std::wstring_view text);
HOSTKIT_API std::wstring from_utf16(std::u16string_view text);

// UTF-16LE bytes, as stored in shared memory, registry values and .reg files.
HOSTKIT_API std::vector<std::uint8_t> to_utf16le(std::wstring_view text, bool terminate = false);
// Decodes byte_count bytes (an odd trailing byte is ignored); stops at the first NUL unit when
// stop_at_nul is set.
HOSTKIT_API std::wstring from_utf16le(const void *bytes, std::size_t byte_count, bool stop_at_nul = false);

// The "ANSI" conversion pair (UTF-8 on Linux).
HOSTKIT_API std::string to_ansi(std::wstring_view text);
HOSTKIT_API std::wstring from_ansi(std::string_view text);

// A path as a ported host writes it, as the file system takes it (UTF-8 bytes): "\" and "/" both
// separate parts, a drive prefix ("C:\", "D:") goes through the drive map, and the result is built
// with "/". "" for null, for a drive letter without a mapping and for network paths ("\\host\x"),
// so that opening the result fails.
HOSTKIT_API std::string to_native_path(const wchar_t *path);

}  // namespace hostkit::compat
