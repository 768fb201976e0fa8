// The one-shot worker, the clock and the lock.
#include <gtest/gtest.h>
#include <hostkit/threads.h>

#include "thread_test_util.h"

using hostkit::test::kPatience;
using hostkit::test::Latch;
using hostkit::test::NewThread;
using hostkit::test::RunBounded;
using hostkit::test::Threads;
using hostkit::test::WaitUntil;
using hostkit::test::WaitUntilAsleep;
using hostkit::test::WaitUntilEnded;
using namespace std::chrono_literals;

namespace {

// Checks a one-shot worker that runs a given function on its own thread, a countdown clock that
// notifies and can be stopped or re-armed, and a recursive lock. The worker tests pass Work::Run
// with a stop flag and a Work object as its two arguments, then read back what Run recorded. The
// clock tests pass Notes::Notify, which finds its recorder through a static pointer that the
// ClockTest fixture sets. Results cross threads through atomics and a mutex, and the tests wait
// for a condition before they check them.
struct Work {
  std::atomic<int> runs{0};
  // Doubles as the sign that Run has been entered: it is stored before the latch and the watch
  // loop, so a test can wait for it to become non-null.
  std::atomic<int *> seen_flag{nullptr};
  std::atomic<std::thread::id> thread;
  Latch *hold = nullptr;
  bool watch_flag = false;

  // Records its flag pointer and thread, then blocks on the latch or polls the flag if asked to,
  // and counts the run last. A higher count therefore means that the function got to its end, not
  // merely that it began.
  static void Run(int *stop, void *self) {
    auto *w = static_cast<Work *>(self);
    w->seen_flag.store(stop);
    w->thread.store(std::this_thread::get_id());
    if (w->hold) w->hold->Wait();
    if (w->watch_flag) {
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      // The flag is a plain int that another thread may write, so it is read through atomic_ref.
      // The deadline ends the loop even if no stop comes, and the run is still counted then.
      while (std::atomic_ref<int>(*stop).load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
    }
    w->runs.fetch_add(1);
  }
};

// Records the clock's notifications: parameter, thread, time.
struct Notes {
  std::mutex lock;
  std::vector<LONG> params;
  std::vector<std::thread::id> threads;
  std::vector<std::chrono::steady_clock::time_point> times;
  std::atomic<int> count{0};

