#pragma once
// Sub-command registry of the hostkit tool. Each sub-command lives in a file of its own and
// registers itself with HOSTKIT_COMMAND; `hostkit help` lists them in name order.
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::cli {

// Exit statuses of every sub-command.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

// Thrown for a malformed command line; main prints "hostkit: <what>" and the usage, exits 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The arguments after the sub-command name, with small helpers for options.
class Args {
 public:
  explicit Args(std::vector<std::string> items) : items_(std::move(items)) {}

  // Removes "--name" if present.
  bool flag(std::string_view name);
  // Removes "--name VALUE" (or "--name=VALUE") and returns VALUE; a missing VALUE is a usage error.
  std::optional<std::string> option(std::string_view name);
  // The remaining arguments, after every flag and option was taken; an unknown "--x" is a usage error.
  // A "--" ends the options: the arguments after it are positional whatever they look like.
  std::vector<std::string> positional();

 private:
  std::vector<std::string>::iterator options_end();
  std::vector<std::string> items_;
};

struct Command {
  const char *name;
  const char *summary;  // one line for `hostkit help`
  const char *usage;    // "hostkit NAME ..." lines, shown on a usage error
  int (*run)(Args &args);
};

void register_command(const Command &command);
const std::vector<Command> &commands();  // sorted by name
const Command *find_command(std::string_view name);

// One step of `hostkit tour`; steps run in ascending order.
struct TourStep {
  int order;
  const char *title;
  bool (*run)();  // prints what it shows to stdout; false when the step failed
};
void register_tour_step(const TourStep &step);
const std::vector<TourStep> &tour_steps();

struct CommandRegistrar {
  explicit CommandRegistrar(const Command &c) { register_command(c); }
};
struct TourRegistrar {
  explicit TourRegistrar(const TourStep &s) { register_tour_step(s); }
};

}  // namespace hostkit::cli

#define HOSTKIT_CLI_CONCAT2(a, b) a##b
#define HOSTKIT_CLI_CONCAT(a, b) HOSTKIT_CLI_CONCAT2(a, b)
#define HOSTKIT_COMMAND(...) \
  static const ::hostkit::cli::CommandRegistrar HOSTKIT_CLI_CONCAT(hostkit_command_, __LINE__){::hostkit::cli::Command{__VA_ARGS__}}
#define HOSTKIT_TOUR_STEP(...) \
  static const ::hostkit::cli::TourRegistrar HOSTKIT_CLI_CONCAT(hostkit_tour_, __LINE__){::hostkit::cli::TourStep{__VA_ARGS__}}
