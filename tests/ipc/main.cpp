// The IPC tests' own main: with "--peer ROLE ..." the program is the other process of a test
// (see peer.h); otherwise it runs the tests.
#include <gtest/gtest.h>

#include <cstring>

#include "peer.h"

int main(int argc, char **argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--peer") == 0) return hostkit::test::run_peer(argc - 2, argv + 2);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
