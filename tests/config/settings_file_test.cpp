// hostkit.conf: settings read through the INI engine, under the environment variables.
#include <fstream>

#include <gtest/gtest.h>
#include <hostkit/settings.h>

#include "support/temp_dir.h"

using hostkit::test::IsolatedState;
using hostkit::test::ScopedEnv;

namespace {

TEST(SettingsFile, ReadFromTheHostkitSectionOnEveryCall) {
  IsolatedState isolated;
  // The variable wins over the file, so one set in the tester's environment would hide the results
  // below.
  ScopedEnv unset("HOSTKIT_SYSLOG_SOCKET", std::nullopt);
  EXPECT_EQ(hostkit::settings::value("syslog_socket"), std::nullopt) << "no file yet";
  {
    // Lines before the first section and those of [other] do not count. Section and key names
    // match without regard to case, and the carriage return, outer spaces and quotes are removed
    // while the space inside the path stays.
    std::ofstream(hostkit::settings::config_file()) << "syslog_socket = /before/section\n"
                                                     << "[other]\nsyslog_socket=/other\n"
                                                     << "[Hostkit]\r\n  Syslog_Socket = \"/run/log sock\"  \r\n"
                                                     << "empty=\n";
  }
  EXPECT_EQ(hostkit::settings::value("syslog_socket"), "/run/log sock");
  EXPECT_EQ(hostkit::settings::value("empty"), "") << "an empty value is set, to nothing";
  EXPECT_EQ(hostkit::settings::value("missing"), std::nullopt);
  EXPECT_EQ(hostkit::settings::value_or("missing", "dflt"), "dflt");
  {
    ScopedEnv over("HOSTKIT_SYSLOG_SOCKET", "/from/env");
    EXPECT_EQ(hostkit::settings::value("syslog_socket"), "/from/env") << "the variable wins";
  }
  // Opening the stream again empties the file, so this line is its only setting.
  std::ofstream(hostkit::settings::config_file()) << "[hostkit]\nsyslog_socket=/changed\n";
  EXPECT_EQ(hostkit::settings::value("syslog_socket"), "/changed") << "nothing is cached";
}

}  // namespace
