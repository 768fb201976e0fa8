#pragma once
// The history of USB storage devices: HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\USBSTOR
// holds one key per device kind ("Disk&Ven_V&Prod_P&Rev_R") with a subkey per unit
// ("SERIAL&LUN"), as the system's device registry does; the recorder keeps it filled.
#include <string>
#include <string_view>

#include <hostkit/compat.h>

namespace hostkit::device {

constexpr const wchar_t *kUsbStorageKey = L"SYSTEM\\CurrentControlSet\\Enum\\USBSTOR";

// The fields of a key name: type (before the first "&"), vendor (after "Ven_" up to the next
// "&"), product (after "Prod_" up to the next "&"), revision (after "Rev_" up to a "#", which key
// names do not hold); a field whose start or end is missing is empty.
struct UsbKeyFields {
  std::wstring type, vendor, product, revision;
};
UsbKeyFields parse_usb_key_name(std::wstring_view name);

// "type,vendor,product,revision,YYYY-MM-DD  hh:mm:ss" with the last-write time in local time
// (100-nanosecond units since 1601, UTC); the time is empty when it cannot be shown.
CString usb_history_line(std::wstring_view name, std::uint64_t last_write);

// Records every USB storage unit attached now: creates the kind's key and the unit's subkey when
// missing; with refresh, also updates the last-write time of kinds already recorded. Returns the
// registry's result (ERROR_ACCESS_DENIED when the machine hive may not be written) and, in
// `recorded`, how many units were seen.
LONG record_usb_storage(bool refresh, int *recorded);

}  // namespace hostkit::device
