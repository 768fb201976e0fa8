// Several processes writing one INI file, and a writer killed in the middle of its writes.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/files.h>
#include <hostkit/ini.h>

#include "support/bounded_wait.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using hostkit::test::TempDir;
using hostkit::test::WaitUntil;

namespace {

CString wide(const fs::path &p) { return CString(p.wstring().c_str()); }

// Runs body in a child process; the child's exit status is 0 when body returned true.
pid_t fork_child(const std::function<bool()> &body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  return pid;
}

// Waits for the child, at most the test patience; kills it when it has not ended by then.
int wait_child(pid_t pid) {
  int status = -1;
  const bool ended = WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return status;
}

TEST(IniProcesses, ConcurrentWritersLoseNoKey) {
  TempDir dir;
  const fs::path path = dir / "shared.ini";
  constexpr int kProcesses = 4, kKeys = 3, kRounds = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(fork_child([&, p] {
      CIniFile ini(wide(path));
      for (int round = 1; round <= kRounds; ++round)
        for (int k = 0; k < kKeys; ++k) {
          CString key;
          key.Format(L"p%d_k%d", p, k);
          if (ini.WriteInteger(L"shared", key, round) != 1) return false;
        }
      return true;
    }));
  }
  for (pid_t child : children) EXPECT_EQ(wait_child(child), 0);

  CIniFile ini(wide(path));
  CStringArray keys;
  ini.ReadSection(L"shared", keys);
  EXPECT_EQ(keys.GetSize(), kProcesses * kKeys);
  for (int p = 0; p < kProcesses; ++p)
    for (int k = 0; k < kKeys; ++k) {
      CString key;
      key.Format(L"p%d_k%d", p, k);
      EXPECT_EQ(ini.ReadInteger(L"shared", key, -1), kRounds) << CStringA(key).GetString();
    }
}

TEST(IniProcesses, AKilledWriterLeavesTheOldOrTheNewFile) {
  TempDir dir;
  const fs::path path = dir / "crash.ini";
  CIniFile ini(wide(path));
  // A file large enough that each write takes a while.
  for (int i = 0; i < 300; ++i) {
    CString key;
    key.Format(L"filler%03d", i);
    ASSERT_EQ(ini.WriteString(L"data", key, L"0123456789012345678901234567890123456789"), 1);
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int start = ini.ReadInteger(L"data", L"counter", 0);
    const pid_t child = fork_child([&] {
      for (int n = start + 1;; ++n)
        if (ini.WriteInteger(L"data", L"counter", n) != 1) return false;
    });
    // Kill it at some point while it writes: once it has written a few times.
    EXPECT_TRUE(WaitUntil([&] { return ini.ReadInteger(L"data", L"counter", 0) >= start + 3; }));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    CStringArray keys;
    ini.ReadSection(L"data", keys);
    EXPECT_EQ(keys.GetSize(), attempt == 0 ? 301 : 302) << "every key is still there after kill " << attempt;
    EXPECT_EQ(ini.ReadString(L"data", L"filler299", L""), L"0123456789012345678901234567890123456789");
    // The lock died with the writer: the next write goes through at once.
    EXPECT_EQ(ini.WriteString(L"data", L"after", L"yes"), 1);
  }
}

TEST(IniProcesses, AnotherAccountsFileIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child as nobody";
  const passwd *nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no account nobody";
  TempDir dir;
  // A folder everyone may write: the refusal must come from the file, not from the folder.
  ::chmod(dir.path().c_str(), 0777);
  const std::string original = "[s]\nk=root's\n";
  struct Case {
    const char *name;
    mode_t mode;
  } cases[] = {{"read_only.ini", 0444}, {"not_theirs.ini", 0644}};
  for (const auto &c : cases) {
    std::ofstream(dir / c.name) << original;
    ::chmod((dir / c.name).c_str(), c.mode);
  }
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = fork_child([&] {
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) return false;
    bool all_refused = true;
    for (const auto &c : cases) {
      const std::wstring path = (dir / c.name).wstring();
      // The file is within reach: it reads.
      all_refused = CIniFile(CString(path.c_str())).ReadString(L"s", L"k", L"") == L"root's" && all_refused;
      all_refused = FileOp::FileOpJet::WriteInitFile(path.c_str(), L"s", L"k", L"planted") == 0 && all_refused;
      all_refused = CIniFile(CString(path.c_str())).WriteString(L"s", L"k", L"planted") == 0 && all_refused;
    }
    return all_refused;
  });
  EXPECT_EQ(wait_child(child), 0) << "every write by nobody answers 0";
  for (const auto &c : cases) {
    std::ifstream in(dir / c.name);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), original) << c.name;
    struct stat st{};
    ASSERT_EQ(::stat((dir / c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name << ": the read-only mark stays";
    EXPECT_EQ(st.st_uid, 0u) << c.name;
  }
}

}  // namespace
