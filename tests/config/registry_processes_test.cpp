// The registry store shared by several processes: concurrent writers, a killed writer, and a
// process that may not write the machine hive.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <hostkit/registry.h>

#include "support/bounded_wait.h"
#include "support/temp_dir.h"

using hostkit::test::IsolatedState;
using hostkit::test::WaitUntil;

namespace {

// Child processes write to, or are refused by, the same registry store as the test process, which
// then checks what is left. A child reports only through its exit status: body's result becomes 0
// or 1, and the checks on it stay in the parent. It leaves by _exit, so the parent's objects
// copied by the fork, such as the isolated state, are not destroyed a second time in the child.
// wait_child collects the status within a bounded time. The last test does the same kind of
// sharing with threads inside one process.
pid_t fork_child(const std::function<bool()> &body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  return pid;
}

// Returns the raw wait status, not the exit code: 0 for a body that returned true, 256 for exit
// code 1, and the signal number for a child that was killed. Callers therefore compare with 0
// only.
int wait_child(pid_t pid) {
  int status = -1;
  if (!WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // The killed child has been collected by now, so it does not linger as a zombie. -1 keeps a
    // timeout apart from a normal end.
    return -1;
  }
  return status;
}

TEST(RegistryProcesses, ConcurrentWritersLoseNothing) {
  IsolatedState isolated;
  {
    // Made before the forks, and closed at the end of the block, so no child inherits this open
    // key.
    CRegistry reg;
    ASSERT_EQ(reg.CreateKey(L"SOFTWARE\\Shared"), 1);
  }
  constexpr int kProcesses = 4, kRounds = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p)
    children.push_back(fork_child([p] {
      // Opened after the fork, so each child works through a handle of its own.
      CRegKeys keys(1);
      if (keys.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared") != 0) return false;
      for (int round = 1; round <= kRounds; ++round) {
        CString name;
        name.Format(L"p%d", p);
        // Each process overwrites just its own value, p0 to p3, so the last round, 40, must be
        // what remains.
        if (keys.Write(name, static_cast<unsigned long>(round)) != 0) return false;
        // Each process also makes keys of its own, which must all survive.
        CRegistry reg;
        // The full path is needed because reg is new in each round and starts at the root of HKLM.
        name.Format(L"SOFTWARE\\Shared\\p%d_%d", p, round);
        if (!reg.CreateKey(name)) return false;
      }
      return true;
    }));
  for (pid_t c : children) EXPECT_EQ(wait_child(c), 0);

  CRegKeys keys;
  ASSERT_EQ(keys.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared"), 0);
  for (int p = 0; p < kProcesses; ++p) {
    CString name;
    name.Format(L"p%d", p);
    unsigned long v = 0;
    EXPECT_EQ(keys.Read(name, v), 0);
    EXPECT_EQ(v, static_cast<unsigned long>(kRounds));
  }
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Shared", 0, KEY_READ, &k), 0);
  DWORD sub_keys = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // 4 processes times 40 rounds make 160 keys. A writer that saved an outdated view of the store
  // would drop some of another's.
  EXPECT_EQ(sub_keys, static_cast<DWORD>(kProcesses * kRounds));
  RegCloseKey(k);
}

TEST(RegistryProcesses, AKilledWriterLeavesAUsableStore) {
  IsolatedState isolated;
  CRegKeys keys(1);
  ASSERT_EQ(keys.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Crash"), 0);
  // Gives the polling below a number to read before the child's first write.
  ASSERT_EQ(keys.Write(L"counter", 0ul), 0);
  const pid_t child = fork_child([] {
    CRegKeys mine(1);
    if (mine.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Crash") != 0) return false;
    const std::vector<unsigned char> blob(4096, 0x5a);
    // Ends only when a write fails. Otherwise the child runs until it is killed.
    for (unsigned long n = 1;; ++n) {
      // The blob goes first, so a counter of n means the blob has been written at least n times.
      // The check of the blob after the kill relies on this order.
      if (mine.Write(L"blob", blob.data(), static_cast<unsigned long>(blob.size())) != 0) return false;
      if (mine.Write(L"counter", n) != 0) return false;
    }
  });
  // The parent reads while the child writes, so this also tries reads during writes. At 20 the
  // child is well into its loop, and the kill may land inside either write.
  EXPECT_TRUE(WaitUntil([&] {
    unsigned long n = 0;
    return keys.Read(L"counter", n) == 0 && n >= 20;
  }));
  ::kill(child, SIGKILL);
  int status = 0;
  // Blocks until the child is really gone; before that, it could still hold the lock or finish a
  // write.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  unsigned long n = 0;
  EXPECT_EQ(keys.Read(L"counter", n), 0);
  // The parent has already seen 20, so a smaller number would mean that a finished write was lost
  // with the child.
  EXPECT_GE(n, 20ul);
  EXPECT_EQ(keys.Write(L"after", 1ul), 0) << "the killed writer's lock is gone";
  unsigned char blob[4096];
  EXPECT_EQ(keys.Read(L"blob", blob, sizeof blob), 0);
  // The last of the 4096 bytes, which a blob cut short would not have.
  EXPECT_EQ(blob[4095], 0x5a);
}

TEST(RegistryProcesses, AnUnprivilegedProcessReadsButCannotWriteTheMachineHive) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child as nobody";
  const passwd *nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no account nobody";
  IsolatedState isolated;
  {
    CRegistry reg;
    ASSERT_EQ(reg.CreateKey(L"SOFTWARE\\Guarded"), 1);
    ASSERT_EQ(reg.Write(L"Value", L"machine"), 1);
  }
  // nobody may pass through the temporary folders to reach the hive (which is 0644).
  ::chmod(isolated.root().path().c_str(), 0755);
  ::chmod((isolated.root() / "state").c_str(), 0755);
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = fork_child([&] {
    // The group must change first: once the user is no longer root, the process may not change its
    // group.
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) return false;
    ::setenv("XDG_CONFIG_HOME", "/nonexistent-for-test", 1);
    HKEY k = nullptr;
    // The refusal comes with the open itself, because write access is asked for. The same key
    // opens below with KEY_READ.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Guarded", 0, KEY_ALL_ACCESS, &k) != ERROR_ACCESS_DENIED) return false;
    // Only read access is asked for, but making the key would change the hive, so it is refused as
    // well.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\New", 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr) !=
        ERROR_ACCESS_DENIED)
      return false;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Guarded", 0, KEY_READ, &k) != 0) return false;
    CRegistry reg;
    if (reg.Open(L"SOFTWARE\\Guarded")) return false;  // full access is refused
    const BYTE one[4] = {1, 0, 0, 0};
    // The value is tried through the read-only handle, the delete straight from the root key.
    const bool refused = RegSetValueExW(k, L"Value", 0, REG_DWORD, one, 4) == ERROR_ACCESS_DENIED &&
                         RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Guarded") == ERROR_ACCESS_DENIED;
    BYTE buf[64];
    DWORD size = sizeof buf;
    // "machine" is 7 characters plus the terminator, 8 * 2 = 16 bytes. The old size shows that the
    // 4-byte write left nothing behind.
    const bool read = RegQueryValueExW(k, L"Value", nullptr, nullptr, buf, &size) == 0 && size == 16;
    RegCloseKey(k);
    return refused && read;
  });
  EXPECT_EQ(wait_child(child), 0);
  CRegistry reg;
  // Back in the root process, the key opens with full access and the text is unchanged.
  ASSERT_EQ(reg.Open(L"SOFTWARE\\Guarded"), 1);
  wchar_t text[251];
  ASSERT_EQ(reg.Read(L"Value", text), 1);
  EXPECT_STREQ(text, L"machine");
}

TEST(RegistryProcesses, AnUnprivilegedProcessReadsAVolatileRestore) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child as nobody";
  const passwd *nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no account nobody";
  IsolatedState isolated;
  const std::filesystem::path file = isolated.root() / "snapshot.reg";
  // The file's top key stands for the key being restored: Snapshot\SOFTWARE\Restored turns up as
  // HKLM\SOFTWARE\Restored, with no Snapshot in the path.
  std::ofstream(file, std::ios::binary) << "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Snapshot]\n"
                                           "[HKEY_LOCAL_MACHINE\\Snapshot\\SOFTWARE\\Restored]\n\"v\"=dword:00000007\n";
  {
    // Holds the root key itself, so the restore applies to all of HKLM.
    CRegistry root(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(root.RestoreKey(file.wstring().c_str()), 1);
  }
  ::chmod(isolated.root().path().c_str(), 0755);
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // The volatile hive's folder is root's: a reader cannot make the files SQLite keeps beside it.
  const pid_t child = fork_child([&] {
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) return false;
    ::setenv("XDG_CONFIG_HOME", "/nonexistent-for-test", 1);
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Restored", 0, KEY_READ, &k) != 0) return false;
    DWORD v = 0, size = sizeof v;
    const bool read = RegQueryValueExW(k, L"v", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size) == 0 && v == 7;
    RegCloseKey(k);
    return read;
  });
  EXPECT_EQ(wait_child(child), 0);
}

