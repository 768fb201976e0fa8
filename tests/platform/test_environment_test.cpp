// The environment every test runs in (cmake/TestGuard.cmake) points all that this library would
// reach on the machine at dead or private places under the build tree. These tests set nothing up
// of their own, so they fail when a test program runs without that environment.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <hostkit/settings.h>

#include "platform/files/drive_map.h"
#include "platform/process/spawn.h"
#include "platform/scm/bus.h"
#include "platform/settings/folders.h"

namespace {

const std::string kGuard = HOSTKIT_TEST_GUARD_DIR;

bool inside_guard(const std::string &path) { return path.rfind(kGuard + "/", 0) == 0; }

TEST(TestEnvironment, MachineBusesCannotBeReached) {
  for (const char *variable : {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"}) {
    const char *address = std::getenv(variable);
    ASSERT_NE(address, nullptr) << variable;
    const std::string text = address;
    ASSERT_EQ(text.rfind("unix:path=", 0), 0u) << variable << "=" << text;
    const std::string socket = text.substr(10);
    EXPECT_TRUE(inside_guard(socket)) << variable << "=" << text;
    EXPECT_FALSE(std::filesystem::exists(socket)) << variable << "=" << text;
  }
  EXPECT_FALSE(hostkit::platform::scm::Bus::system().has_value());
  sd_bus *user = nullptr;
  EXPECT_LT(sd_bus_open_user(&user), 0);
  sd_bus_flush_close_unref(user);
}

// Every folder, file, socket and program the library looks up on the machine when a test has not
// chosen its own.
TEST(TestEnvironment, MachineAndUserPlacesAreInsideTheBuildTree) {
  namespace ps = hostkit::platform::settings;
  const struct {
    const char *what;
    std::string where;
  } cases[] = {
      {"settings file", hostkit::settings::config_file()},
      {"machine state", hostkit::settings::state_dir()},
      {"user state", hostkit::settings::user_dir()},
      {"runtime folder", hostkit::settings::runtime_dir()},
      {"home", ps::home_folder()},
      {"XDG_STATE_HOME", ps::xdg_base_dir("XDG_STATE_HOME", ".local/state")},
      {"XDG_CACHE_HOME", ps::xdg_base_dir("XDG_CACHE_HOME", ".cache")},
      {"XDG_DATA_HOME", ps::xdg_base_dir("XDG_DATA_HOME", ".local/share")},
      {"XDG_RUNTIME_DIR", std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : ""},
      {"unit folder", hostkit::settings::value_or("unit_dir", "")},
      {"autostart folder", hostkit::settings::value_or("autostart_dir", "")},
      {"shared memory", hostkit::settings::value_or("shm_dir", "")},
      {"log socket", hostkit::settings::value_or("syslog_socket", "")},
      {"document opener", hostkit::settings::value_or("open_program", "")},
      {"disk utility", hostkit::settings::value_or("disk_utility_program", "")},
      {"ssh", hostkit::platform::process::find_on_path("ssh")},
  };
  for (const auto &c : cases) EXPECT_TRUE(inside_guard(c.where)) << c.what << ": " << c.where;
  EXPECT_FALSE(std::filesystem::exists(hostkit::settings::config_file()));
}

TEST(TestEnvironment, NoRemovableVolumeNorDisplayOfTheMachine) {
  const std::vector<hostkit::platform::files::Drive> drives = hostkit::platform::files::drives();
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].letter, L'C');
  for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char *value = std::getenv(variable);
    EXPECT_TRUE(value != nullptr && *value == '\0') << variable;
  }
}

}  // namespace
