#pragma once
// The network seam: the few answers the adapter, address and MAC functions need from the machine.
// The list building, the command-output parse, the joining and the address check above it are
// written once against this interface; linux_backend.cpp answers from the running system and
// recorded_backend.h from answers a test sets up.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/compat/replaceable.h"

namespace hostkit::platform::net {

using Mac = std::array<std::uint8_t, 6>;

// What the link-listing command gave.
struct CommandOutput {
  bool started = false;  // false: the program could not be started
  std::string bytes;     // its first bytes of output (standard output and error), read to the end
};

// Windows sockets error numbers that the address functions report.
constexpr std::uint32_t kWsaNotEnoughMemory = 8;
constexpr std::uint32_t kWsaNetworkDown = 10050;
constexpr std::uint32_t kWsaHostNotFound = 11001;
constexpr std::uint32_t kWsaTryAgain = 11002;
constexpr std::uint32_t kWsaNoRecovery = 11003;
constexpr std::uint32_t kWsaNoData = 11004;

class Backend {
 public:
  virtual ~Backend() = default;

  // Adapter status (the NetBIOS enumeration, reset and status commands).
  // The adapter numbers in enumeration order; nullopt when they cannot be listed.
  virtual std::optional<std::vector<int>> adapter_numbers() = 0;
  // True when the adapter exists and can be used (on Linux: the interface is up).
  virtual bool reset_adapter(int number) = 0;
  // The adapter's six-byte hardware address; nullopt when it does not answer.
  virtual std::optional<Mac> adapter_mac(int number) = 0;

  // Runs the link-listing command and keeps the first `max_bytes` bytes of what it prints.
  virtual CommandOutput link_command_output(std::size_t max_bytes) = 0;

  // The machine's host name; nullopt when it cannot be read.
  virtual std::optional<std::string> host_name() = 0;
  // The local host's IPv4 addresses (the adapters', loopback left out), dotted, in interface
  // order; nullopt with `error` (a Windows sockets error number) when they cannot be read.
  virtual std::optional<std::vector<std::string>> local_addresses(std::uint32_t &error) = 0;
  // A named host's IPv4 addresses, dotted, in the resolver's order; nullopt with `error` when the
  // name cannot be resolved.
  virtual std::optional<std::vector<std::string>> resolve(const std::string &host, std::uint32_t &error) = 0;
};

// The backend in force: the one installed for tests, else the running system's.
Backend &backend();
// The running system's backend.
Backend &linux_backend();

// Installs a replacement for the whole process while the object lives (tests).
using ScopedBackend = hostkit::compat::Replaceable<Backend>::Scoped;

}  // namespace hostkit::platform::net
