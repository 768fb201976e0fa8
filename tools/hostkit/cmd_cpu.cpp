// hostkit cpu: the processor's vendor, family, MMX support and identification text.
#include <cstdio>

#include <hostkit/device.h>
#include <hostkit/system.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

int run_cpu(Args &args) {
  // Both sources are asked before anything is printed, so a failure leaves standard output empty.
  if (!args.positional().empty()) throw UsageError("cpu takes no arguments");
  CPUInfo info;
  CPubFuncDevice::GetCPUInfo(info);
  const CString sn = CPubFuncSys::GetCpuSn();
  // Failure needs both texts to be empty; if one is there, the report is printed with the other
  // left blank.
  if (info.m_strVendor.IsEmpty() && sn.IsEmpty()) {
    std::fprintf(stderr, "hostkit cpu: this processor has no identification instruction\n");
    return kFailure;
  }
  // The strings made by narrow_text live until the whole printf statement ends, so their c_str()
  // pointers stay valid for the call.
  std::printf("vendor: %s\nfamily: %d\nMMX:    %s\nGetCpuSn: %s\n", narrow_text(info.m_strVendor).c_str(), info.m_nFamily,
              info.m_nMMX ? "yes" : "no", narrow_text(sn).c_str());
  return kSuccess;
}

HOSTKIT_COMMAND("cpu", "the processor: vendor, family, MMX, identification text",
                "  hostkit cpu                           vendor, family, MMX support and GetCpuSn", run_cpu);

}  // namespace
}  // namespace hostkit::cli
