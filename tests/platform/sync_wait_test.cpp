/*
 * Probes when waits on events, semaphores and ended threads return, what they take from an object,
 * and how bad handles or arguments are refused. A wait with time-out 0 doubles as the state check,
 * but it consumes what it finds: it clears an auto-reset event and lowers a semaphore's count, so
 * the order of checks within a test matters. Threaded tests pass results back through atomics,
 * either counters or values preset to 1234, which stands for "not returned yet". Waits expected to
 * succeed in those threads are bounded by kLongWaitMs, so a lost wake-up ends as a failed check.
 */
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

// Closes the handle at the end of the scope.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    // A failed create gives null, and the ASSERT_NE after it leaves the test through this
    // destructor, so there may be nothing to close.
    if (h) CloseHandle(h);
  }
  // Lets a Handle be passed to the calls and listed in HANDLE arrays. Those arrays hold only the
  // value, so the Handle must outlive every wait that uses them.
  operator HANDLE() const { return h; }
};

TEST(SyncEvent, InitialStateAndResetKind) {
  struct Case {
    BOOL manual, initial;
    DWORD first, second;  // results of two zero-time-out waits in a row
  } cases[] = {
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},  // an auto-reset event is taken by the wait
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},  // a manual-reset one stays set
  };
  for (const auto &c : cases) {
    Handle e(CreateEvent(nullptr, c.manual, c.initial, nullptr));
    ASSERT_NE(e.h, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.first) << c.manual << c.initial;
    EXPECT_EQ(WaitForSingleObject(e, 0), c.second) << c.manual << c.initial;
    // Set and reset with no wait in between, so that only ResetEvent can have cleared an
    // auto-reset event. For the row that starts manual and set, this is also the first time the
    // event is cleared.
    ASSERT_TRUE(SetEvent(e));
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "reset clears the event";
  }
}

TEST(SyncEvent, NamedEventsAreRefused) {
  // Cleared first, so that the check below cannot pass on an error left by an earlier call.
  SetLastError(0);
  EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, L"name"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(SyncWait, TimesOutNoEarlierThanAsked) {
  Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  Handle other(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  // Taken before the call, so the measured span covers the whole wait and can only be longer than
  // it. The monotonic clock keeps a change of the system time out of the result.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 50), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

  const HANDLE both[] = {e, other};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 30), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 30), WAIT_TIMEOUT);
  // A finished wait leaves nothing registered behind: signalling afterwards is harmless.
  ASSERT_TRUE(SetEvent(e));
  // This event is auto-reset, so a registration left by one of the timed-out waits could swallow
  // its signal, and the wait-all below would then time out.
  ASSERT_TRUE(SetEvent(other));
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
}

