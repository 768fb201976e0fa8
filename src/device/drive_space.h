#pragma once
// Free space and volume serial numbers of drives.
#include <cstdint>
#include <string_view>

#include <hostkit/compat.h>

namespace hostkit::device {

// The free bytes as GetDiskSpaceSpaceString writes them: "%0.2f M" from 1 MiB on, else "%0.2f K".
CString space_text(long long bytes);

// The 32-bit volume serial number of a file system UUID: a FAT or exFAT id ("ABCD-1234") whole,
// the low 32 bits of an NTFS serial (16 hex digits), else the first 32 bits of the UUID; 0 when
// the text is not hexadecimal.
std::uint32_t volume_serial_from_uuid(std::string_view uuid);

}  // namespace hostkit::device
