// Tour step: a child program started and waited for, the system's and the machine's names.
#include <cstdio>

#include <hostkit/system.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

bool tour_system() {
  std::printf("   RunExeFile(\"echo\", ..., wait) prints from the child:\n");
  std::fflush(stdout);  // the child writes to the same output
  const int started = CPubFuncSys::RunExeFile(L"echo", L"\"   child: started with a split argument list, and waited for\"", 1, 0);
  if (started == 0) std::printf("   (echo could not be started)\n");
  wchar_t name[260] = {};
  std::printf("   %-22s ", "GetOSVer build line");
  std::fflush(stdout);
  const int read = CPubFuncWin::GetOSVer(name);
  std::printf("\n   %-22s %s\n", "GetOSVer", read == 1 ? narrow_text(name).c_str() : "(os-release cannot be read)");
  std::printf("   %-22s %s\n", "GetHostName", narrow_text(CPubFuncSys::GetHostName()).c_str());
  return started != 0 && read == 1;
}

HOSTKIT_TOUR_STEP(120, "Processes and the system's identity", tour_system);

}  // namespace
}  // namespace hostkit::cli
