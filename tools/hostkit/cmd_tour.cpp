/*
 * Walks the registered tour steps in their sorted order, printing a numbered heading before each
 * and a tally at the end. A step that returns false does not stop the later ones, but it turns the
 * exit status into a failure.
 */
#include <cstdio>

#include <hostkit/version.h>

#include "command.h"

namespace hostkit::cli {
namespace {

int run_tour(Args &args) {
  if (!args.positional().empty()) throw UsageError("no arguments expected");
  int failed = 0;
  int number = 0;
  for (const auto &step : tour_steps()) {
    std::printf("\n== %d. %s\n", ++number, step.title);
    // Puts the heading out before the step runs, so it is visible even if the step hangs or
    // crashes.
    std::fflush(stdout);
    if (!step.run()) {
      std::printf("   (this step failed)\n");
      ++failed;
    }
    std::fflush(stdout);
  }
  std::printf("\nTour finished: %d step(s), %d failed.\n", number, failed);
  return failed == 0 ? kSuccess : kFailure;
}

bool tour_version() {
  std::printf("hostkit %s\n", hostkit::version());
  return true;
}

HOSTKIT_COMMAND("tour", "walk through what the library does, on built-in sample data", "  hostkit tour", run_tour);
HOSTKIT_TOUR_STEP(0, "Library version", tour_version);

}  // namespace
}  // namespace hostkit::cli
