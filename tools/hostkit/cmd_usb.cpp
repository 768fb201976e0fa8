// hostkit usb: USB storage devices and their boxes.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <hostkit/device.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

int usb_boxes() {
  auto info = std::make_unique<_UsbDiskBoxInfor>();
  if (!CPubFuncDevice::QueryUsbDiksBoxInfor(info.get())) {
    std::fprintf(stderr, "hostkit usb: the disks cannot be listed\n");
    return kFailure;
  }
  // The casts make the counts match %lu whatever the width of ULONG.
  std::printf("%lu box(es)\n", static_cast<unsigned long>(info->BoxCount));
  // The listing stops at 16 boxes, and at 4 disks within a box, even when the counts are larger.
  // The counts are printed as reported: a BoxCount of 20 prints "20 box(es)" and then box 0 to box
  // 15.
  for (ULONG k = 0; k < info->BoxCount && k < 16; ++k) {
    std::printf("box %lu: %lu disk(s)\n", static_cast<unsigned long>(k), static_cast<unsigned long>(info->DiskCount[k]));
    for (ULONG j = 0; j < info->DiskCount[k] && j < 4; ++j)
      std::printf("  %s\n", narrow_text(info->GetDevicePath(static_cast<int>(k), static_cast<int>(j))).c_str());
  }
  return kSuccess;
}

int usb_list() {
  CStringArray lines;
  // A false result is a failure with exit 1, so a script can tell it from a printed list by the
  // status alone.
  if (!CPubFuncDevice::GetUSBList(lines)) {
    std::fprintf(stderr, "hostkit usb: no USB storage device has been recorded on this machine\n");
    return kFailure;
  }
  for (INT_PTR i = 0; i < lines.GetSize(); ++i) std::printf("%s\n", narrow_text(lines[i]).c_str());
  return kSuccess;
}

// Reports how many units were recorded; the count is printed only once the call has returned 0.
int usb_record() {
  int recorded = 0;
  const LONG rc = hostkit::devices::record_usb_storage(&recorded);
  if (rc != 0) {
    // Only error 5 gets the hint about root; other codes are printed with their number alone.
    std::fprintf(stderr, "hostkit usb: cannot write the machine registry (error %ld)%s\n", static_cast<long>(rc),
                 rc == 5 ? ": run it as root (udev does)" : "");
    return kFailure;
  }
  std::printf("%d USB storage unit(s) recorded\n", recorded);
  return kSuccess;
}

int run_usb(Args &args) {
  // No option is taken first, so positional() refuses anything like --x ahead of a "--".
  const std::vector<std::string> a = args.positional();
  if (a.empty()) throw UsageError("which usb operation?");
  // The count is checked before the name, so an unknown operation with extra arguments is told
  // that it takes none. The helpers below therefore need no access to args.
  if (a.size() != 1) throw UsageError("usb " + a[0] + " takes no arguments");
  if (a[0] == "list") return usb_list();
  if (a[0] == "boxes") return usb_boxes();
  if (a[0] == "record") return usb_record();
  throw UsageError("unknown usb operation " + a[0]);
}

HOSTKIT_COMMAND("usb", "USB storage devices: history, boxes, recording",
                "  hostkit usb list                      the USB storage devices this machine has had (GetUSBList):\n"
                "                                        type,vendor,product,revision,last seen\n"
                "  hostkit usb boxes                     the USB disks grouped by device (QueryUsbDiksBoxInfor)\n"
                "  hostkit usb record                    records the USB storage devices attached now in the\n"
                "                                        machine registry (what the udev rule runs)",
                run_usb);

}  // namespace
}  // namespace hostkit::cli
