/*
 * Answers from the public fields and logs the adapter, command and resolve requests before working
 * out the answer, so that failed requests show up too. The mutex guards the log alone; the answer
 * fields are read without it and must not change while code under test is running.
 */
#include "platform/net/recorded_backend.h"

namespace hostkit::platform::net {

// Returns a copy, so the caller can inspect it while other threads go on recording.
std::vector<std::string> RecordedBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void RecordedBackend::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

// The pointer leads into the vector and holds only until adapters is changed.
const RecordedBackend::Adapter *RecordedBackend::find(int number) const {
  for (const Adapter &a : adapters)
    if (a.number == number) return &a;
  return nullptr;
}

std::optional<std::vector<int>> RecordedBackend::adapter_numbers() {
  record("enum");
  if (enumeration_fails) return std::nullopt;
  std::vector<int> numbers;
  for (const Adapter &a : adapters) numbers.push_back(a.number);
  return numbers;
}

bool RecordedBackend::reset_adapter(int number) {
  record("reset " + std::to_string(number));
  const Adapter *a = find(number);
  return a != nullptr && a->resets;
}

std::optional<Mac> RecordedBackend::adapter_mac(int number) {
  record("status " + std::to_string(number));
  const Adapter *a = find(number);
  if (a == nullptr || !a->answers) return std::nullopt;
  return a->mac;
}

CommandOutput RecordedBackend::link_command_output(std::size_t max_bytes) {
  record("command " + std::to_string(max_bytes));
  // Cutting a copy keeps the stored answer whole: 100 bytes asked with a maximum of 10 give 10,
  // and a later request for 50 still gives 50.
  CommandOutput out = command;
  if (out.bytes.size() > max_bytes) out.bytes.resize(max_bytes);
  return out;
}

// Not logged, and neither is local_addresses.
std::optional<std::string> RecordedBackend::host_name() { return name; }

std::optional<std::vector<std::string>> RecordedBackend::local_addresses(std::uint32_t &error) {
  // On success error is left as the caller set it.
  if (!locals) error = locals_error;
  return locals;
}

std::optional<std::vector<std::string>> RecordedBackend::resolve(const std::string &host, std::uint32_t &error) {
  record("resolve " + host);
  auto it = hosts.find(host);
  if (it == hosts.end()) {
    error = kWsaHostNotFound;
    return std::nullopt;
  }
  return it->second;
}

}  // namespace hostkit::platform::net
