/*
 * Prints the library's version string on one line for the version sub-command, treating leftover
 * arguments as a usage error.
 */
#include <cstdio>

#include <hostkit/version.h>

#include "command.h"

namespace hostkit::cli {
namespace {

int run_version(Args &args) {
  if (!args.positional().empty()) throw UsageError("no arguments expected");
  std::printf("hostkit %s\n", hostkit::version());
  return kSuccess;
}

HOSTKIT_COMMAND("version", "print the library's version", "  hostkit version", run_version);

}  // namespace
}  // namespace hostkit::cli
