// Service control on a recorded manager with a fake clock: the waiting loop and the decisions.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/system.h>

#include "platform/net/recorded_backend.h"
#include "platform/scm/recorded_manager.h"
#include "support/temp_dir.h"
#include "system/service_wait.h"

using hostkit::platform::scm::RecordedManager;
using Calls = std::vector<std::string>;

namespace {

// Returns at once and keeps each requested length in order, so a test can check the whole waiting
// schedule without spending the time.
class FakePause : public hostkit::system::Pause {
 public:
  void sleep(DWORD ms) override { pauses.push_back(ms); }
  std::vector<DWORD> pauses;
};

// Gives the bytes unchanged. A file that cannot be opened gives an empty string, so a comparison
// with the expected text fails instead of the read throwing.
std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The member order matters: dir_ is built before unit_dir_, which takes its path, and the manager,
// host and pause are built before the scopes that refer to them. Destruction runs in reverse, so
// each scope ends while its object is still alive.
class RecordedServices : public testing::Test {
 protected:
  // MachineNames relies on this host name: a machine name equal to it has to count as the local
  // machine.
  RecordedServices() : unit_dir_("HOSTKIT_UNIT_DIR", dir_.str()) { host_.name = "thishost"; }

  // A unit this library installed: its file is in the unit folder.
  void installed(const std::string &unit, RecordedManager::Unit state = {}) {
    // Assigning replaces an earlier state under the same name, so the table tests can set up one
    // unit again for each row.
    manager_.units[unit] = std::move(state);
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the code under test looks for it.
    std::ofstream(dir_ / unit) << "[Unit]\n";
  }
  std::vector<std::string> calls_after_connect() {
    Calls c = manager_.calls();
    return c;
  }

