// Service control through sd-bus against a fake service manager on a private bus.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/system.h>

#include "support/private_bus.h"
#include "support/temp_dir.h"

namespace {

constexpr const char *kSystemd = "org.freedesktop.systemd1";

// The code under test and the fake manager are given the same unit folder, one through the
// environment setting and the other through its start parameters, so both work on the same files.
// units_ has to be declared before unit_dir_, which takes its path.
class ServicesOnBus : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs without its
    // bus and fake manager.
    ASSERT_TRUE(bus_.ok()) << "no private bus";
    ASSERT_TRUE(bus_.start_mock(std::string(HOSTKIT_FAKES_DIR) + "/fake_systemd.py", kSystemd,
                                "{\"unit_dir\": \"" + units_.str() + "\"}"));
  }
  // Whether the fake manager was sent a call whose log line starts with `call`.
  bool sent(const std::string &call) const {
    const auto calls = bus_.calls(kSystemd);
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test. "StopUnit" therefore matches whatever arguments follow it.
    return std::any_of(calls.begin(), calls.end(), [&](const std::string &c) { return c.rfind(call, 0) == 0; });
  }

  hostkit::test::IsolatedState state_;
  hostkit::test::TempDir units_;
  hostkit::test::ScopedEnv unit_dir_{"HOSTKIT_UNIT_DIR", units_.str()};
  hostkit::test::PrivateBus bus_;
};

