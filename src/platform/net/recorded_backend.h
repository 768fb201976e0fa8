#pragma once
// A network backend that answers from values a test sets, and records the adapter commands it
// was sent, so that the decisions above the seam can be checked on any machine.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/backend.h"

namespace hostkit::platform::net {

class RecordedBackend : public Backend {
 public:
  struct Adapter {
    int number;
    Mac mac;
    bool resets = true;   // the reset command succeeds
    bool answers = true;  // the status command succeeds
  };

  // The answers. Set them before the code under test runs.
  bool enumeration_fails = false;
  std::vector<Adapter> adapters;
  CommandOutput command;  // what the link-listing command gives
  std::optional<std::string> name = "recorded";
  std::optional<std::vector<std::string>> locals = std::vector<std::string>{};
  std::uint32_t locals_error = kWsaNetworkDown;
  std::map<std::string, std::vector<std::string>> hosts;  // a name not listed is not found

  // What was asked, in order: "enum", "reset N", "status N", "command MAX", "resolve NAME".
  std::vector<std::string> calls() const;

  std::optional<std::vector<int>> adapter_numbers() override;
  bool reset_adapter(int number) override;
  std::optional<Mac> adapter_mac(int number) override;
  CommandOutput link_command_output(std::size_t max_bytes) override;
  std::optional<std::string> host_name() override;
  std::optional<std::vector<std::string>> local_addresses(std::uint32_t &error) override;
  std::optional<std::vector<std::string>> resolve(const std::string &host, std::uint32_t &error) override;

 private:
  void record(std::string call);
  const Adapter *find(int number) const;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace hostkit::platform::net
