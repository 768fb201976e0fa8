// hostkit drive: free space and serial number of a drive.
#include <cstdio>
#include <string>
#include <vector>

#include <hostkit/device.h>
#include <hostkit/files.h>
#include <hostkit/system.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// GetDiskSpace comes first and also serves as the test that the drive exists; the other queries
// run only after it has succeeded.
int drive_space(const std::string &drive) {
  const bool path = !drive.empty() && drive[0] == '/';
  // The length tests come before drive[0] is used, so an empty argument is refused without being
  // indexed. A longer text such as C:\x matches none of the three forms.
  const bool letter = (drive.size() == 1 || (drive.size() == 2 && drive[1] == ':') || (drive.size() == 3 && drive.substr(1) == ":\\")) &&
                      ((drive[0] >= 'A' && drive[0] <= 'Z') || (drive[0] >= 'a' && drive[0] <= 'z'));
  if (!path && !letter) throw UsageError("a drive is a letter (C, C:, C:\\) or a path that starts with /");
  const CString root = path ? wide_arg(drive) : wide_arg(std::string(1, drive[0]) + ":\\");
  unsigned long long free = 0, total = 0;
  if (!CPubFuncSys::GetDiskSpace(root, &free, &total)) {
    std::fprintf(stderr, "hostkit drive: there is no drive %s\n", drive.c_str());
    return kFailure;
  }
  const long available = CPubFuncDevice::GetDiskSpaceSpace(root.GetString());
  // The available and free figures come from separate calls, so they can differ a little when the
  // drive is being written to. The serial is padded to eight digits: 0x1A2B prints as 00001A2B.
  std::printf("available: %ld (%s)\nfree:      %llu\ntotal:     %llu\nserial:    %08X\n", available,
              narrow_text(CPubFuncDevice::GetDiskSpaceSpaceString(root.GetString())).c_str(), free, total,
              static_cast<unsigned>(CPubFuncSys::GetDriverSerialNb(root)));
  return kSuccess;
}

int run_drive(Args &args) {
  const std::vector<std::string> a = args.positional();
  if (a.empty()) throw UsageError("which drive operation?");
  if (a[0] == "space") {
    if (a.size() != 2) throw UsageError("drive space takes one drive");
    return drive_space(a[1]);
  }
  // Reached for every first word but "space", which has returned or thrown above.
  throw UsageError("unknown drive operation " + a[0]);
}

HOSTKIT_COMMAND("drive", "free space of a drive",
                "  hostkit drive space LETTER            space available to the caller (GetDiskSpaceSpace and its\n"
                "                                        text), free and total bytes, volume serial; LETTER may\n"
                "                                        also be a path that starts with /",
                run_drive);

}  // namespace
}  // namespace hostkit::cli