// One auto-reset event is shared by a single wait and a wait-any. It does not matter whether the
// threads are already waiting at the first SetEvent: the event stays set until one of them takes
// it.
TEST(SyncWait, SignalledFromAnotherThread) {
  Handle e(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  Handle unused(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  const HANDLE set[] = {unused, e};
  std::atomic<DWORD> single{1234}, any{1234};
  std::thread t1([&] { single = WaitForSingleObject(e, kLongWaitMs); });
  std::thread t2([&] { any = WaitForMultipleObjects(2, set, FALSE, kLongWaitMs); });
  ASSERT_TRUE(SetEvent(e));
  // The second SetEvent must come after the first signal has been taken. Setting an event that is
  // still set adds nothing, so two quick calls could release one waiter and leave the other to
  // time out.
  ASSERT_TRUE(WaitUntil([&] { return single != 1234 || any != 1234; }));
  ASSERT_TRUE(SetEvent(e));  // the auto-reset event released one waiter; release the other
  t1.join();
  t2.join();
  EXPECT_EQ(single, WAIT_OBJECT_0);
  EXPECT_EQ(any, WAIT_OBJECT_0 + 1);
}

// Several waiters, single and multiple: each SetEvent of an auto-reset event lets exactly one go.
TEST(SyncEvent, AutoResetReleasesOneWaiterPerSignal) {
  Handle e(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  Handle never(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  // The event that is never set comes first, so a correct wait-any answers WAIT_OBJECT_0 + 1 and
  // cannot be mistaken for a single wait's WAIT_OBJECT_0.
  const HANDLE set[] = {never, e};
  constexpr int kWaiters = 4;
  std::atomic<int> released{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      DWORD r = (i % 2 == 0) ? WaitForSingleObject(e, kLongWaitMs) : WaitForMultipleObjects(2, set, FALSE, kLongWaitMs);
      // Counted before released, so once the main thread sees n releases, any wrong result among
      // them is already recorded.
      if (r != ((i % 2 == 0) ? WAIT_OBJECT_0 : WAIT_OBJECT_0 + 1)) ++wrong;
      ++released;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let them block (not required)
  for (int n = 1; n <= kWaiters; ++n) {
    ASSERT_TRUE(SetEvent(e));
    // Signals are paced one by one, because two sets with no wait between them would merge into
    // one and leave a waiter behind.
    ASSERT_TRUE(WaitUntil([&] { return released >= n; }));
    // Give a second, wrongly released waiter the chance to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(released, n);
  }
  for (auto &t : waiters) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "every signal was taken";
}

TEST(SyncEvent, ManualResetReleasesAllWaiters) {
  Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  Handle never(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  const HANDLE set[] = {never, e};
  std::atomic<int> ok{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 6; ++i)
    waiters.emplace_back([&, i] {
      DWORD r = (i % 2 == 0) ? WaitForSingleObject(e, kLongWaitMs) : WaitForMultipleObjects(2, set, FALSE, kLongWaitMs);
      if (r == ((i % 2 == 0) ? WAIT_OBJECT_0 : WAIT_OBJECT_0 + 1)) ++ok;
    });
  // Gives the threads time to block, so that one SetEvent has to wake several. A late thread still
  // passes, since the event stays set.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(SetEvent(e));
  for (auto &t : waiters) t.join();
  EXPECT_EQ(ok, 6);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0) << "still set";
}

TEST(SyncSemaphore, CountsUpToItsMaximum) {
  Handle s(CreateSemaphore(nullptr, 1, 2, nullptr));
  ASSERT_NE(s.h, nullptr);
  LONG previous = -1;
  // The count goes from 1 to 2, its maximum; previous receives the count before the release.
  ASSERT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 1);

  // Past the maximum: refused, and the count stays where it was.
  previous = -1;
  // With the count at 2, one more would make 3. The -1 put in previous must survive, which shows
  // that a refused release does not write it.
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(previous, -1);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  // The wait above left a count of 1. A release is all or nothing: it is not trimmed to the one
  // that would still fit, so the next wait takes that 1 and the one after it times out.
  EXPECT_FALSE(ReleaseSemaphore(s, 2, nullptr)) << "1 + 2 passes the maximum";
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);

  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // From an empty semaphore the full maximum of 2 can be released at once.
  ASSERT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 0);
}

TEST(SyncSemaphore, RefusesBadCounts) {
  // In order: a negative initial count, an initial count above the maximum, a maximum of zero and
  // a negative maximum.
  struct Case { LONG initial, maximum; } cases[] = {{-1, 1}, {2, 1}, {0, 0}, {0, -5}};
  for (const auto &c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphore(nullptr, c.initial, c.maximum, nullptr), nullptr) << c.initial << "/" << c.maximum;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(SyncSemaphore, ReleasingSeveralWakesAsManyWaiters) {
  Handle s(CreateSemaphore(nullptr, 0, 10, nullptr));
  std::atomic<int> ok{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (WaitForSingleObject(s, kLongWaitMs) == WAIT_OBJECT_0) ++ok;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // One call must wake all three threads. A thread not yet waiting finds its count still there,
  // and the final zero-time-out wait shows that nothing is left over.
  ASSERT_TRUE(ReleaseSemaphore(s, 3, nullptr));
  for (auto &t : waiters) t.join();
  EXPECT_EQ(ok, 3);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

TEST(SyncWaitAny, LowestSignalledIndexWins) {
  Handle e0(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  Handle e1(CreateEvent(nullptr, FALSE, TRUE, nullptr));
  Handle s2(CreateSemaphore(nullptr, 1, 1, nullptr));
  const HANDLE set[] = {e0, e1, s2};
  // e0 is unset, while e1 and s2 are both ready, so index 1 answers. That takes e1, which leaves
  // index 2 for the next call and nothing for the third.
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 1);
  // Only the object that answered was taken.
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_TIMEOUT);
  // Now the first and last objects are ready, and index 0 must win even though s2 could answer
  // too.
  ASSERT_TRUE(SetEvent(e0));
  ASSERT_TRUE(ReleaseSemaphore(s2, 1, nullptr));
  EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0);
}

TEST(SyncWaitAll, TakesEverythingOrNothing) {
  Handle sem(CreateSemaphore(nullptr, 1, 1, nullptr));
  Handle ev(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  const HANDLE set[] = {sem, ev};
  EXPECT_EQ(WaitForMultipleObjects(2, set, TRUE, 20), WAIT_TIMEOUT);
  // The semaphore was signalled all along, but a wait that did not finish took nothing.
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
  // Puts back the count that the check above took. With a maximum of 1, this release would be
  // refused if the count were still there.
  ASSERT_TRUE(ReleaseSemaphore(sem, 1, nullptr));

  std::atomic<DWORD> result{1234};
  std::thread waiter([&] { result = WaitForMultipleObjects(2, set, TRUE, kLongWaitMs); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result, 1234u) << "one of two is not enough";
  ASSERT_TRUE(SetEvent(ev));
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT) << "both were taken";
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
}

// A wait-all and a single wait competing for one semaphore, many times over: no wake-up is lost
// and every count is taken exactly once.
TEST(SyncWaitAll, CompetesFairlyWithSingleWaits) {
  // Over the 2000 rounds a receives 4000 counts and b 2000. The maximum is far above both, so no
  // release is refused even if the main thread runs well ahead of the waiters.
  Handle a(CreateSemaphore(nullptr, 0, 1000000, nullptr));
  Handle b(CreateSemaphore(nullptr, 0, 1000000, nullptr));
  const HANDLE both[] = {a, b};
  constexpr int kRounds = 2000;
  std::atomic<int> all_taken{0}, a_taken{0}, failures{0};
  std::thread all_waiter([&] {
    for (int i = 0; i < kRounds; ++i) {
      // A failed wait is counted and the loop goes on, so both threads always finish their rounds
      // and can be joined. The failures counter therefore carries the verdict, not the two totals.
      if (WaitForMultipleObjects(2, both, TRUE, kLongWaitMs) != WAIT_OBJECT_0) ++failures;
      ++all_taken;
    }
  });
  std::thread a_waiter([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (WaitForSingleObject(a, kLongWaitMs) != WAIT_OBJECT_0) ++failures;
      ++a_taken;
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(ReleaseSemaphore(a, 2, nullptr));  // one for each waiter
    ASSERT_TRUE(ReleaseSemaphore(b, 1, nullptr));  // only the wait-all wants b
  }
  all_waiter.join();
  a_waiter.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(all_taken, kRounds);
  EXPECT_EQ(a_taken, kRounds);
  // The wait-all takes 2000 from each semaphore and the single waits take the other 2000 from a. A
  // wait-any that times out shows that both counts are back at zero.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT) << "every count was used exactly once";
}

TEST(SyncWait, RefusesBadArguments) {
  // Manual-reset and already set, so a call that wrongly got past the argument checks would mostly
  // return success at once, and no earlier case could use the event up.
  Handle e(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  HANDLE closed = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  int not_an_object = 0;
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
  for (auto &h : many) h = e;

  // The count is kept apart from the vector's size, so that "no handles" can pass 0 with a valid
  // array. In the "null" case the first handle is set, yet the wait-any must fail: every handle is
  // checked before one may answer.
  struct Case {
    const char *what;
    DWORD count;
    std::vector<HANDLE> handles;
    BOOL all;
    DWORD error;
  } cases[] = {
      {"no handles", 0, {e}, FALSE, ERROR_INVALID_PARAMETER},
      {"too many", MAXIMUM_WAIT_OBJECTS + 1, std::vector<HANDLE>(std::begin(many), std::end(many)), FALSE, ERROR_INVALID_PARAMETER},
      {"null", 2, {e, nullptr}, FALSE, ERROR_INVALID_HANDLE},
      {"closed", 2, {e, closed}, TRUE, ERROR_INVALID_HANDLE},
      {"invalid value", 1, {INVALID_HANDLE_VALUE}, FALSE, ERROR_INVALID_HANDLE},
      {"foreign pointer", 1, {&not_an_object}, FALSE, ERROR_INVALID_HANDLE},
      {"duplicate in wait-all", 2, {e, e}, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const auto &c : cases) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles.data(), c.all, 0), WAIT_FAILED) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  SetLastError(0);
  // A missing array is a bad parameter, whereas a null handle inside an array is an invalid
  // handle.
  EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  const HANDLE twice[] = {e, e};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0) << "wait-any accepts a repeated handle";

  for (HANDLE bad : {HANDLE{nullptr}, closed, INVALID_HANDLE_VALUE, HANDLE(&not_an_object)}) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(bad));
  }
}

// Closing a handle while other threads wait on it: the waits keep the object alive and end by
// their time-out; nothing is freed under them (AddressSanitizer would see it).
TEST(SyncHandles, CloseWhileOthersWait) {
  // Plain HANDLEs, because the test closes them itself at chosen moments. Nothing signals either
  // event, so the 300 ms time-out is what ends the waits.
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE other = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> started{0};
  std::atomic<DWORD> single{1234}, multiple{1234};
  std::thread t1([&] {
    ++started;
    single = WaitForSingleObject(e, 300);
  });
  std::thread t2([&] {
    const HANDLE set[] = {other, e};
    ++started;
    multiple = WaitForMultipleObjects(2, set, FALSE, 300);
  });
  // Shows only that both threads are running, not that they have entered their waits, hence the
  // pause after it and the two results accepted at the end.
  ASSERT_TRUE(WaitUntil([&] { return started == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // usually inside their waits by now
  EXPECT_TRUE(CloseHandle(e));
  t1.join();
  t2.join();
  // A waiter that was slow to start finds the handle already closed instead.
  for (DWORD r : {single.load(), multiple.load()}) EXPECT_TRUE(r == WAIT_TIMEOUT || r == WAIT_FAILED) << r;
  EXPECT_TRUE(CloseHandle(other));
}

// A closed handle stays refused whatever is created after it: the allocator soon hands a new
// object the old one's memory, and a handle that named memory would then act on the new object.
TEST(SyncHandles, ClosedHandleIsRefusedAfterManyNewObjects) {
  // Static, so that the captureless lambda in the table can use it and still convert to a plain
  // function pointer.
  static DWORD (*const quick)(LPVOID) = [](LPVOID) -> DWORD { return 7; };
  struct Kind {
    const char *what;
    HANDLE (*create)();
    int rounds;
    DWORD first_wait;  // an unset event or empty semaphore times out; a thread ends
  } kinds[] = {
      {"event", [] { return CreateEvent(nullptr, FALSE, FALSE, nullptr); }, 5000, WAIT_TIMEOUT},
      {"semaphore", [] { return CreateSemaphore(nullptr, 0, 1, nullptr); }, 5000, WAIT_TIMEOUT},
      {"thread", [] { return CreateThread(nullptr, 0, quick, nullptr, 0, nullptr); }, 200, WAIT_OBJECT_0},
  };
  for (const auto &kind : kinds) {
    const HANDLE old = kind.create();
    ASSERT_NE(old, nullptr) << kind.what;
    // For a thread this waits until it has ended, so its handle is closed when the thread no
    // longer needs the object.
    ASSERT_EQ(WaitForSingleObject(old, kind.first_wait == WAIT_TIMEOUT ? 0 : kLongWaitMs), kind.first_wait);
    ASSERT_TRUE(CloseHandle(old));
    for (int i = 0; i < kind.rounds; ++i) {
      const HANDLE fresh = kind.create();
      ASSERT_NE(fresh, nullptr) << kind.what;
      ASSERT_NE(fresh, old) << kind.what << ": a closed handle's value came back in round " << i;
      SetLastError(0);
      ASSERT_EQ(WaitForSingleObject(old, 0), WAIT_FAILED) << kind.what << " round " << i;
      ASSERT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
      // Each call is tried on the old value whatever its kind. If the value reached the fresh
      // object, the call that matches its kind could succeed and change it.
      ASSERT_FALSE(SetEvent(old));
      ASSERT_FALSE(ReleaseSemaphore(old, 1, nullptr));
      ASSERT_FALSE(CloseHandle(old)) << kind.what << ": closing the old value closed round " << i << "'s object";
      // Succeeds only if closing the old value left the fresh object alone. It also frees that
      // object, so later rounds get the chance to reuse its memory.
      ASSERT_TRUE(CloseHandle(fresh));
    }
  }
}

TEST(SyncHandles, OperationsCheckTheObjectKind) {
  Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  Handle s(CreateSemaphore(nullptr, 0, 1, nullptr));
  DWORD code = 0;
  // The calls run while the table is being built, so the loop only reads stored results. The last
  // error is therefore checked with a separate SetEvent call afterwards.
  struct Case { const char *what; BOOL result; } cases[] = {
      {"SetEvent on a semaphore", SetEvent(s)},
      {"ResetEvent on a semaphore", ResetEvent(s)},
      {"ReleaseSemaphore on an event", ReleaseSemaphore(e, 1, nullptr)},
      {"GetExitCodeThread on an event", GetExitCodeThread(e, &code)},
  };
  for (const auto &c : cases) EXPECT_FALSE(c.result) << c.what;
  SetLastError(0);
  EXPECT_FALSE(SetEvent(s));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The count started at 0, so a SetEvent that had acted as a release would let this wait succeed.
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT) << "the semaphore was not touched";
}

}  // namespace
