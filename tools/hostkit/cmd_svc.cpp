// hostkit svc: install, start, stop, remove and query services (systemd units).
#include <cstdio>
#include <string>
#include <vector>

#include <hostkit/system.h>

#include "command.h"
#include "text_io.h"

namespace hostkit::cli {
namespace {

constexpr ULONG kDefaultTimeoutMs = 30000;

// Gives the default when the option is absent; text that is present must be plain digits.
ULONG milliseconds(const std::optional<std::string> &text) {
  if (!text) return kDefaultTimeoutMs;
  // Nine digits reach at most 999999999, which fits a 32-bit ULONG, so stoul cannot overflow.
  // Signs, blanks and an empty value are refused, and leading zeros count towards the nine.
  if (text->empty() || text->find_first_not_of("0123456789") != std::string::npos || text->size() > 9)
    throw UsageError("--timeout takes milliseconds");
  return static_cast<ULONG>(std::stoul(*text));
}

const char *state_name(DWORD state) {
  switch (state) {
    case SERVICE_RUNNING:
      return "running";
    case SERVICE_START_PENDING:
      return "start pending";
    case SERVICE_STOP_PENDING:
      return "stop pending";
    // States without a case of their own, not just SERVICE_STOPPED, are shown as stopped.
    default:
      return "stopped";
  }
}

int run_svc(Args &args) {
  // Options are taken out before the operation is known, because positional() throws on an option
  // that is still in the list. Whether each one fits the operation is checked afterwards.
  const auto display = args.option("--display");
  const auto start = args.option("--start");
  const auto description = args.option("--description");
  const auto timeout_text = args.option("--timeout");
  const std::vector<std::string> a = args.positional();
  if (a.empty()) throw UsageError("which svc operation?");
  const std::string &op = a[0];
  const bool install = op == "install";
  // Misplaced options are refused, not ignored. An unknown operation carrying one of them gets
  // this message, since operation names are checked last.
  if (!install && (display || start || description)) throw UsageError("--display, --start and --description belong to svc install");
  if ((install || op == "status") && timeout_text) throw UsageError("--timeout belongs to svc start, stop and remove");
  // For install and status the text is absent by now, so this yields the default, which they do
  // not use.
  const ULONG timeout = milliseconds(timeout_text);

  if (install) {
    if (a.size() != 3) throw UsageError("svc install takes NAME and COMMAND");
    // Stays in force when --start is not given.
    ULONG type = SERVICE_DEMAND_START;
    if (start) {
      if (*start == "auto") type = SERVICE_AUTO_START;
      else if (*start == "demand") type = SERVICE_DEMAND_START;
      else if (*start == "disabled") type = SERVICE_DISABLED;
      else throw UsageError("--start is auto, demand or disabled");
    }
    // A display name or description that was not given is passed as an empty string. Only a result
    // of 1 counts as success.
    if (CPubFuncSys::InstallService(nullptr, wide_arg(a[1]), wide_arg(a[2]), wide_arg(display.value_or("")), type, nullptr,
                                    wide_arg(description.value_or(""))) != 1) {
      std::fprintf(stderr, "hostkit svc: could not install %s (it exists, a field is refused, or the service manager refused)\n",
                   a[1].c_str());
      return kFailure;
    }
    return kSuccess;
  }
  if (a.size() != 2) throw UsageError("svc " + op + " takes one NAME");
  const CString name = wide_arg(a[1]);
  if (op == "status") {
    // state_name has no word for a missing service, so existence is asked first and its absence
    // gives exit 1. A service that exists but is stopped prints its state and exits 0.
    if (CPubFuncSys::IsExistMyService(nullptr, name) != 1) {
      std::fprintf(stderr, "hostkit svc: no service %s\n", a[1].c_str());
      return kFailure;
    }
    std::printf("%s\n", state_name(CPubFuncSys::GetServiceStatus(nullptr, name).dwCurrentState));
    return kSuccess;
  }
  // The three operations share one contract: 1 is success, and anything else ends in the message
  // below. An unknown operation is noticed only here, after the check that one NAME was given.
  int ok = 0;
  if (op == "start") ok = CPubFuncSys::StartMyService(nullptr, name, timeout);
  else if (op == "stop") ok = CPubFuncSys::StopMyService(nullptr, name, timeout);
  else if (op == "remove") ok = CPubFuncSys::RemoveService(nullptr, name, timeout);
  else throw UsageError("unknown svc operation " + op);
  if (ok != 1) {
    std::fprintf(stderr, "hostkit svc: %s %s failed\n", op.c_str(), a[1].c_str());
    return kFailure;
  }
  return kSuccess;
}

HOSTKIT_COMMAND("svc", "install, start, stop, remove and query services (systemd units)",
                "  hostkit svc install NAME COMMAND [--display TEXT] [--start auto|demand|disabled] [--description TEXT]\n"
                "  hostkit svc start|stop|remove NAME [--timeout MS]   (default 30000)\n"
                "  hostkit svc status NAME                             running, stopped, start pending, stop pending",
                run_svc);

}  // namespace
}  // namespace hostkit::cli
