#include "platform/scm/bus.h"

#include <cstdlib>

#include <systemd/sd-bus.h>

#include "platform/process/spawn.h"

namespace hostkit::platform::scm {
namespace {

namespace process = hostkit::platform::process;

// A manager that does not answer within this long is taken as gone; systemd answers in
// milliseconds, an ssh transport may need seconds to log in.
constexpr std::uint64_t kCallTimeoutUsec = 25'000'000;

struct Error {
  sd_bus_error e{};  // SD_BUS_ERROR_NULL, without its C compound literal
  ~Error() { sd_bus_error_free(&e); }
};

struct Reply {
  sd_bus_message *m = nullptr;
  ~Reply() { sd_bus_message_unref(m); }
};

// A value in a bus address: characters other than letters, digits and "-_/." as %XX.
std::string address_value(const std::string &text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '/' ||
        c == '.') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

}  // namespace

void Bus::Closer::operator()(sd_bus *bus) const { sd_bus_flush_close_unref(bus); }

Bus::~Bus() = default;

std::optional<Bus> Bus::system() {
  sd_bus *bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return std::nullopt;
  sd_bus_set_method_call_timeout(bus, kCallTimeoutUsec);
  return Bus(bus);
}

// systemd's SSH transport as sd_bus_open_system_remote opens it (ssh -xT -- HOST
// systemd-stdio-bridge, an untrusted system bus), with BatchMode: ssh fails instead of asking for
// a password or about an unknown host key on the caller's terminal.
std::optional<Bus> Bus::remote(const std::string &host) {
  // ssh by its full path from PATH's absolute entries: sd-bus would run "ssh" through execvp,
  // which also tries relative PATH entries (the current folder).
  const std::string ssh = process::find_on_path("ssh");
  if (ssh.empty()) return std::nullopt;
  sd_bus *raw = nullptr;
  if (sd_bus_new(&raw) < 0) return std::nullopt;
  Bus bus(raw);
  const std::string address = "unixexec:path=" + address_value(ssh) + ",argv1=-xT,argv2=" + address_value("-oBatchMode=yes") +
                              ",argv3=--,argv4=" + address_value(host) + ",argv5=systemd-stdio-bridge";
  if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0 || sd_bus_set_trusted(raw, 0) < 0 ||
      sd_bus_start(raw) < 0)
    return std::nullopt;
  sd_bus_set_method_call_timeout(raw, kCallTimeoutUsec);
  return bus;
}

bool Bus::call(const char *destination, const char *path, const char *interface, const char *member,
               const char *signature, const std::vector<std::string> &args) {
  sd_bus_message *raw = nullptr;
  if (sd_bus_message_new_method_call(bus_.get(), &raw, destination, path, interface, member) < 0) return false;
  Reply request{raw};
  std::size_t next = 0;
  for (const char *s = signature; *s != 0; ++s) {
    if (next >= args.size()) return false;
    const std::string &arg = args[next++];
    const int flag = arg == "true" ? 1 : 0;
    const int r = *s == 'b' ? sd_bus_message_append_basic(request.m, 'b', &flag)
                            : sd_bus_message_append_basic(request.m, 's', arg.c_str());
    if (r < 0) return false;
  }
  Error error;
  Reply reply;
  return sd_bus_call(bus_.get(), request.m, 0, &error.e, &reply.m) >= 0;
}

std::optional<std::string> Bus::call_for_path(const char *destination, const char *path, const char *interface,
                                              const char *member, const std::string &arg) {
  Error error;
  Reply reply;
  if (sd_bus_call_method(bus_.get(), destination, path, interface, member, &error.e, &reply.m, "s", arg.c_str()) < 0)
    return std::nullopt;
  const char *object = nullptr;
  if (sd_bus_message_read(reply.m, "o", &object) < 0 || object == nullptr) return std::nullopt;
  return std::string(object);
}

bool Bus::call_with_list(const char *destination, const char *path, const char *interface, const char *member,
                         const std::vector<std::string> &list, const std::vector<bool> &flags) {
  sd_bus_message *raw = nullptr;
  if (sd_bus_message_new_method_call(bus_.get(), &raw, destination, path, interface, member) < 0) return false;
  Reply request{raw};
  std::vector<char *> strv;
  for (const std::string &s : list) strv.push_back(const_cast<char *>(s.c_str()));
  strv.push_back(nullptr);
  if (sd_bus_message_append_strv(request.m, strv.data()) < 0) return false;
  for (bool flag : flags) {
    const int value = flag ? 1 : 0;
    if (sd_bus_message_append_basic(request.m, 'b', &value) < 0) return false;
  }
  Error error;
  Reply reply;
  return sd_bus_call(bus_.get(), request.m, 0, &error.e, &reply.m) >= 0;
}

std::optional<std::string> Bus::string_property(const char *destination, const char *path, const char *interface,
                                                const char *name) {
  Error error;
  char *value = nullptr;
  if (sd_bus_get_property_string(bus_.get(), destination, path, interface, name, &error.e, &value) < 0) return std::nullopt;
  std::string out(value != nullptr ? value : "");
  free(value);
  return out;
}

}  // namespace hostkit::platform::scm
