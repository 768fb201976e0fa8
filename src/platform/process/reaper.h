#pragma once
// The background reaper: children that nobody waits for any more are reaped when they end.
#include <sys/types.h>

namespace hostkit::platform::process {

// Takes over a child and its pidfd (closed once the child is reaped). The reaper's thread starts
// on first use, in each process that uses it.
void reap_in_background(pid_t pid, int pidfd);

}  // namespace hostkit::platform::process
