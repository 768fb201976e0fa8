#pragma once
// Helpers of the device sub-commands: names of bus and media types, and a way to keep the disk
// readers' debug messages off the tool's standard output.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <hostkit/device.h>

namespace hostkit::cli {

inline const char *bus_name(_STORAGE_BUS_TYPE bus) {
  switch (bus) {
    case BusTypeScsi: return "SCSI";
    case BusTypeAtapi: return "ATAPI";
    case BusTypeAta: return "ATA";
    case BusType1394: return "1394";
    case BusTypeUsb: return "USB";
    case BusTypeSas: return "SAS";
    case BusTypeSata: return "SATA";
    case BusTypeSd: return "SD";
    case BusTypeMmc: return "MMC";
    case BusTypeVirtual: return "virtual";
    case BusTypeNvme: return "NVMe";
    default: return "unknown";
  }
}

inline const char *media_name(MEDIA_TYPE media) {
  return media == RemovableMedia ? "removable" : media == FixedMedia ? "fixed" : "unknown";
}

// Runs fn with what the library prints on standard output (the disk readers' debug messages)
// sent to stderr (show) or dropped.
template <class Fn>
auto with_library_messages_to(bool show, Fn fn) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int target = show ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (saved >= 0 && target >= 0) ::dup2(target, STDOUT_FILENO);
  auto result = fn();
  std::fflush(stdout);
  if (saved >= 0) {
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
  }
  if (target >= 0) ::close(target);
  return result;
}

}  // namespace hostkit::cli
