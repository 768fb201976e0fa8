#pragma once
// Windows file attributes on Linux (GetFileAttributesW / SetFileAttributesW).
//
// - Read-only: a file without write permission for its owner. Setting it clears every write bit;
//   clearing it gives the owner's write bit back (never group or other write the file did not
//   have). A folder keeps the read-only mark in the extended attribute only: taking a folder's
//   write bits would stop files being made in it, which the Windows mark does not.
// - Hidden, system, archive: the extended attribute user.DOSATTRIB, written as the hexadecimal
//   text "0x%X" that Samba also reads and writes there; decimal text is read too, any other form
//   (Samba's binary records) reads as no marks. A name beginning with "." also reads as hidden.
// - Directory: a folder. Normal (128): none of the others.
// Where the file system refuses user extended attributes, setting hidden, system or archive
// (or a folder's read-only mark) fails with errno ENOTSUP.
#include <cstdint>
#include <string>

namespace hostkit::platform::files {

constexpr std::uint32_t kAttributeReadOnly = 0x1;
constexpr std::uint32_t kAttributeHidden = 0x2;
constexpr std::uint32_t kAttributeSystem = 0x4;
constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeArchive = 0x20;
constexpr std::uint32_t kAttributeNormal = 0x80;
constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// The attribute number of a path (links followed); kInvalidAttributes with errno set when it
// cannot be examined.
std::uint32_t get_attributes(const std::string &path);

// Sets the read-only, hidden, system and archive marks as in `attributes` (other bits, normal
// included, mean none). False with errno set when a change is refused.
bool set_attributes(const std::string &path, std::uint32_t attributes);

}  // namespace hostkit::platform::files
