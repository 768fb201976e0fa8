// hostkit os: the running system's name and this machine's name, as GetOSVer and GetHostName give them.
#include <cstdio>

#include <hostkit/system.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

int run_os(Args &args) {
  if (!args.positional().empty()) throw UsageError("os takes no arguments");
  wchar_t name[260] = {};
  std::printf("build: ");
  std::fflush(stdout);
  const int read = CPubFuncWin::GetOSVer(name);  // prints the build line itself
  std::printf("\n");
  if (read == 1) std::printf("system: %s\n", narrow_text(name).c_str());
  std::printf("host: %s\n", narrow_text(CPubFuncSys::GetHostName()).c_str());
  if (read != 1) {
    std::fprintf(stderr, "hostkit os: os-release cannot be read\n");
    return kFailure;
  }
  return kSuccess;
}

HOSTKIT_COMMAND("os", "the running system's name (GetOSVer) and the host name (GetHostName)",
                "  hostkit os", run_os);

}  // namespace
}  // namespace hostkit::cli
