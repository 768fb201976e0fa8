// hostkit autostart: start this tool at every logon, or no longer (SetAutoLoginEx, OnDeleteAutoLogin).
#include <cstdio>
#include <string>
#include <vector>

#include <hostkit/system.h>

#include "command.h"

namespace hostkit::cli {
namespace {

// Accepts exactly one word, spelled "on" or "off" in lower case; "ON" or a second argument is a
// usage error, raised before anything is changed.
int run_autostart(Args &args) {
  const std::vector<std::string> a = args.positional();
  if (a.size() != 1 || (a[0] != "on" && a[0] != "off")) throw UsageError("autostart takes on or off");
  if (a[0] == "off") {
    // No result is taken from this call, so "off" ends in kSuccess also when there was no entry to
    // remove.
    CPubFuncWin::OnDeleteAutoLogin();
    return kSuccess;
  }
  // Exactly 1 means the entry was written; every other value is reported as a failure.
  if (CPubFuncWin::SetAutoLoginEx() != 1) {
    std::fprintf(stderr, "hostkit autostart: the entry could not be written\n");
    return kFailure;
  }
  return kSuccess;
}

HOSTKIT_COMMAND("autostart", "start this program at every logon, or no longer (registry Run value and XDG autostart entry)",
                "  hostkit autostart on    SetAutoLoginEx: the machine's entry when it may write it, else the user's\n"
                "  hostkit autostart off   OnDeleteAutoLogin: the value emptied, the entry hidden",
                run_autostart);

}  // namespace
}  // namespace hostkit::cli
