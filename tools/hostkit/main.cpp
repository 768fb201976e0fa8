// hostkit: the command-line face of the library. Sub-commands register themselves (command.h).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "command.h"

int main(int argc, char **argv) {
  using namespace hostkit::cli;
  if (argc < 2) {
    std::fprintf(stderr, "hostkit: missing sub-command; try 'hostkit help'\n");
    return kUsage;
  }
  const std::string name = argv[1];
  const Command *command = find_command(name == "--help" || name == "-h" ? "help" : name);
  if (command == nullptr) {
    std::fprintf(stderr, "hostkit: unknown sub-command '%s'; try 'hostkit help'\n", name.c_str());
    return kUsage;
  }
  // "hostkit CMD --help" shows the sub-command's usage, like "hostkit help CMD".
  if (argc == 3 && std::string(argv[2]) == "--help") {
    std::printf("%s\n\nusage:\n%s\n", command->summary, command->usage);
    return kSuccess;
  }
  Args args(std::vector<std::string>(argv + 2, argv + argc));
  try {
    const int status = command->run(args);
    // Output that could not be written (a full disk, a closed pipe) is a failure, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "hostkit %s: standard output: %s\n", command->name, std::strerror(errno));
      return kFailure;
    }
    return status;
  } catch (const UsageError &e) {
    std::fprintf(stderr, "hostkit %s: %s\nusage:\n%s\n", command->name, e.what(), command->usage);
    return kUsage;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "hostkit %s: %s\n", command->name, e.what());
    return kFailure;
  }
}
