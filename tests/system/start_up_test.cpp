// The start-up stand-ins: counted, per thread for COM and per process for sockets, never below zero.
#include <thread>

#include <gtest/gtest.h>
#include <hostkit/ado.h>
#include <hostkit/system.h>

#include "platform/ado/com_init.h"
#include "platform/net/sockets_startup.h"

using hostkit::platform::ado::com_init_count;
using hostkit::platform::net::sockets_started;

namespace {

TEST(StartUp, ComIsCountedPerThreadAndNeverBelowZero) {
  ASSERT_EQ(com_init_count(), 0);
  CPubFuncInit::ExitCom();  // an unmatched exit does nothing
  EXPECT_EQ(com_init_count(), 0);
  EXPECT_EQ(CPubFuncInit::InitCom(), 1);
  EXPECT_EQ(CPubFuncInit::InitCom(), 1);  // already initialised counts as success
  EXPECT_EQ(com_init_count(), 2);
  std::thread([] { EXPECT_EQ(com_init_count(), 0); }).join();  // another thread has its own count
  CPubFuncInit::ExitCom();
  CPubFuncInit::ExitCom();
  CPubFuncInit::ExitCom();
  EXPECT_EQ(com_init_count(), 0);
}

TEST(StartUp, InitAppStartsBothAndExitAppUndoesBoth) {
  const int sockets = sockets_started();
  EXPECT_EQ(CPubFuncInit::InitApp(), 1);
  EXPECT_EQ(com_init_count(), 1);
  EXPECT_EQ(sockets_started(), sockets + 1);
  CPubFuncInit::ExitApp();
  EXPECT_EQ(com_init_count(), 0);
  EXPECT_EQ(sockets_started(), sockets);
}

TEST(StartUp, InitAppFailsWhenComFailsAndTheSocketsStartStillCounts) {
  std::thread([] {
    // The thread already has the other threading model, so the apartment start is refused.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    const int sockets = sockets_started();
    EXPECT_EQ(CPubFuncInit::InitApp(), 0);
    EXPECT_EQ(sockets_started(), sockets + 1);  // needs its ExitNet
    EXPECT_EQ(com_init_count(), 1);
    CPubFuncInit::ExitNet();
    CoUninitialize();
    EXPECT_EQ(sockets_started(), sockets);
  }).join();
}

}  // namespace
