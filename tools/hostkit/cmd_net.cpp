// hostkit net: this machine's MAC and IPv4 addresses, names resolved, address texts checked.
#include <cstdio>
#include <string>
#include <vector>

#include <hostkit/net.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

// Chooses one of three network queries by the first argument and turns the library's answer into
// an exit code. Each branch checks its own argument count before it calls the library. Results go
// to standard output and the command's own complaints to standard error, so a script can capture
// the addresses alone. The address check prints nothing and answers by exit code only.
int run_net(Args &args) {
  const std::vector<std::string> a = args.positional();
  if (a.empty()) throw UsageError("which net operation?");
  const std::string &op = a[0];

  if (op == "macs") {
    if (a.size() != 1) throw UsageError("net macs takes no arguments");
    const CString list = CPubFuncNet::GetMacList();
    if (list.IsEmpty()) {
      std::fprintf(stderr, "hostkit net: no adapter with a MAC address\n");
      return kFailure;
    }
    std::printf("%s\n", narrow_text(list).c_str());
    return kSuccess;
  }
  if (op == "ips") {
    // The operation word counts too, so two entries mean ips and one HOST.
    if (a.size() > 2) throw UsageError("net ips takes at most one HOST");
    CStringArray addresses;
    // A name that cannot be resolved prints the library's "Error: N" line.
    const int count = a.size() == 2 ? CPubFuncNet::EnumAdapterIpAddrList(addresses, wide_arg(a[1]))
                                    : CPubFuncNet::EnumAdapterIpAddrList(addresses);
    // The count bounds the loop and also decides the exit code: with zero or a negative number
    // nothing is printed and the command fails.
    for (int i = 0; i < count; ++i) std::printf("%s\n", narrow_text(addresses[i]).c_str());
    // Only the query without a HOST gets this message; it speaks of this machine's adapters and
    // would mislead for a host name.
    if (count == 0 && a.size() == 1) std::fprintf(stderr, "hostkit net: no IPv4 address on an adapter that is up\n");
    return count > 0 ? kSuccess : kFailure;
  }
  if (op == "check-ip") {
    if (a.size() != 2) throw UsageError("net check-ip takes one TEXT");
    // Only the answer 1 counts as an address; every other result ends in failure.
    return CPubFuncNet::CheckIP(wide_arg(a[1])) == 1 ? kSuccess : kFailure;
  }
  throw UsageError("unknown net operation " + op);
}

HOSTKIT_COMMAND("net", "MAC and IPv4 addresses of this machine, names resolved, addresses checked",
                "  hostkit net macs            the adapters' MAC addresses (GetMacList)\n"
                "  hostkit net ips [HOST]      this machine's IPv4 addresses, or HOST's, one a line\n"
                "  hostkit net check-ip TEXT   exit 0 when TEXT is an IPv4 address, 1 otherwise",
                run_net);

}  // namespace
}  // namespace hostkit::cli
