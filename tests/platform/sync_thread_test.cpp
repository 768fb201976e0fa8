#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <hostkit/compat/errors.h>
#include <hostkit/sync.h>

#include "platform/sync_test_util.h"

using hostkit::test::WaitUntil;
using hostkit::test::kLongWaitMs;

namespace {

struct Gate {
  HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> seen_id{0};
  std::atomic<int> value{0};
  ~Gate() {
    CloseHandle(go);
    CloseHandle(done);
  }
};

unsigned long gated_entry(void *p) {
  auto *g = static_cast<Gate *>(p);
  g->seen_id = GetCurrentThreadId();
  if (WaitForSingleObject(g->go, kLongWaitMs) != WAIT_OBJECT_0) return 1;
  g->value = 7;
  SetEvent(g->done);
  return 42;
}

TEST(SyncThread, ExitCodeAndSignalAtTheEnd) {
  Gate gate;
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, gated_entry, &gate, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  ASSERT_TRUE(WaitUntil([&] { return gate.seen_id != 0; }));
  EXPECT_EQ(gate.seen_id, id) << "the id CreateThread reports is the thread's own";

  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);

  ASSERT_TRUE(SetEvent(gate.go));
  ASSERT_EQ(WaitForSingleObject(t, kLongWaitMs), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
  EXPECT_TRUE(CloseHandle(t));
}

// The thread of a forked child (a daemon that forked, say) is a new kernel thread with an id of its
// own, not the one its parent had.
TEST(SyncThread, ForkedChildHasItsOwnThreadId) {
  const DWORD parent = GetCurrentThreadId();
  ASSERT_EQ(parent, static_cast<DWORD>(::gettid()));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const DWORD id = GetCurrentThreadId();
    ::_exit(id == static_cast<DWORD>(::gettid()) && id != parent ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child reported its parent's thread id";
}

TEST(SyncThread, KeepsRunningAfterItsHandleIsClosed) {
  Gate gate;
  HANDLE t = CreateThread(nullptr, 0, gated_entry, &gate, 0, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(CloseHandle(t));
  DWORD code = 0;
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeThread(t, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  ASSERT_TRUE(SetEvent(gate.go));
  ASSERT_EQ(WaitForSingleObject(gate.done, kLongWaitMs), WAIT_OBJECT_0);
  EXPECT_EQ(gate.value, 7);
}

// A thread-local object whose destructor takes a while, and says when it is done.
struct SlowTeardown {
  std::atomic<bool> *done = nullptr;
  ~SlowTeardown() {
    if (done == nullptr) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done->store(true);
  }
};
thread_local SlowTeardown t_slow_teardown;

// The handle is signalled once the thread is gone, its thread-local objects included, so whatever
// they use may be freed as soon as the wait returns. The same holds for a thread that leaves by
// pthread_exit.
TEST(SyncThread, SignalledOnlyAfterItsThreadLocalsAreGone) {
  struct Case {
    const char *what;
    unsigned long (*entry)(void *);
    DWORD code;
  } cases[] = {
      {"returns", [](void *p) -> unsigned long {
         t_slow_teardown.done = static_cast<std::atomic<bool> *>(p);
         return 9;
       }, 9},
      {"pthread_exit", [](void *p) -> unsigned long {
         t_slow_teardown.done = static_cast<std::atomic<bool> *>(p);
         pthread_exit(nullptr);
       }, 0},
  };
  for (const auto &c : cases) {
    std::atomic<bool> torn_down{false};
    HANDLE t = CreateThread(nullptr, 0, c.entry, &torn_down, 0, nullptr);
    ASSERT_NE(t, nullptr) << c.what;
    ASSERT_EQ(WaitForSingleObject(t, kLongWaitMs), WAIT_OBJECT_0) << c.what;
    EXPECT_TRUE(torn_down) << c.what << ": the wait returned before the thread-local objects were destroyed";
    DWORD code = 1234;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_TRUE(CloseHandle(t));
  }
}

// Waiting for all of the maximum number of threads, each with its own exit code.
TEST(SyncThread, WaitForAllOfManyThreads) {
  std::vector<HANDLE> threads;
  for (uintptr_t i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i) {
    HANDLE t = CreateThread(nullptr, 0, [](void *p) -> unsigned long { return 1000 + reinterpret_cast<uintptr_t>(p); },
                            reinterpret_cast<void *>(i), 0, nullptr);
    ASSERT_NE(t, nullptr);
    threads.push_back(t);
  }
  ASSERT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, threads.data(), TRUE, kLongWaitMs), WAIT_OBJECT_0);
  for (DWORD i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i) {
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(threads[i], &code));
    EXPECT_EQ(code, 1000 + i);
    EXPECT_TRUE(CloseHandle(threads[i]));
  }
}

// The entry as ported code declares it, "DWORD WINAPI Proc(LPVOID)", runs with its parameter and
// its 32-bit result becomes the exit code.
DWORD WINAPI Win32FormEntry(LPVOID param) { return 0xFFFFFFF0u + *static_cast<DWORD *>(param); }

TEST(SyncThread, Win32FormEntryGivesItsExitCode) {
  DWORD seven = 7;
  HANDLE t = CreateThread(nullptr, 0, Win32FormEntry, &seven, 0, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, kLongWaitMs), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 0xFFFFFFF7u);
  EXPECT_TRUE(CloseHandle(t));
}

TEST(SyncThread, LargeStackIsHonoured) {
  // Uses 12 MiB of stack: more than the default gives, within the 32 MiB asked for.
  HANDLE t = CreateThread(nullptr, 32u << 20, [](void *) -> unsigned long {
    volatile char big[12u << 20];
    big[0] = 1;
    big[sizeof(big) - 1] = 2;
    return big[0] + big[sizeof(big) - 1];
  }, nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, kLongWaitMs), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 3u);
  CloseHandle(t);
}

TEST(SyncThread, RefusesWhatItCannotDo) {
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, [](void *) -> unsigned long { return 0; }, nullptr, CREATE_SUSPENDED, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SyncCriticalSection, IsRecursiveAndExcludesOthers) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  auto other_can_enter = [&] {
    BOOL entered = FALSE;
    std::thread([&] {
      entered = TryEnterCriticalSection(&cs);
      if (entered) LeaveCriticalSection(&cs);
    }).join();
    return entered != FALSE;
  };
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(other_can_enter()) << "still held once";
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(other_can_enter());

  long counter = 0;  // guarded by cs only
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EnterCriticalSection(&cs);
        ++counter;
        LeaveCriticalSection(&cs);
      }
    });
  for (auto &t : workers) t.join();
  EXPECT_EQ(counter, 40000);
  DeleteCriticalSection(&cs);
}

TEST(SyncClock, TickCountsAreMonotonic) {
  ULONGLONG last = GetTickCount64();
  for (int i = 0; i < 1000; ++i) {
    ULONGLONG now = GetTickCount64();
    ASSERT_GE(now, last);
    last = now;
  }
  const ULONGLONG before = GetTickCount64();
  const DWORD tick = GetTickCount();
  Sleep(20);
  const ULONGLONG after = GetTickCount64();
  EXPECT_GE(after - before, 20u) << "Sleep(20) lasts at least 20 ms";
  // The 32-bit count is the low part of the 64-bit one; unsigned subtraction works across a wrap.
  EXPECT_LE(static_cast<DWORD>(tick - static_cast<DWORD>(before)), after - before);
}

}  // namespace
