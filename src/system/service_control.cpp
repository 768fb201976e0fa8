// Service control on systemd: a service is the unit NAME.service.
#include <hostkit/system.h>

#include <cerrno>
#include <cwctype>
#include <system_error>

#include "platform/compat/utf.h"
#include "platform/files/folder.h"
#include "platform/net/backend.h"
#include "platform/process/command_line.h"
#include "platform/process/spawn.h"
#include "platform/scm/manager.h"
#include "platform/scm/quoting.h"
#include "platform/scm/unit_file.h"
#include "platform/settings/folders.h"
#include "system/service_wait.h"

namespace {

namespace scm = hostkit::platform::scm;
using hostkit::compat::to_utf8;

// The description is set through a 260-character buffer.
constexpr std::size_t kMaxDescription = 259;

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool same_name(std::string a, std::string b) {
  for (char &c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char &c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a == b || a == b.substr(0, b.find('.'));
}

// The ssh host of a machine name: "" for this machine (null, empty, ".", "localhost" or this
// machine's own name), "[user@]name" for another; nullopt for a name that could carry ssh options
// or bus-address fields.
std::optional<std::string> manager_host(const wchar_t *machine) {
  if (machine == nullptr) return std::string();
  std::string name = to_utf8(machine);
  while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.erase(0, 1);
  if (name.empty() || name == "." || same_name(name, "localhost")) return std::string();
  if (auto own = hostkit::platform::net::backend().host_name(); own && same_name(name, *own)) return std::string();
  const std::size_t at = name.find('@');
  const std::string user = at == std::string::npos ? "" : name.substr(0, at);
  const std::string host = at == std::string::npos ? name : name.substr(at + 1);
  if (at != std::string::npos && user.empty()) return std::nullopt;
  for (char c : user)
    if (!host_char(c) && c != '_') return std::nullopt;
  if (host.empty() || host.size() > 253 || host.front() == '-' || (!user.empty() && user.front() == '-')) return std::nullopt;
  for (char c : host)
    if (!host_char(c)) return std::nullopt;
  return name;
}

struct Opened {
  std::unique_ptr<scm::Manager> manager;
  std::string unit;
};

// Opens the manager and the service as OpenSCManager and OpenService do: nullopt when either
// fails (a unit that does not exist cannot be opened).
std::optional<Opened> open_service(const wchar_t *machine, const wchar_t *service) {
  const auto host = manager_host(machine);
  if (!host) return std::nullopt;
  auto manager = scm::connect_manager(*host);
  if (!manager) return std::nullopt;
  const auto unit = scm::unit_name(to_utf8(service == nullptr ? L"" : service));
  if (!unit) return std::nullopt;
  const auto load = manager->load_state(*unit);
  if (!load || *load == "not-found") return std::nullopt;
  return Opened{std::move(manager), *unit};
}

// A service that is not stopped cannot be started again; one that is stopped cannot be stopped.
bool request(Opened &s, bool start) {
  const DWORD state = hostkit::system::service_state(s.manager->active_state(s.unit));
  if (start) return state == hostkit::system::kStopped && s.manager->start_unit(s.unit);
  return state != hostkit::system::kStopped && state != hostkit::system::kStopPending && s.manager->stop_unit(s.unit);
}

int start_or_stop(const wchar_t *machine, const wchar_t *service, DWORD timeout, bool start) {
  auto s = open_service(machine, service);
  if (!s || !request(*s, start)) return 0;
  return hostkit::system::wait_for_state(*s->manager, s->unit, start ? hostkit::system::kRunning : hostkit::system::kStopped,
                                         timeout)
             ? 1
             : 0;
}

// The program and arguments of a Windows command line; the program's path goes through the path
// rules (drive prefix, "\"), a bare name is looked up on PATH as the service manager would not.
std::vector<std::string> command_argv(const wchar_t *command) {
  std::vector<std::string> argv;
  if (command == nullptr) return argv;
  const auto items = hostkit::platform::process::split_command_line(command);
  for (const std::wstring &item : items) argv.push_back(to_utf8(item));
  if (argv.empty()) return argv;
  argv[0] = hostkit::compat::to_native_path(items[0].c_str());
  if (argv[0].find('/') == std::string::npos) {
    const std::string found = hostkit::platform::process::find_on_path(argv[0]);
    if (!found.empty()) argv[0] = found;
  } else if (argv[0].front() != '/') {
    // The manager takes only an absolute program; a relative one is the caller's folder's.
    const std::string absolute = hostkit::platform::files::absolute_path(argv[0]);
    if (!absolute.empty()) argv[0] = absolute;
  }
  return argv;
}

// A double-NUL-terminated list of service names (names starting with "+" are load-order groups,
// which systemd has not); nullopt when one cannot be a unit name.
std::optional<std::vector<std::string>> dependency_units(const wchar_t *list) {
  std::vector<std::string> units;
  for (const wchar_t *p = list; p != nullptr && *p != 0; p += std::wcslen(p) + 1) {
    if (*p == L'+') continue;
    const auto unit = scm::unit_name(to_utf8(p));
    if (!unit) return std::nullopt;
    units.push_back(*unit);
  }
  return units;
}

}  // namespace

int CPubFuncSys::InstallService(LPCWSTR machine, LPCWSTR service, LPCWSTR command, LPCWSTR display_name,
                                ULONG start_type, LPCWSTR dependencies, LPCWSTR description) {
  const auto host = manager_host(machine);
  // A unit file is written on this machine; another machine's folder cannot be reached over the bus.
  if (!host || !host->empty()) return 0;
  auto manager = scm::connect_manager(*host);
  if (!manager) return 0;
  const auto unit = scm::unit_name(to_utf8(service == nullptr ? L"" : service));
  if (!unit) return 0;
  if (start_type != scm::kStartAuto && start_type != scm::kStartDemand && start_type != scm::kStartDisabled) return 0;
  const auto deps = dependency_units(dependencies);
  if (!deps) return 0;

  scm::UnitRequest request;
  request.argv = command_argv(command);
  std::wstring text = description != nullptr ? description : L"";
  if (text.empty() && display_name != nullptr) text = display_name;
  if (text.size() > kMaxDescription) text.resize(kMaxDescription);
  // A unit file line that ends in a backslash runs on into the next one: such a description is
  // stored without its trailing backslashes, and the service is installed all the same.
  while (!text.empty() && text.back() == L'\\') text.pop_back();
  request.description = to_utf8(text);
  if (display_name != nullptr && scm::has_control(to_utf8(display_name))) return 0;
  request.dependencies = *deps;
  request.start_type = start_type;
  const auto file = scm::unit_file_text(request);
  if (!file) return 0;

  // Creating a service that exists fails, whether its unit came from here or elsewhere.
  const auto load = manager->load_state(*unit);
  if (!load || *load != "not-found") return 0;
  const std::string dir = scm::unit_dir();
  hostkit::platform::settings::ensure_dir(dir, 0755);
  if (!scm::write_whole_file(dir, *unit, *file, false)) return 0;
  bool ok = manager->reload();
  if (ok && start_type == scm::kStartAuto) ok = manager->enable(*unit);
  if (ok && start_type == scm::kStartDisabled) ok = manager->mask(*unit);
  if (!ok) {
    hostkit::platform::files::remove_file(dir + "/" + *unit);
    manager->reload();
  }
  return ok ? 1 : 0;
}

int CPubFuncSys::StartMyService(LPCWSTR machine, LPCWSTR service, ULONG timeout) {
  return start_or_stop(machine, service, timeout, true);
}

int CPubFuncSys::StopMyService(LPCWSTR machine, LPCWSTR service, ULONG timeout) {
  return start_or_stop(machine, service, timeout, false);
}

int CPubFuncSys::RemoveService(LPCWSTR machine, LPCWSTR service, ULONG timeout) {
  auto s = open_service(machine, service);
  if (!s) return 0;
  // The wait's outcome does not decide: a service whose stop is slow is still removed.
  if (request(*s, false)) hostkit::system::wait_for_state(*s->manager, s->unit, hostkit::system::kStopped, timeout);
  // Only units installed here are removed: a unit from a package is not this call's to delete.
  const std::string path = scm::unit_dir() + "/" + s->unit;
  const auto entry = hostkit::platform::files::status(path, false);
  if (!entry || entry->kind != hostkit::platform::files::Kind::kFile) return 0;
  s->manager->disable(s->unit);
  s->manager->unmask(s->unit);
  const bool removed = hostkit::platform::files::remove_file(path);
  s->manager->reload();
  return removed ? 1 : 0;
}

int CPubFuncSys::IsExistMyService(LPCWSTR machine, LPCWSTR service) { return open_service(machine, service) ? 1 : 0; }

SERVICE_STATUS CPubFuncSys::GetServiceStatus(LPCWSTR machine, LPCWSTR service) {
  SERVICE_STATUS status{};
  status.dwCurrentState = SERVICE_STOPPED;
  auto s = open_service(machine, service);
  if (!s) return status;
  const auto active = s->manager->active_state(s->unit);
  if (!active) return status;
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = hostkit::system::service_state(active);
  if (status.dwCurrentState == SERVICE_RUNNING) status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  return status;
}

int CPubFuncSys::IsServiceRuning(LPCWSTR machine, LPCWSTR service) {
  return GetServiceStatus(machine, service).dwCurrentState == SERVICE_RUNNING ? 1 : 0;
}
