// Tour step: this machine's disks, their serial numbers, the processor and the space of C:.
#include <cstdio>
#include <string>

#include <hostkit/device.h>
#include <hostkit/sync.h>
#include <hostkit/system.h>

#include "command.h"
#include "device_text.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// Prints what the library can find out about the disks, processor and drive space of the machine
// it runs on. The disk count comes first and bounds the loop that queries the disks by number. The
// findings differ from machine to machine, so missing answers get a placeholder or no line at all,
// and the step reports success regardless.
bool tour_device() {
  const int disks = CPubFuncDevice::GetPhysicalDeviceNum();
  std::printf("   %-30s %d\n", "physical disks", disks);
  for (int n = 0; n < disks; ++n) {
    // Zeroed for each disk, so nothing from the previous one carries over.
    PhysicalSysProperty p{};
    // When the query fails, p holds no real answer, so known makes the line show "?" instead of
    // naming the zeros in it.
    const bool known = CPubFuncDevice::GetPhysicalSysPropertyByPhysicalID(static_cast<UINT>(n), &p) != 0;
    std::printf("     \\\\.\\PhysicalDrive%d = %s: %s, %s media%s\n", n, hostkit::devices::disk_name(static_cast<UINT>(n)).c_str(),
                known ? bus_name(p.BusType) : "?", known ? media_name(p.MediaType) : "?",
                CPubFuncDevice::IsRemoveableDiskByPhysicalID(static_cast<UINT>(n)) ? ", removable" : "");
  }
  // GetHardDiskSn runs with standard output pointed at /dev/null, so the readers' debug messages
  // stay out of the report. The serial numbers come back as the return value and are printed once
  // the output is restored.
  const CString serials = with_library_messages_to(false, [] { return CPubFuncDevice::GetHardDiskSn(); });
  std::printf("   %-30s %s\n", "serial numbers (GetHardDiskSn)", serials.IsEmpty() ? "(none answer)" : narrow_text(serials).c_str());
  ULONG boxes = 0;
  // The count is printed only if the call succeeds. The cast makes the argument match %lu whatever
  // the width of ULONG.
  if (CPubFuncDevice::FindUsbDiskBoxNumber(&boxes)) std::printf("   %-30s %lu\n", "USB disk boxes", static_cast<unsigned long>(boxes));

  CPUInfo cpu;
  CPubFuncDevice::GetCPUInfo(cpu);
  std::printf("   %-30s %s, family %d, MMX %s\n", "processor", cpu.m_strVendor.IsEmpty() ? "(unknown)" : narrow_text(cpu.m_strVendor).c_str(),
              cpu.m_nFamily, cpu.m_nMMX ? "yes" : "no");
  std::printf("   %-30s %s\n", "GetCpuSn", narrow_text(CPubFuncSys::GetCpuSn()).c_str());

  unsigned long long free = 0, total = 0;
  // free and total are meaningful only after a nonzero return, so the whole line depends on it.
  if (CPubFuncSys::GetDiskSpace(L"C:\\", &free, &total)) {
    std::printf("   %-30s %s free for this user (GetDiskSpaceSpaceString), %llu of %llu bytes free\n", "C: (/)",
                narrow_text(CPubFuncDevice::GetDiskSpaceSpaceString(L"C:\\")).c_str(), free, total);
  }
  return true;
}

HOSTKIT_TOUR_STEP(100, "Disks, processor and drive space", tour_device);

}  // namespace
}  // namespace hostkit::cli
