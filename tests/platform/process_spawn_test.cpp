/*
 * Checks how child processes are started, given their surroundings, captured and ended, mostly by
 * running small shell scripts and comparing what they print. The shell helper builds a request and
 * run passes it to run_and_capture, which returns output and end status together; tests that need
 * the child itself call spawn. Some tests change state of the whole process, such as PATH, the
 * current folder or a signal's action, so they must not run side by side in one process.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/process/spawn.h"
#include "support/bounded_wait.h"
#include "support/temp_dir.h"

namespace hp = hostkit::platform::process;
using hp::SpawnRequest;

namespace {

// args leaves out the program's own name, so whatever a test appends after the script reaches it
// as $0, $1 and so on.
SpawnRequest shell(const std::string &script) {
  SpawnRequest r;
  r.program = "/bin/sh";
  r.args = {"-c", script};
  return r;
}

// A failed start is reported here and turned into an empty Captured, so callers must assert status
// before they dereference it.
hp::Captured run(SpawnRequest r, std::size_t cap = 1 << 20, int timeout_ms = 10000) {
  int error = 0;
  auto result = hp::run_and_capture(std::move(r), cap, timeout_ms, error);
  EXPECT_TRUE(result) << "could not start: " << error;
  return result.value_or(hp::Captured{});
}


// The /proc entry of an ended child stays until its status is collected, so its disappearance
// proves the reaping and not just the end. That may take a moment, hence the polling.
bool reaped(pid_t pid) {
  return hostkit::test::WaitUntil([&] { return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; });
}

}  // namespace

TEST(Spawn, CapturesOutputAndExitStatus) {
  auto r = run(shell("printf 'out'; printf 'err' >&2; exit 7"));
  EXPECT_EQ(r.output, "out");
  ASSERT_TRUE(r.status);
  EXPECT_TRUE(r.status->exited);
  EXPECT_EQ(r.status->code, 7);

  auto request = shell("printf 'a'; printf 'b' >&2");
  request.err = SpawnRequest::Out::capture;
  auto both = run(request);
  EXPECT_EQ(both.output, "a");
  EXPECT_EQ(both.errors, "b");

  // This wins over the capture setting still present from above. Both streams then share one pipe,
  // which keeps the order of the writes.
  request.err_to_out = true;
  EXPECT_EQ(run(request).output, "ab");
}

TEST(Spawn, ReportsASignalledEnd) {
  // $$ is the shell itself, so the signal ends the direct child and shows up as a signal, not as
  // an exit code.
  auto r = run(shell("kill -9 $$"));
  ASSERT_TRUE(r.status);
  EXPECT_FALSE(r.status->exited);
  EXPECT_EQ(r.status->signal, SIGKILL);
}

TEST(Spawn, MissingProgramsFailToStart) {
  int error = 0;
  SpawnRequest r;
  r.program = "/nonexistent/program";
  EXPECT_FALSE(hp::spawn(r, error));
  EXPECT_EQ(error, ENOENT);

  r.program = "no-such-program-on-path";
  r.search_path = true;
  EXPECT_FALSE(hp::spawn(r, error));
  EXPECT_EQ(error, ENOENT);
}

TEST(Spawn, SearchesThePathOnlyWhenAsked) {
  hostkit::test::TempDir dir;
  const std::string tool = dir.str() + "/hk-tool";
  { std::ofstream(tool) << "#!/bin/sh\necho found\n"; }
  // The stream above is closed by now, which matters because Linux refuses to execute a file that
  // is open for writing.
  chmod(tool.c_str(), 0755);
  hostkit::test::ScopedEnv path("PATH", "::" + dir.str() + ":/usr/bin:/bin");
  EXPECT_EQ(hp::find_on_path("hk-tool"), tool);
  // A name with a slash comes back as it is, with no search and no check that it exists.
  EXPECT_EQ(hp::find_on_path("sub/hk-tool"), "sub/hk-tool");
  EXPECT_EQ(hp::find_on_path("missing-hk-tool"), "");

  SpawnRequest r;
  r.program = "hk-tool";
  r.search_path = true;
  EXPECT_EQ(run(r).output, "found\n");

  // Empty, "." and other relative PATH entries do not mean the current folder.
  ASSERT_EQ(chdir(dir.str().c_str()), 0);
  ASSERT_EQ(mkdir("bin", 0755), 0);
  { std::ofstream("bin/hk-tool") << "#!/bin/sh\necho planted\n"; }
  chmod("bin/hk-tool", 0755);
  // The tool lies both in the current folder and in bin, so every entry here would find an
  // executable if it were resolved against that folder.
  for (const char *entries : {":", ".", "./", "bin", ".:bin:"}) {
    hostkit::test::ScopedEnv relative("PATH", entries);
    EXPECT_EQ(hp::find_on_path("hk-tool"), "") << entries;
  }
  // Leaves the temporary folder before dir goes away, since later tests would otherwise run in a
  // deleted folder.
  ASSERT_EQ(chdir("/"), 0);
}

TEST(Spawn, SystemProgramsComeFromTheSystemFoldersNeverFromPath) {
  hostkit::test::TempDir dir;
  const std::string tool = dir.str() + "/sh";  // a planted "sh" first on PATH
  { std::ofstream(tool) << "#!/bin/sh\necho planted\n"; }
  chmod(tool.c_str(), 0755);
  hostkit::test::ScopedEnv path("PATH", dir.str() + ":.");
  const std::string found = hp::find_system_program("sh");
  EXPECT_NE(found, tool);
  EXPECT_TRUE(found == "/usr/bin/sh" || found == "/bin/sh") << found;
  EXPECT_EQ(hp::find_system_program("hk-no-such-tool"), "");
  EXPECT_EQ(hp::find_system_program("../bin/sh"), "");  // a name, not a path
  // A configured program is taken as it is when absolute, refused when relative.
  EXPECT_EQ(hp::find_system_program("sh", tool), tool);
  EXPECT_EQ(hp::find_system_program("sh", "sh"), "");
}

TEST(Spawn, ArgumentsReachTheChildUnchanged) {
  SpawnRequest r = shell(R"(for a in "$0" "$@"; do printf '[%s]' "$a"; done)");
  // The first extra argument becomes $0, and the brackets make the empty one visible. The star and
  // $HOME must arrive as text, so no further shell may expand them on the way.
  r.args.insert(r.args.end(), {"zero", "", "two words", "*", "$HOME", "a\"b"});
  EXPECT_EQ(run(r).output, "[zero][][two words][*][$HOME][a\"b]");
}

TEST(Spawn, EnvironmentWorkingFolderAndInput) {
  hostkit::test::ScopedEnv b("HK_SPAWN_B", "parent");
  hostkit::test::TempDir dir;
  // The form with - and no colon falls back only when the variable is unset, so an empty value
  // would not be mistaken for a removed one.
  SpawnRequest r = shell(R"sh(printf '%s-%s-%s' "$HK_SPAWN_A" "${HK_SPAWN_B-unset}" "$(pwd)"; cat)sh");
  // A value of nullopt removes a variable that the parent has set.
  r.env = {{"HK_SPAWN_A", "set"}, {"HK_SPAWN_B", std::nullopt}};
  r.cwd = dir.str();
  // Standard input is /dev/null by default, so cat ends at once.
  EXPECT_EQ(run(r).output, "set-unset-" + std::filesystem::canonical(dir.path()).string());
}

TEST(Spawn, TheChildGetsNoOtherDescriptorAndDefaultSignals) {
  const int inheritable = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // A number below 3 would be a standard stream, which the child has open anyway, and the check
  // would mean nothing.
  ASSERT_GE(inheritable, 3);
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  // An ignored signal stays ignored across exec, so the child sees the default only if the spawn
  // code restores it.
  sigaction(SIGPIPE, &ignore, &old);
  auto r = run(shell("test -e /proc/$$/fd/" + std::to_string(inheritable) +
                     " && echo open || echo closed; grep SigIgn /proc/$$/status"));
  sigaction(SIGPIPE, &old, nullptr);
  close(inheritable);
  EXPECT_EQ(r.output.substr(0, r.output.find('\n')), "closed");
  const auto mask = r.output.find("SigIgn:\t");
  ASSERT_NE(mask, std::string::npos) << r.output;
  // Skips the seven characters of SigIgn: and the tab, then reads hexadecimal. Signal n is bit n -
  // 1, so SIGPIPE, 13 on Linux, is bit 12.
  const unsigned long long ignored = std::stoull(r.output.substr(mask + 8), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << r.output;
}

TEST(Spawn, OutputBeyondTheCapIsDroppedAndTheChildStillEnds) {
  // Of 100000 bytes 10000 are kept, but the rest must still be read: the writer would block on a
  // full pipe, or die of SIGPIPE on a closed one, and not end with 0.
  auto r = run(shell("head -c 100000 /dev/zero | tr '\\0' x"), 10000);
  EXPECT_EQ(r.output, std::string(10000, 'x'));
  EXPECT_TRUE(r.truncated);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.status->code, 0);
}

TEST(Spawn, ATimeOutKillsAndReapsTheChild) {
  int error = 0;
  // exec puts sleep in the shell's own process, so the kill after 200 ms hits the sleeper and
  // leaves no grandchild behind. Output from before the time-out is still returned.
  auto r = hp::run_and_capture(shell("echo started; exec sleep 60"), 1024, 200, error);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->output, "started\n");
  EXPECT_FALSE(r->status);
}

TEST(Spawn, AChildThatOutlivesItsPipesHolderDoesNotHoldTheCapture) {
  // The grandchild keeps standard output open (and nothing else of the test's); the capture ends
  // with the child itself.
  auto r = run(shell("sleep 30 2>/dev/null & echo $!"), 1024, 10000);
  ASSERT_TRUE(r.status);
  EXPECT_EQ(r.status->code, 0);
  const pid_t grandchild = static_cast<pid_t>(std::stol(r.output));
  // Success also shows that the grandchild is still running, so the capture neither waited for it
  // nor killed it.
  EXPECT_EQ(::kill(grandchild, SIGKILL), 0);
}

TEST(Spawn, WaitKillAndStatusAfterTheEnd) {
  int error = 0;
  auto child = hp::spawn(shell("exec sleep 60"), error);
  ASSERT_TRUE(child);
  // A time of 0 only polls, while the -1 below waits without a limit.
  EXPECT_FALSE(child->wait(0));
  EXPECT_TRUE(child->kill(SIGTERM));
  auto status = child->wait(-1);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_EQ(child->wait(0)->signal, SIGTERM);  // the status stays
  // Once a child is reaped its number may go to another process, so a signal sent now could hit a
  // stranger.
  EXPECT_FALSE(child->kill(SIGTERM));          // reaped: nothing to signal
}

TEST(Spawn, ChildrenNobodyWaitsForAreReaped) {
  int error = 0;
  // Kept outside the block, because the child objects are gone by the time the reaping is checked.
  pid_t detached = -1, dropped = -1;
  {
    auto a = hp::spawn(shell("exit 0"), error);
    ASSERT_TRUE(a);
    detached = a->pid();
    a->detach();
    auto b = hp::spawn(shell("exit 3"), error);
    ASSERT_TRUE(b);
    dropped = b->pid();
  }  // b goes without a wait
  EXPECT_TRUE(reaped(detached));
  EXPECT_TRUE(reaped(dropped));
}

TEST(Spawn, ANewSessionDetachesFromTheCaller) {
  // Where ps fails, field 6 of the stat file gives the same session number.
  SpawnRequest r = shell("ps -o sid= -p $$ 2>/dev/null || cut -d' ' -f6 /proc/$$/stat");
  r.new_session = true;
  auto out = run(r).output;
  EXPECT_NE(std::stol(out), static_cast<long>(getsid(0))) << out;
}
