#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <hostkit/settings.h>

#include "platform/settings/folders.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using hostkit::test::IsolatedState;
using hostkit::test::ScopedEnv;
using hostkit::test::TempDir;
namespace settings = hostkit::settings;
namespace internal = hostkit::platform::settings;

namespace {

mode_t mode_of(const std::string &path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Folders are created on first use with their modes, whatever the umask.
TEST(Settings, FoldersAreCreatedWithTheirModes) {
  IsolatedState isolated;
  const mode_t old_umask = ::umask(0077);
  struct Case {
    const char *what;
    std::string (*resolve)();
    std::string expected;
    mode_t mode;
  } cases[] = {
      {"state", settings::state_dir, (isolated.root() / "state").string(), 0755},
      {"user", settings::user_dir, (isolated.root() / "config" / "hostkit").string(), 0700},
      {"runtime", settings::runtime_dir, (isolated.root() / "run").string(), 01777},
  };
  for (const auto &c : cases) {
    ASSERT_FALSE(fs::exists(c.expected)) << c.what;
    EXPECT_EQ(c.resolve(), c.expected) << c.what;
    EXPECT_TRUE(fs::is_directory(c.expected)) << c.what;
    EXPECT_EQ(mode_of(c.expected), c.mode) << c.what;
    EXPECT_EQ(c.resolve(), c.expected) << c.what << ": a second call finds the folder";
  }
  ::umask(old_umask);
}

TEST(Settings, LocationsFollowTheEnvironment) {
  IsolatedState isolated;
  EXPECT_EQ(settings::config_file(), (isolated.root() / "hostkit.conf").string());
  {
    ScopedEnv conf("HOSTKIT_CONF", std::nullopt);
    EXPECT_EQ(settings::config_file(), "/etc/hostkit/hostkit.conf");
  }
  // Without XDG_CONFIG_HOME the user folder is under the home folder; a relative XDG value is
  // ignored, as the XDG rules say.
  ScopedEnv home("HOME", (isolated.root() / "home").string());
  for (std::optional<std::string> xdg : {std::optional<std::string>{}, std::optional<std::string>{"relative/config"}}) {
    ScopedEnv config_home("XDG_CONFIG_HOME", xdg);
    EXPECT_EQ(settings::user_dir(), (isolated.root() / "home" / ".config" / "hostkit").string());
  }
}

TEST(Settings, StateFallsBackToTheUserWhenTheMachineFolderCannotBeWritten) {
  IsolatedState isolated;
  ScopedEnv state("HOSTKIT_STATE_DIR", std::nullopt);
  internal::FolderDefaults defaults;

  // A machine folder that can be made is used (and made 0755).
  defaults.machine_state = (isolated.root() / "var-lib" / "hostkit").string();
  EXPECT_EQ(internal::resolve_state_dir(defaults), defaults.machine_state);
  EXPECT_EQ(mode_of(defaults.machine_state), 0755);

  // One that exists but is not writable (only meaningful when not root, whom modes do not stop).
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(defaults.machine_state.c_str(), 0555), 0);
    EXPECT_EQ(internal::resolve_state_dir(defaults), (isolated.root() / "xdg-state" / "hostkit").string());
    ASSERT_EQ(::chmod(defaults.machine_state.c_str(), 0755), 0);
  }

  // One that cannot be made (its parent is a file) is not: the XDG state folder is, privately.
  std::ofstream(isolated.root() / "not-a-folder") << "x";
  defaults.machine_state = (isolated.root() / "not-a-folder" / "hostkit").string();
  const std::string fallback = (isolated.root() / "xdg-state" / "hostkit").string();
  EXPECT_EQ(internal::resolve_state_dir(defaults), fallback);
  EXPECT_EQ(mode_of(fallback), 0700);

  ScopedEnv state_home("XDG_STATE_HOME", std::nullopt);
  ScopedEnv home("HOME", (isolated.root() / "home").string());
  EXPECT_EQ(internal::resolve_state_dir(defaults), (isolated.root() / "home" / ".local" / "state" / "hostkit").string());
}

TEST(Settings, UnusableFoldersThrow) {
  IsolatedState isolated;
  std::ofstream(isolated.root() / "file") << "x";
  ScopedEnv state("HOSTKIT_STATE_DIR", (isolated.root() / "file").string());
  EXPECT_THROW(settings::state_dir(), std::system_error);
  ScopedEnv config_home("XDG_CONFIG_HOME", (isolated.root() / "file" / "below").string());
  EXPECT_THROW(settings::user_dir(), std::system_error);
}

