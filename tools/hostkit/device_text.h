#pragma once
// Names of the bus and media types that the device sub-commands print.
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

}  // namespace hostkit::cli
