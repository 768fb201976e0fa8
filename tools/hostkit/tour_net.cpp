// Tour step: this machine's network identity.
#include <cstdio>

#include <hostkit/net.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// Prints the machine's MAC and IPv4 addresses, what localhost resolves to, and how CheckIP judges
// two sample addresses. An empty answer is shown as a placeholder, and the step succeeds
// regardless, since a machine without a network is a valid case.
bool tour_net() {
  const CString macs = CPubFuncNet::GetMacList();
  std::printf("   %-28s %s\n", "MAC addresses (GetMacList)", macs.IsEmpty() ? "(none)" : narrow_text(macs).c_str());
  const CString ips = CPubFuncNet::GetIpList();
  std::printf("   %-28s %s\n", "IPv4 addresses (GetIpList)", ips.IsEmpty() ? "(none)" : narrow_text(ips).c_str());
  CStringArray local;
  CPubFuncNet::EnumAdapterIpAddrList(local, L"localhost");
  // The emptiness test guards local[0], which does not exist when nothing was resolved. Further
  // addresses are not shown.
  std::printf("   %-28s %s\n", "localhost resolves to", local.IsEmpty() ? "(nothing)" : narrow_text(local[0]).c_str());
  for (const wchar_t *text : {L"192.168.1.10", L"255.255.255.255"})
    std::printf("   CheckIP(%s) = %d\n", narrow_text(text).c_str(), CPubFuncNet::CheckIP(text));
  return true;
}

HOSTKIT_TOUR_STEP(110, "Network identity", tour_net);

}  // namespace
}  // namespace hostkit::cli
