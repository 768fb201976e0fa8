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
  std::printf("%lu box(es)\n", static_cast<unsigned long>(info->BoxCount));
  for (ULONG k = 0; k < info->BoxCount && k < 16; ++k) {
    std::printf("box %lu: %lu disk(s)\n", static_cast<unsigned long>(k), static_cast<unsigned long>(info->DiskCount[k]));
    for (ULONG j = 0; j < info->DiskCount[k] && j < 4; ++j)
      std::printf("  %s\n", narrow_text(info->GetDevicePath(static_cast<int>(k), static_cast<int>(j))).c_str());
  }
  return kSuccess;
}

int run_usb(Args &args) {
  const std::vector<std::string> a = args.positional();
  if (a.empty()) throw UsageError("which usb operation?");
  if (a.size() != 1) throw UsageError("usb " + a[0] + " takes no arguments");
  if (a[0] == "boxes") return usb_boxes();
  throw UsageError("unknown usb operation " + a[0]);
}

HOSTKIT_COMMAND("usb", "USB storage devices: history, boxes",
                "  hostkit usb boxes                     the USB disks grouped by device (QueryUsbDiksBoxInfor)",
                run_usb);

}  // namespace
}  // namespace hostkit::cli