  static Notes *current;
  // The notify function takes one 32-bit argument, as on Windows, and is called through that type.
  static_assert(std::is_same_v<CClock::NotifyFunc, void (*)(LONG)>);
  // There is no context argument, so the recorder is reached through current. The three vectors
  // grow together under the lock; the count rises only afterwards, so a test that has seen the new
  // count finds the entry already there.
  static void Notify(LONG param) {
    Notes *n = current;
    {
      std::lock_guard<std::mutex> hold(n->lock);
      n->params.push_back(param);
      n->threads.push_back(std::this_thread::get_id());
      n->times.push_back(std::chrono::steady_clock::now());
    }
    n->count.fetch_add(1);
  }
};
Notes *Notes::current = nullptr;

// StartClock is handed the callback as an untyped pointer. The static_assert above ties the
// signature of Notify to the type the clock calls it through.
void *NotifyFn() { return reinterpret_cast<void *>(&Notes::Notify); }

struct ClockTest : ::testing::Test {
  Notes notes;
  // gtest builds a new fixture for each test, so each begins with empty notes. The pointer must be
  // set before a clock starts, since Notify dereferences it without a check.
  ClockTest() { Notes::current = &notes; }
  // Waits until the clock fired and its thread ended (the clock's own destructor waits too).
  void AwaitFired(CClock &clock) { ASSERT_TRUE(WaitUntil([&] { return clock.GetOutTimeFlag() == 1; })); }
};

}  // namespace

TEST(ThreadWork, RunsTheFunctionOnceWithItsArguments) {
  Work work;
  int stop = 0;
  CThreadWork worker;
  EXPECT_EQ(worker.IsThreadActive(), 0);
  // The parameters stay in place after a run: the second StartThread below runs the same function
  // without setting them again.
  worker.SetWorkParam(&Work::Run, &stop, &work);
  ASSERT_EQ(worker.StartThread(), 1);
  ASSERT_TRUE(WaitUntil([&] { return worker.IsThreadActive() == 0; }));
  EXPECT_EQ(work.runs.load(), 1);
  EXPECT_EQ(work.seen_flag.load(), &stop);
  EXPECT_NE(work.thread.load(), std::this_thread::get_id());
  // Idle again: it may be started anew.
  ASSERT_EQ(worker.StartThread(), 1);
  ASSERT_TRUE(WaitUntil([&] { return worker.IsThreadActive() == 0; }));
  EXPECT_EQ(work.runs.load(), 2);
}

TEST(ThreadWork, StartWhileRunningStartsNothing) {
  Work work;
  Latch hold;
  work.hold = &hold;
  int stop = 0;
  CDispatchJet jet;
  ASSERT_EQ(jet.Start(&Work::Run, &stop, &work), 1);
  EXPECT_EQ(jet.GetWorkThreadStatus(), 1);
  // The latch keeps the first run inside Run, so this call is certain to meet a busy worker. It
  // answers 1 as well, so the return value does not tell whether a new run began; the final count
  // of 1 does.
  EXPECT_EQ(jet.Start(&Work::Run, &stop, &work), 1);
  hold.Open();
  ASSERT_TRUE(WaitUntil([&] { return jet.GetWorkThreadStatus() == 0; }));
  EXPECT_EQ(work.runs.load(), 1);
}

TEST(ThreadWork, TheActiveFlagDropsEvenWhenTheFunctionReturnsAtOnce) {
  // The thread may finish while StartThread is still returning. Fifty rounds give that overlap a
  // chance to show: a flag raised after the thread had already lowered it would stay at 1, and the
  // wait would fail.
  for (int i = 0; i < 50; ++i) {
    Work work;
    int stop = 0;
    CThreadWork worker;
    worker.SetWorkParam(&Work::Run, &stop, &work);
    ASSERT_EQ(worker.StartThread(), 1);
    ASSERT_TRUE(WaitUntil([&] { return worker.IsThreadActive() == 0; })) << "run " << i;
    EXPECT_EQ(work.runs.load(), 1);
  }
}

TEST(ThreadWork, StopSetsTheWatchedFlagOnlyWhenItIsZero) {
  struct Case {
    int before, after;
  } cases[] = {{0, 1}, {1, 1}, {7, 7}, {-3, -3}};
  for (const auto &c : cases) {
    int flag = c.before;
    CThreadWork worker;
    // No work function is needed, as StopThread acts on the flag alone and this worker is never
    // started.
    worker.SetWorkParam(nullptr, &flag, nullptr);
    worker.StopThread();
    EXPECT_EQ(flag, c.after) << c.before;
    CDispatchJet jet;
    flag = c.before;
    jet.Start(nullptr, &flag, nullptr);
    jet.Stop();
    EXPECT_EQ(flag, c.after) << c.before;
    // flag and jet are locals of this round, so a started thread has to be done before they go out
    // of scope.
    ASSERT_TRUE(WaitUntil([&] { return jet.GetWorkThreadStatus() == 0; }));
  }
  CThreadWork no_flag;
  no_flag.StopThread();  // no stop flag pointer: nothing to set
  EXPECT_EQ(CThreadWork::ThreadWorkFunc(nullptr), 1u);
}

TEST(ThreadWork, AWorkFunctionWatchingTheFlagEndsOnStop) {
  Work work;
  work.watch_flag = true;
  int stop = 0;
  CThreadWork worker;
  worker.SetWorkParam(&Work::Run, &stop, &work);
  ASSERT_EQ(worker.StartThread(), 1);
  ASSERT_TRUE(WaitUntil([&] { return work.seen_flag.load() != nullptr; }));  // watching the flag
  EXPECT_EQ(worker.IsThreadActive(), 1);
  worker.StopThread();
  ASSERT_TRUE(WaitUntil([&] { return worker.IsThreadActive() == 0; }, 5s));
  EXPECT_EQ(work.runs.load(), 1);
}

TEST(ThreadWork, DoWorkRunsOnTheCallingThread) {
  Work work;
  int stop = 0;
  CThreadWork worker;
  worker.SetWorkParam(&Work::Run, &stop, &work);
  // DoWork is synchronous, so the checks follow without a wait.
  worker.DoWork();
  EXPECT_EQ(work.runs.load(), 1);
  EXPECT_EQ(work.thread.load(), std::this_thread::get_id());
  EXPECT_EQ(worker.IsThreadActive(), 0);
}

TEST_F(ClockTest, CountsInWholeStepsOfOneHundredMilliseconds) {
  struct Case {
    unsigned long time_out;
    long min_ms, max_ms;
  } cases[] = {{0, 0, 100}, {99, 0, 100}, {250, 200, 300}};
  for (const auto &c : cases) {
    // Only the count is reset. The vectors keep growing over the rounds, which is why the checks
    // read back().
    notes.count.store(0);
    CClock clock;
    EXPECT_EQ(clock.GetOutTimeFlag(), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(clock.StartClock(static_cast<long>(c.time_out), NotifyFn(), c.time_out), 1);
    AwaitFired(clock);
    ASSERT_EQ(notes.count.load(), 1);
    const long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(notes.times.back() - start).count();
    EXPECT_GE(elapsed, c.min_ms) << c.time_out;
    EXPECT_LT(elapsed, c.max_ms) << c.time_out;
    EXPECT_EQ(notes.params.back(), static_cast<LONG>(c.time_out));
    EXPECT_NE(notes.threads.back(), std::this_thread::get_id());
  }
}

TEST_F(ClockTest, StopClockMakesItFireEarly) {
  CClock clock;
  // The thread list is taken before the start, so that NewThread can pick out the clock's thread
  // as the one not in it.
  const auto others = Threads();
  ASSERT_EQ(clock.StartClock(-5, NotifyFn(), 60'000), 1);
  ASSERT_TRUE(WaitUntilAsleep(NewThread(others)));  // counting down
  EXPECT_EQ(clock.GetOutTimeFlag(), 0);
  clock.StopClock();
  AwaitFired(clock);
  ASSERT_EQ(notes.count.load(), 1);
  EXPECT_EQ(notes.params.back(), -5);
}

TEST_F(ClockTest, DoNotifyWorkNotifiesOnTheCallerAndTheClockThenFires) {
  CClock clock;
  ASSERT_EQ(clock.StartClock(3, NotifyFn(), 60'000), 1);
  clock.DoNotifyWork();
  EXPECT_EQ(clock.GetOutTimeFlag(), 1);
  ASSERT_TRUE(WaitUntil([&] { return notes.count.load() == 2; }));
  std::lock_guard<std::mutex> hold(notes.lock);
  // The direct call notified before it returned, so its entry is expected first and the clock
  // thread's entry second.
  EXPECT_EQ(notes.threads.front(), std::this_thread::get_id());
  EXPECT_NE(notes.threads.back(), std::this_thread::get_id());
}

TEST_F(ClockTest, ANullNotifyStillSetsTheOutTimeFlag) {
  CClock clock;
  ASSERT_EQ(clock.StartClock(0, nullptr, 0), 1);
  AwaitFired(clock);
  EXPECT_EQ(notes.count.load(), 0);
}

TEST_F(ClockTest, StopClockBeforeAnyStartDoesNothing) {
  CClock clock;
  clock.StopClock();
  EXPECT_EQ(clock.GetOutTimeFlag(), 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(clock.StartClock(1, NotifyFn(), 200), 1);
  AwaitFired(clock);
  EXPECT_GE(notes.times.back() - start, 200ms);  // the early stop did not carry over
}

TEST_F(ClockTest, StartClockWhileCountingReArmsTheRunningClock) {
  CClock clock;
  const auto others = Threads();
  ASSERT_EQ(clock.StartClock(1, NotifyFn(), 60'000), 1);
  const pid_t worker = NewThread(others);
  ASSERT_TRUE(WaitUntilAsleep(worker));  // counting down the first arming
  // This start replaces the parameter and time-out of the counting worker instead of adding a
  // second countdown, so the notes end as {2} and not as {1, 2}.
  ASSERT_EQ(clock.StartClock(2, NotifyFn(), 200), 1);
  AwaitFired(clock);
  // The same worker counted the new arming; once it has ended, the first can no longer fire.
  ASSERT_TRUE(WaitUntilEnded(worker));
  {
    // The guard has a block of its own because Notify needs the same lock when the next start
    // fires.
    std::lock_guard<std::mutex> hold(notes.lock);
    EXPECT_EQ(notes.params, std::vector<LONG>{2});
  }
  // Fired: the next start runs a fresh countdown.
  ASSERT_EQ(clock.StartClock(3, NotifyFn(), 0), 1);
  ASSERT_TRUE(WaitUntil([&] { return notes.count.load() == 2; }));
  std::lock_guard<std::mutex> hold(notes.lock);
  EXPECT_EQ(notes.params.back(), 3);
}

TEST_F(ClockTest, ReArmingRightAsItFiresLosesNoNotification) {
  for (int i = 0; i < 30; ++i) {
    notes.count.store(0);
    CClock clock;
    ASSERT_EQ(clock.StartClock(1, NotifyFn(), 0), 1);
    // With a time-out of 0 the first countdown may or may not have fired by now, so the parameters
    // end as {1, 2} or just {2}. The wait below therefore looks at the last parameter and the
    // flag, not at the count.
    ASSERT_EQ(clock.StartClock(2, NotifyFn(), 0), 1);
    // However the two starts met the first countdown, the second one is honoured.
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard<std::mutex> hold(notes.lock);
      return !notes.params.empty() && notes.params.back() == 2 && clock.GetOutTimeFlag() == 1;
    })) << "run " << i;
    // Declared after the clock, this guard is released before the clock's destructor waits for its
    // thread.
    std::lock_guard<std::mutex> hold(notes.lock);
    // The notes outlive the round: a leftover 2 would meet the next round's check of the last
    // parameter before its own notification came.
    notes.params.clear();
  }
}

TEST_F(ClockTest, AClockMayBeDestroyedOnceItFired) {
  for (int i = 0; i < 20; ++i) {
    auto *clock = new CClock();
    ASSERT_EQ(clock->StartClock(0, nullptr, 0), 1);
    AwaitFired(*clock);
    delete clock;  // the thread's last steps must not touch freed memory
  }
  auto *counting = new CClock();
  ASSERT_EQ(counting->StartClock(9, NotifyFn(), 60'000), 1);
  // The destructor has to cut the countdown short. If it sat out the 60 s, the bound would catch
  // it.
  RunBounded("destroying a counting clock", [&] { delete counting; });
  EXPECT_EQ(notes.count.load(), 1);  // it fired on the way out, as a stop makes it
}

TEST(MyLockTest, IsRecursiveAndFreeAfterAsManyUnlocks) {
  MyLock lock;
  lock.Lock();
  lock.Lock();  // the holder may take it again
  std::atomic<bool> taken{false};
  std::atomic<pid_t> other_tid{0};
  // A second thread is needed because the lock is recursive: on the holder's thread Lock would
  // succeed whether or not it was free.
  std::thread other([&] {
    // Published before Lock, so that the main thread can look up this thread's state and tell
    // waiting from not yet started.
    other_tid.store(::gettid());
    lock.Lock();
    taken.store(true);
    lock.UnLock();
  });
  lock.UnLock();
  // Asleep, the other thread waits in Lock: it would have gone on had one unlock freed the lock.
  EXPECT_TRUE(WaitUntil([&] { return other_tid.load() != 0; }) && WaitUntilAsleep(other_tid.load()));
  EXPECT_FALSE(taken.load());  // still held once
  lock.UnLock();
  EXPECT_TRUE(WaitUntil([&] { return taken.load(); }));
  other.join();
}

TEST(MyLockTest, AssignmentKeepsEachObjectsOwnLock) {
  MyLock held, target;
  held.Lock();
  // held is locked while it is assigned and copied. If its state or its underlying lock came
  // along, target and copy would already be taken; each must be free and have a lock of its own.
  target = held;
  MyLock copy(held);
  RunBounded("taking the assigned and the copied lock", [&] {
    target.Lock();
    copy.Lock();
    copy.UnLock();
    target.UnLock();
  });
  held.UnLock();
}
