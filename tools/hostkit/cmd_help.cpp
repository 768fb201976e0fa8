/*
 * Prints either the list of sub-commands or the summary and usage of one of them, both taken from
 * the Command entries that commands() and find_command() supply. The texts therefore live beside
 * each sub-command, and nothing here needs to change when one is added.
 */
#include <cstdio>
#include <cstring>

#include "command.h"

namespace hostkit::cli {
namespace {

int run_help(Args &args) {
  auto rest = args.positional();
  if (rest.size() > 1) throw UsageError("too many arguments");
  if (rest.size() == 1) {
    const Command *c = find_command(rest[0]);
    // An unknown name is a usage error, not a failed operation.
    if (c == nullptr) throw UsageError("unknown sub-command '" + rest[0] + "'");
    std::printf("%s\n\nusage:\n%s\n", c->summary, c->usage);
    return kSuccess;
  }
  std::printf("usage: hostkit <sub-command> [arguments]\n\nsub-commands:\n");
  // Names are padded to ten columns; a longer one would push its summary to the right.
  for (const auto &c : commands()) std::printf("  %-10s %s\n", c.name, c.summary);
  std::printf("\n'hostkit help <sub-command>' shows its usage.\n"
              "Exit status: 0 success, 1 the operation failed, 2 usage error.\n");
  return kSuccess;
}

HOSTKIT_COMMAND("help", "list the sub-commands, or show one sub-command's usage",
                "  hostkit help [SUB-COMMAND]", run_help);

}  // namespace
}  // namespace hostkit::cli
