#pragma once
// The two serial readers of the physical disks and the serial conversion they share.
#include <cstdint>

#include <hostkit/compat.h>

namespace hostkit::device {

// The serial number of IDENTIFY data (words 10 to 19, high byte first): trailing white space
// dropped from the 8-bit text (never its first character), then the wide text trimmed.
CString serial_from_identify(const std::uint8_t *data);

// Disks 0 to 15 through the SMART requests: appends the serial of every disk that answers, also
// an empty one; 1 when it appended anything.
int read_serials_smart(CStringArray &serials);
// Disks 0 to 15 through the drive's device map and IDENTIFY (or IDENTIFY PACKET) DEVICE; 1 when
// it appended anything. Its request blocks are its own, so calls on several threads are safe.
int read_serials_admin(CStringArray &serials);
// The SMART reader, and the other only when the first appended nothing.
int read_physical_drive_serials(CStringArray &serials);

}  // namespace hostkit::device
