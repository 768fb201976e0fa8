#pragma once
// The folder that log files named by CAmLog live in: the running executable's folder.
#include <optional>
#include <string>

namespace hostkit::log {

// The executable's path as /proc/self/exe names it (or the path set for tests); "" when it cannot
// be read.
std::string executable_path();

// The executable's path cut after its last "/", keeping the "/"; nullopt when the path cannot be
// read or holds no "/".
std::optional<std::string> executable_folder();

// Tests and benchmarks point the executable's path elsewhere (nullopt restores /proc/self/exe),
// so that log files land in a temporary folder.
void set_executable_path_for_testing(std::optional<std::string> path);

}  // namespace hostkit::log