TEST_F(ServicesOnBus, InstallStartStopRemove) {
  ASSERT_EQ(CPubFuncSys::InstallService(nullptr, L"app", L"/bin/sleep 60", L"App", SERVICE_DEMAND_START, nullptr,
                                        L"An app"),
            1);
  // systemd keeps loaded units in memory, so a newly written file takes effect only after a
  // reload.
  EXPECT_TRUE(sent("Reload"));
  // A service started on demand must not be enabled, or it would start at boot.
  EXPECT_FALSE(sent("EnableUnitFiles"));
  EXPECT_TRUE(std::filesystem::exists(units_ / "app.service"));
  // A name already installed is refused, even with a different command, and the existing service
  // remains as the following checks use it.
  EXPECT_EQ(CPubFuncSys::InstallService(nullptr, L"app", L"/bin/true", L"", SERVICE_DEMAND_START, nullptr, L""), 0);

  EXPECT_EQ(CPubFuncSys::IsExistMyService(nullptr, L"app"), 1);
  EXPECT_EQ(CPubFuncSys::GetServiceStatus(nullptr, L"app").dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(CPubFuncSys::StartMyService(nullptr, L"app", 100), 1);
  EXPECT_TRUE(sent("StartUnit \"app.service\" \"replace\""));
  EXPECT_EQ(CPubFuncSys::IsServiceRuning(nullptr, L"app"), 1);
  EXPECT_EQ(CPubFuncSys::StartMyService(nullptr, L"app", 100), 0);  // already running
  EXPECT_EQ(CPubFuncSys::StopMyService(nullptr, L"app", 100), 1);
  EXPECT_TRUE(sent("StopUnit \"app.service\" \"replace\""));
  EXPECT_EQ(CPubFuncSys::StopMyService(nullptr, L"app", 100), 0);  // already stopped

  // The service is stopped at this point, so this covers removal with nothing left to stop.
  EXPECT_EQ(CPubFuncSys::RemoveService(nullptr, L"app", 100), 1);
  EXPECT_TRUE(sent("DisableUnitFiles"));
  EXPECT_FALSE(std::filesystem::exists(units_ / "app.service"));
  EXPECT_EQ(CPubFuncSys::IsExistMyService(nullptr, L"app"), 0);
  // A service that does not exist also reports stopped. The state alone cannot tell the two apart;
  // the existence check above can.
  EXPECT_EQ(CPubFuncSys::GetServiceStatus(nullptr, L"app").dwCurrentState, SERVICE_STOPPED);
}

TEST_F(ServicesOnBus, StartTypesEnableOrMask) {
  // An empty machine name means the local manager, just as a null one does in the other calls.
  ASSERT_EQ(CPubFuncSys::InstallService(L"", L"auto", L"/bin/true", L"", SERVICE_AUTO_START, nullptr, L""), 1);
  EXPECT_TRUE(sent("EnableUnitFiles"));
  // Disabled maps to masking because a unit that is merely not enabled can still be started by
  // hand, while a masked one refuses to start, as checked below.
  ASSERT_EQ(CPubFuncSys::InstallService(L"", L"off", L"/bin/true", L"", SERVICE_DISABLED, nullptr, L""), 1);
  EXPECT_TRUE(sent("MaskUnitFiles"));
  EXPECT_EQ(CPubFuncSys::IsExistMyService(nullptr, L"off"), 1);  // a masked unit still exists
  EXPECT_EQ(CPubFuncSys::StartMyService(nullptr, L"off", 100), 0);
  EXPECT_EQ(CPubFuncSys::RemoveService(nullptr, L"off", 100), 1);
  // Removal has to undo the mask as well, or the name would stay blocked for a later installation.
  EXPECT_TRUE(sent("UnmaskUnitFiles"));
}

TEST_F(ServicesOnBus, SlowStopStillRemovesAndForeignUnitsStay) {
  ASSERT_EQ(CPubFuncSys::InstallService(nullptr, L"slow", L"/bin/true", L"", SERVICE_DEMAND_START, nullptr, L""), 1);
  ASSERT_EQ(CPubFuncSys::StartMyService(nullptr, L"slow", 100), 1);
  // From here on a stop leaves the fake unit in "deactivating", so a wait for the stopped state
  // has to run out.
  ASSERT_TRUE(bus_.mock_call(kSystemd, "/org/freedesktop/systemd1", "SetStopState", {"slow.service", "deactivating"}));
  EXPECT_EQ(CPubFuncSys::StopMyService(nullptr, L"slow", 300), 0);  // never reaches stopped
  EXPECT_EQ(CPubFuncSys::GetServiceStatus(nullptr, L"slow").dwCurrentState, SERVICE_STOP_PENDING);
  ASSERT_EQ(CPubFuncSys::StartMyService(nullptr, L"slow", 0), 0);  // a stopping service cannot be started
  // Puts the unit back to active so that the removal below finds a running service and has to send
  // a stop of its own.
  ASSERT_TRUE(bus_.mock_call(kSystemd, "/org/freedesktop/systemd1", "AddMockUnit", {"slow.service", "active"}));
  EXPECT_EQ(CPubFuncSys::RemoveService(nullptr, L"slow", 300), 1);  // the stop was slow: removed all the same
  const auto calls = bus_.calls(kSystemd);
  // One stop came from StopMyService and the other from RemoveService, which shows that removal
  // tries to stop the service before it deletes the unit file.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string &c) { return c.rfind("StopUnit", 0) == 0; }), 2);
  EXPECT_FALSE(std::filesystem::exists(units_ / "slow.service"));

  // This unit is known to the manager but has no file in the test's unit folder. It can be queried
  // like any other, yet removal must refuse it, so that a service of the system is not deleted by
  // name.
  ASSERT_TRUE(bus_.mock_call(kSystemd, "/org/freedesktop/systemd1", "AddMockUnit", {"ssh.service", "active"}));
  EXPECT_EQ(CPubFuncSys::IsServiceRuning(nullptr, L"ssh"), 1);
  EXPECT_EQ(CPubFuncSys::RemoveService(nullptr, L"ssh", 100), 0);  // not installed here: left alone
  EXPECT_EQ(CPubFuncSys::IsExistMyService(nullptr, L"ssh"), 1);
}

// Another machine's manager is reached through ssh running systemd's bus bridge there, with
// prompts turned off: a password or host-key question would otherwise wait on the terminal. The
// "ssh" here notes its arguments and joins its standard input and output to the private bus, as
// the bridge on the other machine would.
TEST_F(ServicesOnBus, AnotherMachineIsReachedThroughSshThatNeverPrompts) {
  const std::string address = bus_.address();
  const std::size_t at = address.find("path=");
  ASSERT_NE(at, std::string::npos) << address;
  // Takes the text between "path=" and the next comma. For unix:path=/tmp/x,guid=1 the match is at
  // 5 and the comma at 16, so 16 - 5 - 5 = 6 characters from position 10 give /tmp/x. Without a
  // comma the count becomes huge and substr takes the rest.
  const std::string socket = address.substr(at + 5, address.find(',', at) - at - 5);
  const std::filesystem::path seen = units_ / "ssh-args";
  std::filesystem::create_directories(units_ / "bin");
  // The script copies in both directions at once: a thread passes standard input to the bus socket
  // while the main loop passes the socket's data to standard output. The thread is a daemon, so
  // the script ends when the bus closes the connection, even if input is still open.
  std::ofstream(units_ / "bin" / "ssh") << "#!/usr/bin/python3\n"
                                           "import os, socket, sys, threading\n"
                                           "os.set_blocking(0, True)\n"  // the caller's end is non-blocking
                                           "open('" << seen.string() << "', 'w').write(' '.join(sys.argv[1:]))\n"
                                           "s = socket.socket(socket.AF_UNIX)\n"
                                           "s.connect('" << socket << "')\n"
                                           "def up():\n"
                                           "    while (d := os.read(0, 65536)):\n"
                                           "        s.sendall(d)\n"
                                           "    s.shutdown(socket.SHUT_WR)\n"
                                           "threading.Thread(target=up, daemon=True).start()\n"
                                           "while (d := s.recv(65536)):\n"
                                           "    os.write(1, d)\n";
  std::filesystem::permissions(units_ / "bin" / "ssh", std::filesystem::perms::owner_all);
  // An "ssh" in the current folder, which a relative PATH entry names, is never the one run.
  const std::filesystem::path planted = units_ / "planted";
  std::filesystem::create_directories(planted);
  std::ofstream(planted / "ssh") << "#!/bin/sh\ntouch '" << (planted / "ran").string() << "'\n";
  std::filesystem::permissions(planted / "ssh", std::filesystem::perms::owner_all);
  // The current folder belongs to the whole process, so it is saved here and put back after the
  // calls.
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(planted);
  // The dot comes first, so a search that followed relative entries would find the planted program
  // before the one in bin.
  hostkit::test::ScopedEnv path("PATH", ".:" + (units_ / "bin").string() + ":/usr/bin:/bin");
  ASSERT_TRUE(bus_.mock_call(kSystemd, "/org/freedesktop/systemd1", "AddMockUnit", {"db.service", "active"}));

  EXPECT_EQ(CPubFuncSys::IsServiceRuning(L"admin@db1.invalid", L"db"), 1);
  // The unit is unknown to the manager, so this 0 is an answer brought back over the bridge, next
  // to the 1 for db above.
  EXPECT_EQ(CPubFuncSys::IsExistMyService(L"admin@db1.invalid", L"nothing"), 0);
  std::filesystem::current_path(cwd);
  // The planted script would have left this file behind if it had been started.
  EXPECT_FALSE(std::filesystem::exists(planted / "ran"));
  std::ifstream in(seen);
  std::stringstream args;
  args << in.rdbuf();
  // -x turns off X11 forwarding and -T the terminal, and BatchMode makes ssh fail instead of
  // asking. The -- ends the options, so a machine name that begins with a dash cannot be read as
  // one.
  EXPECT_EQ(args.str(), "-xT -oBatchMode=yes -- admin@db1.invalid systemd-stdio-bridge");
}

}  // namespace
