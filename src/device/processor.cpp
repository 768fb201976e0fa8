// The processor's vendor, family, MMX support and identification text.
#include <hostkit/device.h>
#include <hostkit/system.h>

#include "platform/device/backend.h"

namespace dev = hostkit::platform::device;

void CPubFuncDevice::GetCPUInfo(CPUInfo &info) {
  dev::Backend &backend = dev::current();
  const std::optional<dev::CpuidRegs> leaf0 = backend.cpuid(0);
  const std::optional<dev::CpuidRegs> leaf1 = backend.cpuid(1);
  if (!leaf0 || !leaf1) {
    info.m_strVendor.Empty();
    info.m_nMMX = 0;
    info.m_nFamily = 0;
    return;
  }
  // The vendor text is the bytes of EBX, EDX and ECX in that order, each an 8-bit character.
  wchar_t vendor[13] = {};
  const std::uint32_t regs[3] = {leaf0->ebx, leaf0->edx, leaf0->ecx};
  for (int r = 0; r < 3; ++r)
    for (int b = 0; b < 4; ++b) vendor[r * 4 + b] = static_cast<wchar_t>((regs[r] >> (8 * b)) & 0xFF);
  info.m_strVendor = vendor;
  info.m_nMMX = (leaf1->edx >> 23) & 1;
  info.m_nFamily = static_cast<int>((leaf1->eax >> 8) & 15);
}

CString CPubFuncSys::GetCpuSn() {
  dev::Backend &backend = dev::current();
  const std::optional<dev::CpuidRegs> leaf1 = backend.cpuid(1);
  const std::optional<dev::CpuidRegs> leaf3 = backend.cpuid(3);
  if (!leaf1 || !leaf3) return CString();
  CString first, second;
  first.Format(L"%08X%08X", leaf1->edx, leaf1->eax);
  second.Format(L"%08X%08X", leaf3->edx, leaf3->ecx);
  return first + second;
}