  hostkit::test::TempDir dir_;
  hostkit::test::ScopedEnv unit_dir_;
  RecordedManager manager_;
  RecordedManager::Use use_{manager_};
  hostkit::platform::net::RecordedBackend host_;
  hostkit::platform::net::ScopedBackend use_host_{host_};
  FakePause pause_;
  hostkit::system::ScopedPause use_pause_{pause_};
};

// The service never gets past "activating", so the whole time-out is used: 2500 is split into
// 1000, 1000 and the remaining 500.
TEST_F(RecordedServices, StartWaitsInPausesOfAtMost1000AndQueriesAfterEach) {
  RecordedManager::Unit slow;
  slow.after_start = {"activating"};
  installed("app.service", slow);
  EXPECT_EQ(CPubFuncSys::StartMyService(nullptr, L"app", 2500), 0);
  EXPECT_EQ(pause_.pauses, (std::vector<DWORD>{1000, 1000, 500}));
  // The state is queried once before the start request, to refuse a service that is running
  // already, and then once after each of the three pauses.
  EXPECT_EQ(manager_.calls(), (Calls{"connect ", "load app.service", "state app.service", "start app.service",
                                     "state app.service", "state app.service", "state app.service"}));
}

TEST_F(RecordedServices, StartEndsAtTheFirstRunningAnswer) {
  // Each row gives the time-out, the answers after the start, the result and the pauses. With 999
  // the single pause uses up the time-out, so the "active" that would come second is never seen
  // and the result is 0. In the last row "failed" does not end the wait early: all three pauses of
  // 1000 are still made.
  const struct {
    DWORD timeout;
    std::deque<std::string> states;
    int want;
    std::vector<DWORD> pauses;
  } cases[] = {
      {2500, {"activating", "active"}, 1, {1000, 1000}},
      {2500, {"active"}, 1, {1000}},
      {999, {"activating", "active"}, 0, {999}},
      {0, {"active"}, 1, {0}},  // a time-out of 0 still queries once, after a pause of 0
      {0, {"activating"}, 0, {0}},
      {3000, {"activating", "failed"}, 0, {1000, 1000, 1000}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.timeout);
    RecordedManager::Unit unit;
    unit.after_start = c.states;
    installed("app.service", unit);
    // The fixture lives through all rows, so the pauses of the row before have to go first.
    pause_.pauses.clear();
    EXPECT_EQ(CPubFuncSys::StartMyService(L"", L"app", c.timeout), c.want);
    EXPECT_EQ(pause_.pauses, c.pauses);
  }
}

TEST_F(RecordedServices, StartOfARunningAndStopOfAStoppedServiceFailAtOnce) {
  RecordedManager::Unit running;
  running.active = "active";
  installed("up.service", running);
  installed("down.service");
  EXPECT_EQ(CPubFuncSys::StartMyService(nullptr, L"up", 2500), 0);
  EXPECT_EQ(CPubFuncSys::StopMyService(nullptr, L"down", 2500), 0);
  EXPECT_TRUE(pause_.pauses.empty());
  // rfind with position 0 can match only at the beginning, which makes this a prefix test. The
  // "state" queries pass it, as they differ from "start" in the fourth letter.
  for (const std::string &c : manager_.calls()) EXPECT_TRUE(c.rfind("start", 0) != 0 && c.rfind("stop", 0) != 0) << c;

  // No answers are scripted for after the stop, and the first query already finds the service
  // stopped, so one pause of 1000 out of the 2500 is enough.
  EXPECT_EQ(CPubFuncSys::StopMyService(nullptr, L"up", 2500), 1);
  EXPECT_EQ(pause_.pauses, (std::vector<DWORD>{1000}));
}

TEST_F(RecordedServices, MissingOrUnreachableServiceGivesTheDefaults) {
  // A missing service reports SERVICE_STOPPED, so the state alone does not tell it from a service
  // that exists and is stopped; IsExistMyService does.
  const SERVICE_STATUS missing = CPubFuncSys::GetServiceStatus(nullptr, L"nothing");
  EXPECT_EQ(missing.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(missing.dwServiceType, 0u);
  EXPECT_EQ(missing.dwControlsAccepted, 0u);
  EXPECT_EQ(CPubFuncSys::IsServiceRuning(nullptr, L"nothing"), 0);
  EXPECT_EQ(CPubFuncSys::IsExistMyService(nullptr, L"nothing"), 0);
  EXPECT_EQ(CPubFuncSys::StartMyService(nullptr, L"nothing", 100), 0);
  EXPECT_EQ(CPubFuncSys::RemoveService(nullptr, L"nothing", 100), 0);

  RecordedManager::Unit running;
  running.active = "active";
  installed("up.service", running);
  const SERVICE_STATUS up = CPubFuncSys::GetServiceStatus(nullptr, L"up");
  EXPECT_EQ(up.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(up.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(CPubFuncSys::IsServiceRuning(nullptr, L"up"), 1);
  EXPECT_EQ(CPubFuncSys::IsExistMyService(nullptr, L"up"), 1);

  // The unit is still registered, but without a connection the answers equal those for a missing
  // service. A 0 from IsExistMyService therefore does not prove that the service is absent.
  manager_.reachable = false;
  EXPECT_EQ(CPubFuncSys::IsExistMyService(nullptr, L"up"), 0);
  EXPECT_EQ(CPubFuncSys::GetServiceStatus(nullptr, L"up").dwCurrentState, SERVICE_STOPPED);
}

TEST_F(RecordedServices, StatesMapToServiceStates) {
  // Six manager states fold into four service states: "reloading" counts as running, and "failed"
  // cannot be told from "inactive".
  const struct {
    const char *active;
    DWORD state;
  } cases[] = {{"active", SERVICE_RUNNING}, {"reloading", SERVICE_RUNNING}, {"inactive", SERVICE_STOPPED},
               {"failed", SERVICE_STOPPED}, {"activating", SERVICE_START_PENDING}, {"deactivating", SERVICE_STOP_PENDING}};
  for (const auto &c : cases) {
    RecordedManager::Unit unit;
    unit.active = c.active;
    installed("s.service", unit);
    EXPECT_EQ(CPubFuncSys::GetServiceStatus(nullptr, L"s").dwCurrentState, c.state) << c.active;
  }
}

TEST_F(RecordedServices, RemovalWhoseStopIsSlowStillRemoves) {
  RecordedManager::Unit slow;
  slow.active = "active";
  // The stop never completes within the time-out, so all of the 2500 is waited out. Removal goes
  // on regardless and returns 1.
  slow.after_stop = {"deactivating"};
  installed("slow.service", slow);
  EXPECT_EQ(CPubFuncSys::RemoveService(nullptr, L"slow", 2500), 1);
  EXPECT_EQ(pause_.pauses, (std::vector<DWORD>{1000, 1000, 500}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "slow.service"));
  const Calls calls = manager_.calls();
  // Only the end of the call list is compared, as the stop and its queries come before it. The
  // unmask undoes the mask that an install as SERVICE_DISABLED sets, and the reload comes last so
  // that the manager rereads its units after the other changes.
  EXPECT_EQ(Calls(calls.end() - 3, calls.end()), (Calls{"disable slow.service", "unmask slow.service", "reload"}));

  // A stopped service is removed without a stop request or a wait.
  installed("idle.service");
  // Drops the three pauses of the slow removal, which would otherwise hide whether this one
  // waited.
  pause_.pauses.clear();
  EXPECT_EQ(CPubFuncSys::RemoveService(nullptr, L"idle", 2500), 1);
  EXPECT_TRUE(pause_.pauses.empty());

  // A unit that this library did not install (its file is elsewhere) is not removed.
  manager_.units["ssh.service"] = {};
  // The manager knows this unit, so existence is not what fails here: the missing file in the unit
  // folder decides.
  EXPECT_EQ(CPubFuncSys::RemoveService(nullptr, L"ssh", 100), 0);
}

TEST_F(RecordedServices, InstallWritesTheUnitFileAndReloads) {
  // Longer than the description may be: of the 300 characters, 259 reach the unit file.
  const std::wstring description(300, L'd');
  // The names are separated by single nulls and the list ends at a double one; the literal's own
  // terminator supplies the last. The entry with "+" names a group, not a service, and is left out
  // of the file.
  const wchar_t deps[] = L"net\0+NetworkProvider\0db server\0";
  ASSERT_EQ(CPubFuncSys::InstallService(nullptr, L"app", L"\"/opt/My Tools/run\" --name \"a b\" 100% $HOME", L"App",
                                        SERVICE_AUTO_START, deps, description.c_str()),
            1);
  // The command line is split into words with its quotes honoured, and each word is quoted again,
  // so "/opt/My Tools/run" stays one word. "%" and "$" are doubled because the manager would
  // expand them: 100% becomes 100%% and $HOME becomes $$HOME. The space in "db server" turns into
  // \x20, as a unit name cannot hold a space.
  EXPECT_EQ(read_file(dir_ / "app.service"),
            "[Unit]\n"
            "Description=" + std::string(259, 'd') + "\n"
            "After=net.service db\\x20server.service\n"
            "Wants=net.service db\\x20server.service\n"
            "\n[Service]\nType=simple\n"
            "ExecStart=\"/opt/My Tools/run\" \"--name\" \"a b\" \"100%%\" \"$$HOME\"\n"
            "\n[Install]\nWantedBy=multi-user.target\n");
  // The mask keeps the nine read, write and execute bits: the owner may write, everyone else may
  // only read.
  EXPECT_EQ(std::filesystem::status(dir_ / "app.service").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  const Calls calls = manager_.calls();
  // The reload precedes the enable, so the manager has read the new file by the time it is asked
  // to enable it. The enable follows from SERVICE_AUTO_START, as does the [Install] section.
  EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"reload", "enable app.service"}));
}

TEST_F(RecordedServices, ProgramPathBecomesAbsoluteAndStaysLiteral) {
  // The service manager takes only an absolute program (it runs services in "/"), and takes it
  // literally: "$" in the program is no variable there, in the arguments it is.
  const std::string cwd = std::filesystem::current_path().string();
  // Relative paths are joined to the current folder and simplified: ./bin/../server loses both "."
  // and "bin/..". In the last row "$" stays single in the program, but "%" is doubled there too,
  // since specifiers are expanded in the program as well.
  const struct {
    const wchar_t *command;
    std::string exec;
  } cases[] = {
      {L"bin/server --x", "\"" + cwd + "/bin/server\" \"--x\""},
      {L"./bin/../server", "\"" + cwd + "/server\""},
      {L"\"/opt/a$b 100%/run\" $x", "\"/opt/a$b 100%%/run\" \"$$x\""},
  };
  int n = 0;
  for (const auto &c : cases) {
    // Each row gets a name of its own, s0 to s2, because installing over an existing service is
    // refused.
    const std::wstring name = L"s" + std::to_wstring(n++);
    ASSERT_EQ(CPubFuncSys::InstallService(nullptr, name.c_str(), c.command, L"", SERVICE_DEMAND_START, nullptr, L""), 1);
    // The name is narrowed character by character, which is right only because it is ASCII. With
    // no description, display name or automatic start, the Description line and the [Install]
    // section are absent.
    EXPECT_EQ(read_file(dir_ / (std::string(name.begin(), name.end()) + ".service")),
              "[Unit]\n\n[Service]\nType=simple\nExecStart=" + c.exec + "\n");
  }
}

TEST_F(RecordedServices, StartTypesAndRefusals) {
  ASSERT_EQ(CPubFuncSys::InstallService(nullptr, L"demand", L"/bin/true", L"", SERVICE_DEMAND_START, nullptr, L""), 1);
  // The reload is the last call, so a service started on demand is not enabled.
  EXPECT_EQ(manager_.calls().back(), "reload");
  EXPECT_EQ(read_file(dir_ / "demand.service"), "[Unit]\n\n[Service]\nType=simple\nExecStart=\"/bin/true\"\n");
  ASSERT_EQ(CPubFuncSys::InstallService(nullptr, L"off", L"/bin/true", L"Off", SERVICE_DISABLED, nullptr, nullptr), 1);
  // A disabled service is masked, which also keeps it from being started by hand.
  EXPECT_EQ(manager_.calls().back(), "mask off.service");
  EXPECT_NE(read_file(dir_ / "off.service").find("Description=Off\n"), std::string::npos);  // the display name stands in
  // The manager expands "%" specifiers in a description ("%h" is root's home): written "%%".
  ASSERT_EQ(CPubFuncSys::InstallService(nullptr, L"pct", L"/bin/true", L"", SERVICE_DEMAND_START, nullptr, L"50% of %h $HOME"), 1);
  // "$" stays as it is here, since variables are expanded in command lines and not in
  // descriptions.
  EXPECT_NE(read_file(dir_ / "pct.service").find("\nDescription=50%% of %%h $HOME\n"), std::string::npos);

  // A description that ends in a backslash would run on into the next line of the unit file: it is
  // stored without it, and the service is installed all the same, as a description that cannot
  // be set does not undo the creation.
  ASSERT_EQ(CPubFuncSys::InstallService(nullptr, L"backup", L"/bin/true", L"", SERVICE_DEMAND_START, nullptr,
                                        L"Copies D:\\Data\\ to E:\\Backup\\\\"),
            1);
  // Both backslashes at the end are dropped, while those inside the text stay.
  EXPECT_NE(read_file(dir_ / "backup.service").find("\nDescription=Copies D:\\Data\\ to E:\\Backup\n"), std::string::npos);

  // The service exists already (its unit is known to the manager, wherever its file is).
  manager_.units["taken.service"] = {};
  EXPECT_EQ(CPubFuncSys::InstallService(nullptr, L"taken", L"/bin/true", L"", 3, nullptr, L""), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "taken.service"));

  // Apart from the one thing each row gets wrong, its values would be accepted. Line breaks are
  // refused in the command, display name and description alike, as they would begin a new line in
  // the unit file.
  const struct {
    const wchar_t *machine, *name, *command, *display, *description;
    ULONG type;
  } refused[] = {
      {nullptr, L"../evil", L"/bin/true", L"", L"", 3},
      {nullptr, L"a/b", L"/bin/true", L"", L"", 3},
      {nullptr, L"", L"/bin/true", L"", L"", 3},
      {nullptr, L"x", L"/bin/true", L"", L"two\nExecStartPre=/bin/sh", 3},
      {nullptr, L"x", L"/bin/true\n/bin/sh", L"", L"", 3},
      {nullptr, L"x", L"/bin/true", L"line\rbreak", L"", 3},
      {nullptr, L"x", L"", L"", L"", 3},
      {nullptr, L"x", L"-missing-tool --x", L"", L"", 3},  // "-": a failure would be ignored
      {nullptr, L"x", L"@missing-tool /bin/sh", L"", L"", 3},  // "@": the next word would be argv[0]
      {nullptr, L"x", L"/bin/true", L"", L"", 1},
      {nullptr, L"x", L"/bin/true", L"", L"", 5},
      {L"otherhost", L"x", L"/bin/true", L"", L"", 3},  // the unit file would have to be written there
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(testing::Message() << r.type);
    EXPECT_EQ(CPubFuncSys::InstallService(r.machine, r.name, r.command, r.display, r.type, nullptr, r.description), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.service"));
  // Counting the entries also shows that neither the refusals nor the installs left a temporary
  // file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 4);  // demand, off, pct and backup only
}

TEST_F(RecordedServices, MachineNames) {
  installed("app.service");
  // An empty target after "connect " means the local manager. Leading backslashes are dropped and
  // the host name is compared without regard to case, so \\thishost and THISHOST are both local.
  const struct {
    const wchar_t *machine;
    const char *connect;  // nullptr: refused without connecting
  } cases[] = {
      {nullptr, "connect "},
      {L"", "connect "},
      {L".", "connect "},
      {L"THISHOST", "connect "},
      {L"\\\\thishost", "connect "},
      {L"localhost", "connect "},
      {L"\\\\db1.example.org", "connect db1.example.org"},
      {L"admin@db1", "connect admin@db1"},
      {L"-oProxyCommand=sh", nullptr},
      {L"db1 -v", nullptr},
      {L"unix:path=/x", nullptr},
      {L"@db1", nullptr},
      {L"a,b", nullptr},
  };
  for (const auto &c : cases) {
    // The check looks at the first call, so the calls of the row before must be gone.
    manager_.clear_calls();
    CPubFuncSys::IsExistMyService(c.machine, L"app");
    const Calls calls = manager_.calls();
    if (c.connect == nullptr) {
      // The message is evaluated only when the check fails, that is when there is a first call to
      // show.
      EXPECT_TRUE(calls.empty()) << calls.front();
    } else {
      // Has to be fatal, because front() on an empty list is undefined.
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.front(), c.connect);
    }
  }
}

TEST_F(RecordedServices, ServiceNamesBecomeUnitNames) {
  // The unit name holds a real backslash followed by x20, not a space. A leading dot and "@" are
  // escaped in the same way, by their character codes.
  manager_.units["My\\x20Service.service"] = {};
  manager_.units["\\x2ehidden.service"] = {};
  manager_.units["a\\x40b.service"] = {};
  EXPECT_EQ(CPubFuncSys::IsExistMyService(nullptr, L"My Service"), 1);
  EXPECT_EQ(CPubFuncSys::IsExistMyService(nullptr, L".hidden"), 1);
  EXPECT_EQ(CPubFuncSys::IsExistMyService(nullptr, L"a@b"), 1);  // no template instance
  // 248 characters and the 8 of ".service" make 256, one too many.
  EXPECT_EQ(CPubFuncSys::IsExistMyService(nullptr, std::wstring(248, L'n').c_str()), 0);  // past 255 characters

  // The longest unit name there is can be installed (its file is written through a temporary one).
  const std::wstring longest(247, L'n');
  ASSERT_EQ(CPubFuncSys::InstallService(nullptr, longest.c_str(), L"/bin/true", L"", SERVICE_DEMAND_START, nullptr, L""), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_ / (std::string(247, 'n') + ".service")));
  EXPECT_EQ(CPubFuncSys::InstallService(nullptr, std::wstring(248, L'n').c_str(), L"/bin/true", L"", SERVICE_DEMAND_START,
                                        nullptr, L""),
            0);
}

}  // namespace