// A process that finds a folder while another is making it sees its final mode: the folder never
// shows, not even for a moment, with the mode the umask gave it (nor keeps that mode if its maker
// dies half-way).
TEST(Settings, FolderAppearsWithItsFinalMode) {
  TempDir tmp;
  struct Umask {
    mode_t old = ::umask(0077);
    ~Umask() { ::umask(old); }
  } umask_077;
  int seen_early = 0;
  for (int round = 0; round < 50; ++round) {
    const std::string path = (tmp / ("run" + std::to_string(round))).string();
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t watcher = ::fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) {
      // Looks for the folder as fast as it can and reports the mode it first sees.
      ::close(go[1]);
      char c;
      if (::read(go[0], &c, 1) != 1) ::_exit(3);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      struct stat st{};
      while (std::chrono::steady_clock::now() < end)
        if (::lstat(path.c_str(), &st) == 0) ::_exit((st.st_mode & 07777) == internal::kRuntimeMode ? 0 : 1);
      ::_exit(2);
    }
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    ::usleep(200);  // lets the watcher start looking (not required)
    EXPECT_TRUE(internal::ensure_dir(path, internal::kRuntimeMode));
    int status = 0;
    ASSERT_EQ(::waitpid(watcher, &status, 0), watcher);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "the watcher never saw the folder";
    ASSERT_NE(WEXITSTATUS(status), 3);
    if (WEXITSTATUS(status) == 1) ++seen_early;
    EXPECT_EQ(mode_of(path), internal::kRuntimeMode);
  }
  EXPECT_EQ(seen_early, 0) << "rounds in which the folder was seen before it had its mode";
  // No temporary folders are left next to the ones made.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 50);
}

// A runtime folder that is already there is used only if it is a real folder owned by root or the
// current user, with the sticky bit.
TEST(Settings, RuntimeFolderIsCheckedBeforeUse) {
  IsolatedState isolated;
  const std::string run = (isolated.root() / "run").string();
  const std::string target = (isolated.root() / "elsewhere").string();
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(target.c_str(), 01777), 0);

  ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(run.c_str(), 0777), 0);
  EXPECT_THROW(settings::runtime_dir(), std::system_error) << "no sticky bit";
  EXPECT_EQ(mode_of(run), 0777) << "a refused folder is left alone";

  ASSERT_EQ(::chmod(run.c_str(), 01777), 0);
  EXPECT_EQ(settings::runtime_dir(), run);

  ASSERT_EQ(::rmdir(run.c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), run.c_str()), 0);
  try {
    settings::runtime_dir();
    ADD_FAILURE() << "a symbolic link is not the folder itself";
  } catch (const std::system_error &e) {
    EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << "the refusal says why: " << e.what();
  }
  ASSERT_EQ(::unlink(run.c_str()), 0);

  ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(run.c_str(), 01777), 0);
  if (::geteuid() == 0) {
    // Root can give the folder away to test the foreign owner for real.
    ASSERT_EQ(::chown(run.c_str(), 4242, 4242), 0);
    EXPECT_THROW(settings::runtime_dir(), std::system_error) << "owned by another user";
  } else {
    // Otherwise ask as if the caller were someone else: the folder is then neither root's nor his.
    EXPECT_NO_THROW(internal::check_shared_dir(run, ::geteuid()));
    EXPECT_THROW(internal::check_shared_dir(run, ::geteuid() + 1), std::system_error);
  }
}

// A folder named with a trailing slash is the same folder: it is made with its own mode, and a
// symbolic link there is still seen as a link.
TEST(Settings, TrailingSlashNamesTheSameFolder) {
  IsolatedState isolated;
  const std::string run = (isolated.root() / "run").string();
  const std::string target = (isolated.root() / "elsewhere").string();
  ScopedEnv runtime("HOSTKIT_RUNTIME_DIR", run + "//");
  EXPECT_NO_THROW(settings::runtime_dir());
  EXPECT_EQ(mode_of(run), 01777);

  ASSERT_EQ(::rmdir(run.c_str()), 0);
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(target.c_str(), 01777), 0);
  ASSERT_EQ(::symlink(target.c_str(), run.c_str()), 0);
  EXPECT_THROW(settings::runtime_dir(), std::system_error);
}

TEST(Settings, EnvironmentVariablesOverrideSettings) {
  IsolatedState isolated;
  ScopedEnv socket("HOSTKIT_SYSLOG_SOCKET", "/run/test.sock");
  ScopedEnv dotted("HOSTKIT_DRIVE_MAP", "D:=/mnt");
  ScopedEnv empty("HOSTKIT_EMPTY_ONE", "");
  ScopedEnv unset("HOSTKIT_NOT_SET_ANYWHERE", std::nullopt);
  struct Case {
    const char *key;
    std::optional<std::string> expected;
  } cases[] = {
      {"syslog_socket", "/run/test.sock"},
      {"SYSLOG_SOCKET", "/run/test.sock"},
      {"drive.map", "D:=/mnt"},
      {"empty_one", ""},  // set but empty: set, and empty
      {"not_set_anywhere", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(settings::value(c.key), c.expected) << c.key;
  EXPECT_EQ(settings::value_or("not_set_anywhere", "fallback"), "fallback");
  EXPECT_EQ(settings::value_or("syslog_socket", "fallback"), "/run/test.sock");
}

}  // namespace
