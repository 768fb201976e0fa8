#pragma once
// The link-listing command: iproute2's `ip -o link show`, one line per interface.
#include <cstddef>
#include <string>

#include "platform/net/backend.h"

namespace hostkit::platform::net {

// The program: the setting `ip_program` when it holds an absolute path, else the first of the
// system locations that is executable (never looked up on PATH); empty when there is none.
std::string link_program();

// Runs `<program> -o link show` with LC_ALL=C, no shell, standard input from /dev/null, and keeps
// the first max_bytes bytes of its output (read to the end, so a long listing never blocks it).
CommandOutput run_link_command(std::size_t max_bytes);

}  // namespace hostkit::platform::net
