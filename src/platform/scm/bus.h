#pragma once
// A connection to the system bus through sd-bus, closed when the object goes. Each service or
// shutdown call opens its own and closes it before returning, as the Windows calls close their
// handles; sd-bus opens its socket close-on-exec.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sd_bus;

namespace hostkit::platform::scm {

class Bus {
 public:
  // This machine's system bus ($DBUS_SYSTEM_BUS_ADDRESS when set); nullopt when it cannot be
  // reached.
  static std::optional<Bus> system();
  // The system bus of another machine through ssh (`host` is "[user@]name"), which needs key-based
  // login and a known host key: ssh (found on PATH's absolute entries) runs in batch mode and
  // never prompts.
  static std::optional<Bus> remote(const std::string &host);

  Bus(Bus &&) noexcept = default;
  Bus &operator=(Bus &&) noexcept = default;
  ~Bus();

  sd_bus *get() const { return bus_.get(); }

  // One method call with string arguments (signature made of 's' and 'b'), the reply discarded.
  // False when the call fails or the answer is an error.
  bool call(const char *destination, const char *path, const char *interface, const char *member,
            const char *signature, const std::vector<std::string> &args);
  // A call whose reply is one object path.
  std::optional<std::string> call_for_path(const char *destination, const char *path, const char *interface,
                                           const char *member, const std::string &arg);
  // A call with an array of strings followed by booleans ("asb" or "asbb").
  bool call_with_list(const char *destination, const char *path, const char *interface, const char *member,
                      const std::vector<std::string> &list, const std::vector<bool> &flags);
  std::optional<std::string> string_property(const char *destination, const char *path, const char *interface,
                                             const char *name);

 private:
  struct Closer {
    void operator()(sd_bus *bus) const;
  };
  explicit Bus(sd_bus *bus) : bus_(bus) {}
  std::unique_ptr<sd_bus, Closer> bus_;
};

}  // namespace hostkit::platform::scm