TEST(RegistryProcesses, AMachineHiveThatCannotBeMadeIsAnEmptyRoot) {
  IsolatedState isolated;
  // Nobody, root included, can make a folder in /proc.
  hostkit::test::ScopedEnv state("HOSTKIT_STATE_DIR", "/proc/hostkit-no-such-folder");
  HKEY k = nullptr;
  // Reads answer as if the hive were empty, while creating and writing answer access denied, so a
  // program that only looks up settings just finds none.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_ACCESS_DENIED);
  const BYTE one[4] = {1, 0, 0, 0};
  EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, L"v", 0, REG_DWORD, one, 4), ERROR_ACCESS_DENIED);
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, L"v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

TEST(RegistryThreads, ThreadsShareAHiveSafely) {
  IsolatedState isolated;
  constexpr int kThreads = 4, kRounds = 50;
  std::vector<std::thread> threads;
  // Counted by all threads at once, hence atomic. The expectation on it runs in the main thread
  // after the joins.
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &failures] {
      CRegKeys keys(1);
      // Open makes a missing key, so the threads may race to create this one, and each of them
      // must still succeed.
      if (keys.Open(HKEY_CURRENT_USER, L"Software\\Threads") != 0) ++failures;
      CString name;
      name.Format(L"t%d", t);
      for (int round = 1; round <= kRounds; ++round) {
        unsigned long back = 0;
        // No other thread writes this name, so the value read straight after the write must be
        // this round's number.
        if (keys.Write(name, static_cast<unsigned long>(round)) != 0 || keys.Read(name, back) != 0 ||
            back != static_cast<unsigned long>(round))
          ++failures;
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Threads", 0, KEY_READ, &k), 0);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr), 0);
  // The rounds overwrite, they do not add: 4 threads leave 4 values, not 200.
  EXPECT_EQ(values, static_cast<DWORD>(kThreads));
  RegCloseKey(k);
}

}  // namespace
