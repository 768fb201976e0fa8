#pragma once
// The program starter shared by RunExeFile, RunChildExe and RegisterService.
#include <optional>
#include <string>

#include "platform/process/spawn.h"

namespace hostkit::system {

// Starts the program at `path` (never split at its spaces, one pair of quotes around it dropped;
// drive prefixes and "\" follow the path rules) with `arguments` split by the Windows rules, standard input from /dev/null. With
// `no_command_line` the program gets no arguments and is not looked up on PATH; otherwise a path
// without a folder is. nullopt when it could not be started.
std::optional<platform::process::Child> start_program(const std::wstring &path, const std::wstring &arguments,
                                                      bool no_command_line);

}  // namespace hostkit::system
